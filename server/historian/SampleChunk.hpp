// The raw tier's storage: the samples of one series over a short span in
// one blob. Times as runs of equal steps (a series sampled every step costs
// a few bytes per chunk for its times), qualities as runs, values in one of
// two codings, whichever fits the chunk: when every value is an integer over
// a power of ten (a sensor's resolution, a set point, a state) the
// integers' differences as varints, an unchanged run as one; otherwise the
// XOR with the one before, in whole bytes. Both give every value back bit
// for bit. Blobs of the first layout (XOR only) still decode. Pure; any
// thread.
#pragma once

#include "ValueQuality.hpp"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace vxdemo {

struct RawSample {
    std::int64_t timeMs;
    double value;
    Quality quality;
};

/// A blob that does not decode (a corrupt row): the reader skips the row.
class ChunkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The blob of `samples` (times ascending, at least one).
std::string encodeChunk(const std::vector<RawSample>& samples);
/// The samples of a blob, appended to `out`. Throws ChunkError.
void decodeChunk(const std::string& blob, std::vector<RawSample>& out);

}  // namespace vxdemo
