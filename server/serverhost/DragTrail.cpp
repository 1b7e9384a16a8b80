/*
 * Gathers the values of each drag into one record, keyed by connection and block handle. The first
 * changing call opens the record and later ones update it; every ending moves it out of the map,
 * marks how it ended and hands it to the caller, so a drag is reported at most once. dragDetail
 * turns such a record into text.
 */
#include "DragTrail.hpp"

#include <limits>

namespace vxdemo {

void DragTrail::changing(std::uint64_t connection, double handle, const std::string& block, const std::string& action,
                         const std::string& before, const std::string& value, Clock::time_point now) {
    auto it = fDrags.find({connection, handle});
    // Only the first value sets the names and the old value, so later ones cannot overwrite what
    // stood before the drag.
    if (it == fDrags.end()) {
        Drag d;
        d.connection = connection;
        d.handle = handle;
        d.block = block;
        d.action = action;
        d.firstOld = before;
        it = fDrags.emplace(std::make_pair(connection, handle), std::move(d)).first;
    }
    it->second.lastNew = value;
    ++it->second.changing;
    it->second.last = now;
}

std::optional<DragTrail::Drag> DragTrail::release(std::uint64_t connection, double handle) {
    auto it = fDrags.find({connection, handle});
    if (it == fDrags.end()) return std::nullopt;
    Drag d = std::move(it->second);
    fDrags.erase(it);
    d.end = End::Released;
    return d;
}

std::vector<DragTrail::Drag> DragTrail::endQuiet(Clock::time_point now) {
    std::vector<Drag> out;
    for (auto it = fDrags.begin(); it != fDrags.end();) {
        // With 2 s of quiet time, a drag last heard 1.9 s ago stays and one at exactly 2 s ends.
        if (now - it->second.last < fQuiet) {
            ++it;
            continue;
        }
        out.push_back(std::move(it->second));
        out.back().end = End::Quiet;
        it = fDrags.erase(it);
    }
    return out;
}

std::vector<DragTrail::Drag> DragTrail::endConnection(std::uint64_t connection) {
    std::vector<Drag> out;
    // The map is ordered by connection first: its drags stand together.
    auto it = fDrags.lower_bound({connection, -std::numeric_limits<double>::infinity()});
    // Minus infinity sorts before finite handles, so the search starts at the connection's first
    // drag; the walk stops at the next connection's.
    while (it != fDrags.end() && it->first.first == connection) {
        out.push_back(std::move(it->second));
        out.back().end = End::ConnectionClosed;
        it = fDrags.erase(it);
    }
    return out;
}

std::vector<DragTrail::Drag> DragTrail::endAll() {
    std::vector<Drag> out;
    for (auto& kv : fDrags) {
        out.push_back(std::move(kv.second));
        out.back().end = End::ModelReplaced;
    }
    fDrags.clear();
    return out;
}

std::string dragDetail(const DragTrail::Drag& drag, DragTrail::Clock::duration quiet) {
    std::string text = std::to_string(drag.changing) + (drag.changing == 1 ? " value" : " values") + " while dragging";
    switch (drag.end) {
    case DragTrail::End::Released:
        break;
    case DragTrail::End::ConnectionClosed:
        text += "; ended by the connection's end";
        break;
    case DragTrail::End::Quiet: {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(quiet).count();
        // 2000 ms reads "2 s", while 1500 ms stays "1500 ms" because whole seconds would lose the
        // half.
        text += "; ended after " + (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms") +
                " without a further value";
        break;
    }
    case DragTrail::End::ModelReplaced:
        text += "; ended by a new model";
        break;
    }
    return text;
}

}  // namespace vxdemo
