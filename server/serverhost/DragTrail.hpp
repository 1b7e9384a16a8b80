// The drags under way, for the audit trail: a knob or slider being dragged
// sends many "ValueChanging" events and then one "ValueChanged"; the trail
// keeps one entry per drag with the value before it, the last value applied
// and how many "ValueChanging" values were applied in between. A drag is
// one connection's on one block; it ends with its "ValueChanged", with the
// connection's end, or once it has been quiet for the quiet time (a page
// that lost its pointer, or a sender that never lets go).
//
// Block thread only (ServerHost owns it); the caller passes the time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vxdemo {

class DragTrail {
public:
    using Clock = std::chrono::steady_clock;

    /// How a drag ended.
    enum class End { Released, ConnectionClosed, Quiet, ModelReplaced };

    struct Drag {
        std::uint64_t connection = 0;
        double handle = 0;
        std::string block, action;  ///< the block's name and what operating it is called
        std::string firstOld;       ///< the value before the drag's first event
        std::string lastNew;        ///< the last value applied
        std::size_t changing = 0;   ///< "ValueChanging" values applied
        Clock::time_point last;     ///< when the last of them came
        End end = End::Released;
    };

    explicit DragTrail(Clock::duration quiet = std::chrono::seconds(2)) : fQuiet(quiet) {}

    /// True while `connection` drags the block.
    bool isOpen(std::uint64_t connection, double handle) const { return fDrags.count({connection, handle}) != 0; }
    /// A "ValueChanging" `value` was applied to the block: opens a drag
    /// (with `before`, the value before it; ignored once the drag is open)
    /// or counts it into the open one.
    void changing(std::uint64_t connection, double handle, const std::string& block, const std::string& action,
                  const std::string& before, const std::string& value, Clock::time_point now);

    /// The drag of `connection` on the block, ended by its "ValueChanged";
    /// none when no "ValueChanging" was applied before it.
    std::optional<Drag> release(std::uint64_t connection, double handle);
    /// The drags quiet since `now - quiet`, ended.
    std::vector<Drag> endQuiet(Clock::time_point now);
    /// The connection's drags, ended by its end.
    std::vector<Drag> endConnection(std::uint64_t connection);
    /// Every drag, ended (the model they belong to is being replaced).
    std::vector<Drag> endAll();
    bool empty() const { return fDrags.empty(); }
    Clock::duration quietTime() const { return fQuiet; }

private:
    const Clock::duration fQuiet;
    std::map<std::pair<std::uint64_t, double>, Drag> fDrags;
};

/// What the audit entry's detail says of a drag: "50 values while dragging"
/// and, unless its "ValueChanged" ended it, how it ended.
std::string dragDetail(const DragTrail::Drag& drag, DragTrail::Clock::duration quiet);

}  // namespace vxdemo
