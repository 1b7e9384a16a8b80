/*
 * Pairs names with fuzz functions in one table, so that a caller can loop over the targets.
 */
#include "FuzzTargets.hpp"

namespace vxfuzz {

const NamedTarget* allTargets(std::size_t& count) {
    // Static, because the caller keeps a pointer into it after the return.
    static const NamedTarget targets[] = {
        {"param_updated", fuzzParamUpdated},
        {"tuning_update", fuzzTuningUpdate},
        {"param_setters", fuzzParamSetters},
        {"cached_values", fuzzCachedValues},
        {"engine_array_setters", fuzzEngineArraySetters},
        {"gauge_scale_colors", fuzzGaugeScaleColors},
        {"zcos_methods", fuzzZcosMethods},
        {"wire_decode", fuzzWireDecode},
        {"history_query", fuzzHistoryQuery},
        {"model_file", fuzzModelFile},
        {"http_request", fuzzHttpRequest},
        {"websocket_frames", fuzzWebSocketFrames},
    };
    // Follows the rows by itself: twelve now give 12.
    count = sizeof targets / sizeof targets[0];
    return targets;
}

}  // namespace vxfuzz
