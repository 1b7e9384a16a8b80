// The fuzz targets: one per entry point. Each takes one input, runs it to
// the end and checks the invariants (FuzzEnvironment.hpp). libFuzzer calls
// them through FuzzMain.cpp; robustness_tests replays the corpora with them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vxfuzz {

using Target = int (*)(const std::uint8_t* data, std::size_t size);

/// paramUpdated on each custom web block variant and on the gauge.
int fuzzParamUpdated(const std::uint8_t* data, std::size_t size);
/// handleTuningUpdate (with onSetParamValue, handleSourceValueUpdate and
/// publishValue around it) on bound and unbound blocks.
int fuzzTuningUpdate(const std::uint8_t* data, std::size_t size);
/// The text setters through setParamByName: Configuration,
/// CustomBackgroundColor, the legacy and enumerated-type parameters, any other.
int fuzzParamSetters(const std::uint8_t* data, std::size_t size);
/// "cachedValues" followed by every getter of the block's table.
int fuzzCachedValues(const std::uint8_t* data, std::size_t size);
/// The engine-array setters with engine arrays built from the input.
int fuzzEngineArraySetters(const std::uint8_t* data, std::size_t size);
/// The gauge's ScaleColors getter on any ScaleColorsJSON text.
int fuzzGaugeScaleColors(const std::uint8_t* data, std::size_t size);
/// The four scripting methods through the object system.
int fuzzZcosMethods(const std::uint8_t* data, std::size_t size);
/// The demo host's decoding of browser messages (and its encoders).
int fuzzWireDecode(const std::uint8_t* data, std::size_t size);
/// The demo host's history query from a request target, and its answer.
int fuzzHistoryQuery(const std::uint8_t* data, std::size_t size);
/// The demo host's model file reader, and its writer on what it read.
int fuzzModelFile(const std::uint8_t* data, std::size_t size);
/// The front door's HTTP request reader, whole and in pieces.
int fuzzHttpRequest(const std::uint8_t* data, std::size_t size);
/// A browser's WebSocket frames, whole and in pieces, with and without deflate.
int fuzzWebSocketFrames(const std::uint8_t* data, std::size_t size);

struct NamedTarget {
    const char* name;  ///< also the corpus folder: fuzz/corpus/<name>/
    Target target;
};

/// Every target.
const NamedTarget* allTargets(std::size_t& count);

}  // namespace vxfuzz
