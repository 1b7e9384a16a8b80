// A source of values from outside the host (a broker, a field device): each
// is an input of the turn pipeline with its own connections on threads of its
// own. This is what the host asks of every source beyond the turn: its state
// for GET /api/sources.
#pragma once

#include <string>
#include <vector>

namespace vxdemo {

class ValueSource {
public:
    virtual ~ValueSource() = default;
    /// One JSON object per connection of the source, each with at least
    /// "name", "protocol", "connected" and "lastError", then its counters.
    /// Any thread; never waits for the block thread or the network.
    virtual std::vector<std::string> sourceStatus() const = 0;
};

}  // namespace vxdemo
