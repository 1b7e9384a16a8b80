// The raw tier's storage: the samples of one series over a short span in
// one blob. Times as runs of equal steps (a series sampled every step costs
// a few bytes per chunk for its times), qualities as runs, values as the
// XOR with the one before, in whole bytes: an unchanged value is a run,
// a changed one keeps only the bytes that differ. Pure; any thread.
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
