/*
 * Encodes state snapshots as one message of names followed by messages holding only what changed.
 * delta() compares each new snapshot with fBase, the one before, and with fSent, the stamps as
 * last told, then brings both up to date; reset() refills them, and keyframe() writes them out
 * whole. Each delta builds on the one before, so a reader needs a keyframe first and then the
 * deltas in order.
 */
#include "CompactState.hpp"

#include "WireText.hpp"

#include <cstring>
#include <unordered_map>

namespace vxdemo {
namespace wire {

namespace {

/// As on the plain wire: bad always says why; stale only when its lost source said.
std::string reasonToSend(const Stamp& s) {
    const bool carries = s.quality == Quality::Bad || (s.quality == Quality::Stale && !s.reason.empty());
    return carries ? s.reason : std::string();
}

/// The time a browser shows: none while waiting or never delivered.
std::int64_t shownTime(const Stamp& s) { return s.quality == Quality::Waiting ? 0 : s.timeMs; }

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void appendNames(std::string& out, const char* member, const std::vector<std::string>& names) {
    out += ",\"";
    out += member;
    out += "\":[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ',';
        appendString(out, names[i]);
    }
    out += ']';
}

/// Ascending indices as runs: [first, count, first, count, ...].
void appendRuns(std::string& out, const std::vector<std::size_t>& indices) {
    out += '[';
    // Indices 0, 1, 2, 7 give [0,3,7,1].
    for (std::size_t i = 0; i < indices.size();) {
        std::size_t j = i + 1;
        while (j < indices.size() && indices[j] == indices[j - 1] + 1) ++j;
        if (i) out += ',';
        appendInteger(out, static_cast<std::int64_t>(indices[i]));
        out += ',';
        appendInteger(out, static_cast<std::int64_t>(j - i));
        i = j;
    }
    out += ']';
}

}  // namespace

std::int64_t CompactState::referenceTime(const std::vector<Stamp>& stamps) {
    // The time most values share (the step's, for computed signals), so that
    // they need no time of their own.
    std::unordered_map<std::int64_t, std::size_t> counts;
    std::int64_t best = 0;
    std::size_t bestCount = 0;
    for (const Stamp& s : stamps) {
        const std::int64_t t = shownTime(s);
        if (t == 0) continue;
        const std::size_t n = ++counts[t];
        // On a tie the later time wins: 100, 100, 200, 200 ends on 200. With no times at all the
        // result stays 0.
        if (n > bestCount || (n == bestCount && t > best)) {
            best = t;
            bestCount = n;
        }
    }
    return best;
}

void CompactState::reset(StateSnapshot next) {
    fBase = std::move(next);
    fHas = true;
    fAt = referenceTime(fBase.stamps);
    fSent.assign(fBase.stamps.size(), Sent());
    for (std::size_t i = 0; i < fBase.stamps.size(); ++i) {
        const Stamp& s = fBase.stamps[i];
        const std::int64_t t = shownTime(s);
        // A stamp without a time never follows, even when the reference is 0 as well.
        fSent[i] = Sent{s.quality, reasonToSend(s), t != 0 && t == fAt, t};
    }
}

std::vector<std::string> CompactState::delta(StateSnapshot next) {
    // Indices mean something only under the same names and counts; otherwise the whole state goes
    // out again.
    const bool sameNames = fHas && next.signals == fBase.signals && next.parameters == fBase.parameters &&
                           next.variables == fBase.variables && next.values.size() == fBase.values.size() &&
                           next.stamps.size() == fBase.stamps.size();
    if (!sameNames) {
        reset(std::move(next));
        return keyframe();
    }
    const std::int64_t at = referenceTime(next.stamps);
    std::vector<std::size_t> values, stamps;
    for (std::size_t i = 0; i < next.values.size(); ++i) {
        if (!sameBits(next.values[i], fBase.values[i])) values.push_back(i);
    }
    for (std::size_t i = 0; i < next.stamps.size(); ++i) {
        const Stamp& s = next.stamps[i];
        const std::string reason = reasonToSend(s);
        const std::int64_t t = shownTime(s);
        Sent& sent = fSent[i];
        // A follower was told only that its time is "at", so it moves along with each new one.
        // When "at" goes from 1000 to 1050, a follower now at 1050 needs no entry, while one still
        // at 1000 is sent again with offset 50.
        const std::int64_t seen = sent.follows ? at : sent.time;
        if (sent.quality == s.quality && sent.reason == reason && seen == t) continue;
        sent = Sent{s.quality, reason, t != 0 && t == at, t};
        stamps.push_back(i);
    }
    // state() reads the values and times from fBase, so the move comes first, and next must not be
    // read after it.
    fBase = std::move(next);
    fAt = at;
    // Goes out even with empty lists, since followers take their time from its "at".
    return {state(values, stamps, at)};
}

std::vector<std::string> CompactState::keyframe() const {
    // One index list serves values and stamps alike, so a snapshot must hold as many stamps as
    // values.
    std::vector<std::size_t> all(fBase.values.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    return {names(), state(all, all, fAt)};
}

std::string CompactState::names() const {
    std::string out = "{\"type\":\"names\"";
    appendNames(out, "signals", fBase.signals);
    appendNames(out, "parameters", fBase.parameters);
    appendNames(out, "variables", fBase.variables);
    out += '}';
    return out;
}

std::string CompactState::state(const std::vector<std::size_t>& valuesChanged,
                                const std::vector<std::size_t>& stampsChanged, std::int64_t at) const {
    std::string out;
    out.reserve(64 + valuesChanged.size() * 20 + stampsChanged.size() * 16);
    out += "{\"type\":\"state\",\"time\":";
    appendNumber(out, fBase.time);
    out += ",\"now\":";
    appendInteger(out, fBase.now);
    out += ",\"at\":";
    appendInteger(out, at);
    out += ",\"i\":";
    appendRuns(out, valuesChanged);
    out += ",\"v\":[";
    for (std::size_t k = 0; k < valuesChanged.size(); ++k) {
        if (k) out += ',';
        appendNumber(out, fBase.values[valuesChanged[k]]);
    }
    out += "],\"q\":[";
    for (std::size_t k = 0; k < stampsChanged.size(); ++k) {
        const std::size_t i = stampsChanged[k];
        const Sent& s = fSent[i];
        if (k) out += ',';
        out += '[';
        appendInteger(out, static_cast<std::int64_t>(i));
        out += ",\"";
        out += qualityName(s.quality);
        out += "\",";
        // The time as an offset before "at": 0 follows "at", null is none.
        if (s.follows) {
            out += '0';
        } else if (s.time == 0) {
            out += "null";
        } else {
            // Negative for a stamp later than "at": 1000 and 1020 give -20.
            appendInteger(out, at - s.time);
        }
        // An entry has three elements, or four with a reason; a bad one carries its reason even
        // when that is empty.
        if (s.quality == Quality::Bad || !s.reason.empty()) {
            out += ',';
            appendString(out, s.reason);
        }
        out += ']';
    }
    out += "]}";
    return out;
}

}  // namespace wire
}  // namespace vxdemo
