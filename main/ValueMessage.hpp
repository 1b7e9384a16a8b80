// The value message that a dashboard block publishes on "/vx_hmi":
// {"action":"update","params":{"Model":...,"id":...,"value":...}}.
// Block thread only.
#pragma once

#include "host/dashboard_block.hpp"

#include <Poco/JSON/Object.h>

namespace vorlic_webblocks_customwebblocks {

/// Fills an empty message for `block`: "Model" and "id" are taken now and
/// stay as they are; "value" is `value` (null when not finite).
void fillValueMessage(Poco::JSON::Object& message, const vx_hmi::DashboardBlock& block, double value);

}  // namespace vorlic_webblocks_customwebblocks
