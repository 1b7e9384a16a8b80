/*
 * Runs each alarm through its states from one value per definition and queues an event for every
 * step. evaluate() compares the values with limits, deadbands and delays, while the operator's
 * calls (acknowledge, shelve, out of service) act between evaluations; both move the state through
 * change(), which writes the event. Definitions, statuses, units, values and stamps share one
 * index, and names are turned into it by find(). Two clocks are in use: `time` measures delays and
 * shelving, `nowMs` only dates what happened. Callers collect the results with takeEvents() and
 * takeInputChanges(), which empty the queues.
 */
#include "AlarmEngine.hpp"

#include "JsonText.hpp"

#include <cmath>
#include <cstdlib>
#include <utility>

namespace vxdemo {

namespace {

// Delays are compared on sums of step lengths: allow for their rounding.
constexpr double kTimeSlack = 1e-9;

bool isActive(AlarmState s) { return s == AlarmState::ActiveUnacknowledged || s == AlarmState::ActiveAcknowledged; }

}  // namespace

const char* alarmStateName(AlarmState state) {
    switch (state) {
        case AlarmState::Normal: return "normal";
        case AlarmState::ActiveUnacknowledged: return "activeUnacknowledged";
        case AlarmState::ActiveAcknowledged: return "activeAcknowledged";
        case AlarmState::ReturnedUnacknowledged: return "returnedUnacknowledged";
    }
    // For a value outside the enumerators; the switch has no default, so compilers can warn when a
    // new state is not handled.
    return "normal";
}

const char* alarmLevelName(AlarmLevel level) {
    switch (level) {
        case AlarmLevel::LowLow: return "lowLow";
        case AlarmLevel::Low: return "low";
        case AlarmLevel::None: return "";
        case AlarmLevel::High: return "high";
        case AlarmLevel::HighHigh: return "highHigh";
        case AlarmLevel::Condition: return "condition";
        case AlarmLevel::Input: return "input";
    }
    return "";
}

// The statuses are sized from fDefinitions, not from the moved-from parameter, so fDefinitions
// must be declared before fStatuses.
AlarmEngine::AlarmEngine(std::vector<AlarmDefinition> definitions, std::vector<std::string> units)
    : fDefinitions(std::move(definitions)), fStatuses(fDefinitions.size()), fUnits(std::move(units)) {
    // emplace() keeps the first index of a repeated name, so names need to be unique to be
    // reached.
    for (std::size_t i = 0; i < fDefinitions.size(); ++i) fIndex.emplace(fDefinitions[i].name, i);
    // Fills up with empty units or cuts extra ones, so that unitOf() works for every definition's
    // index.
    fUnits.resize(fDefinitions.size());
}

const std::string& AlarmEngine::unitOf(std::size_t i) const { return fUnits[i]; }

AlarmLevel AlarmEngine::crossed(std::size_t i, double v) const {
    const AlarmDefinition& d = fDefinitions[i];
    const AlarmStatus& s = fStatuses[i];
    if (d.condition) return v != 0 ? AlarmLevel::Condition : AlarmLevel::None;
    // A limit already raised holds until the value is back by the deadband,
    // so that noise around the limit does not make the alarm chatter.
    // A raise for a bad input holds no limit.
    const bool active = isActive(s.state) && s.level != AlarmLevel::Input;
    // Counts on the numbers of AlarmLevel: above zero for the high side, below for the low side,
    // with the outer limits at 2 and -2.
    const int held = active ? static_cast<int>(s.level) : 0;
    const double db = d.deadband;
    // With high 80 and deadband 2, the alarm is raised above 80, still holds at 78.5 and lets go
    // at 78. The outer limit is tested before the inner one, so 95 against 80 and 90 gives
    // highHigh. An alarm held at highHigh also counts as holding high, so on easing it gets the
    // deadband there too.
    if (d.highHigh && (v > *d.highHigh || (held >= 2 && v > *d.highHigh - db))) return AlarmLevel::HighHigh;
    if (d.high && (v > *d.high || (held >= 1 && v > *d.high - db))) return AlarmLevel::High;
    if (d.lowLow && (v < *d.lowLow || (held <= -2 && v < *d.lowLow + db))) return AlarmLevel::LowLow;
    if (d.low && (v < *d.low || (held <= -1 && v < *d.low + db))) return AlarmLevel::Low;
    return AlarmLevel::None;
}

// Copies level and value from the status as they are at the call, so callers set a new level
// before it and clear an old one after it if the event is to show it.
void AlarmEngine::change(std::size_t i, AlarmState to, const char* event, std::int64_t nowMs, const std::string& user,
                         const std::string& detail) {
    AlarmStatus& s = fStatuses[i];
    AlarmEvent e;
    e.index = i;
    e.event = event;
    e.from = s.state;
    e.to = to;
    e.level = s.level;
    e.value = s.value;
    e.time = fTime;
    e.timeMs = nowMs;
    e.user = user;
    e.detail = detail;
    // An event that keeps the state, such as easing to a lower level, leaves the time of entry
    // alone.
    if (s.state != to) s.sinceMs = nowMs;
    s.state = to;
    fEvents.push_back(std::move(e));
}

// `values`, and `stamps` when given, need one entry per definition. Without stamps every input
// counts as good.
void AlarmEngine::evaluate(double time, std::int64_t nowMs, const double* values, const Stamp* stamps) {
    static const std::string kNoReason;
    fTime = time;
    for (std::size_t i = 0; i < fDefinitions.size(); ++i) {
        AlarmStatus& s = fStatuses[i];
        // The shelf ends before the other checks, so a limit that is still crossed can be raised
        // in this same pass when it has no delay.
        if (s.shelved && time + kTimeSlack >= s.shelvedUntil) releaseSuppression(i, "shelfExpired", nowMs, {});
        const Quality input = stamps ? stamps[i].quality : Quality::Good;
        const std::string& reason = input == Quality::Bad ? stamps[i].reason : kNoReason;
        // Noted ahead of the suppression check, so changes of input quality are reported for
        // shelved and out-of-service alarms as well.
        if (input != s.input || reason != s.inputReason) {
            s.input = input;
            s.inputReason = reason;
            fInputChanges.push_back(i);
        }
        if (s.outOfService || s.shelved) continue;
        const AlarmDefinition& d = fDefinitions[i];
        const double v = values[i];
        if (input != Quality::Good) {
            // Shown as what the model holds, beside the input's quality.
            if (std::isfinite(v)) s.value = v;
            // No reading: a delay does not run on it.
            s.crossedSince = s.backSince = -1;
            // Raised at once, without the on-delay. An alarm already active keeps its level and
            // state while the input is not good.
            if (d.raiseOnBadQuality && !isActive(s.state)) {
                s.level = AlarmLevel::Input;
                s.raisedMs = nowMs;
                s.acknowledgedBy.clear();
                change(i, AlarmState::ActiveUnacknowledged, "raised", nowMs, {},
                       input == Quality::Bad ? "input bad: " + reason : std::string("input ") + qualityName(input));
            }
            continue;
        }
        // A value that is not finite skips this step only: the state and a delay already started
        // stay as they are.
        if (!std::isfinite(v)) continue;
        s.value = v;
        const AlarmLevel level = crossed(i, v);
        if (!isActive(s.state)) {
            if (level == AlarmLevel::None) {
                s.crossedSince = -1;
                continue;
            }
            // The delay runs from the first crossing of any limit; moving from high to highHigh
            // meanwhile does not restart it, and the alarm is raised with the level of the moment.
            // With an onDelay of 0 it is raised in the same pass.
            if (s.crossedSince < 0) s.crossedSince = time;
            if (time - s.crossedSince + kTimeSlack < d.onDelay) continue;
            s.crossedSince = -1;
            s.backSince = -1;
            s.level = level;
            s.raisedMs = nowMs;
            s.acknowledgedBy.clear();
            change(i, AlarmState::ActiveUnacknowledged, "raised", nowMs);
            continue;
        }
        // Mirrors the raise: the value must stay back for offDelay, and a single step over a limit
        // starts that wait anew.
        if (level == AlarmLevel::None) {
            if (s.backSince < 0) s.backSince = time;
            if (time - s.backSince + kTimeSlack < d.offDelay) continue;
            s.backSince = -1;
            // An acknowledged alarm is finished when it clears; an unacknowledged one stays listed
            // until someone acknowledges it.
            change(i, s.state == AlarmState::ActiveAcknowledged ? AlarmState::Normal : AlarmState::ReturnedUnacknowledged,
                   "cleared", nowMs);
            // Reset after change() so that the "cleared" event still tells which level it was. A
            // returned alarm keeps its level until the acknowledgement.
            if (s.state == AlarmState::Normal) s.level = AlarmLevel::None;
            continue;
        }
        s.backSince = -1;
        if (level != s.level) {
            // A worse limit (or the other side) wants a new acknowledgement;
            // easing from highHigh to high does not.
            // After a raise for a bad input, any limit is news.
            const bool worse = s.level == AlarmLevel::Input ||
                               std::abs(static_cast<int>(level)) > std::abs(static_cast<int>(s.level)) ||
                               (static_cast<int>(level) > 0) != (static_cast<int>(s.level) > 0);
            s.level = level;
            // From highHigh to high an acknowledged alarm stays acknowledged; from high to
            // highHigh, or from high to low, it becomes unacknowledged again.
            change(i, worse ? AlarmState::ActiveUnacknowledged : s.state, "level", nowMs);
        }
    }
}

long AlarmEngine::find(const std::string& name) const {
    auto it = fIndex.find(name);
    return it == fIndex.end() ? -1 : static_cast<long>(it->second);
}

// Writes `error` only when the name is unknown.
long AlarmEngine::lookup(const std::string& name, std::string& error) const {
    const long i = find(name);
    if (i < 0) error = "no alarm named '" + name + "'";
    return i;
}

bool AlarmEngine::acknowledge(const std::string& name, const std::string& user, std::int64_t nowMs,
                              std::string& error) {
    const long i = lookup(name, error);
    if (i < 0) return false;
    AlarmStatus& s = fStatuses[static_cast<std::size_t>(i)];
    if (s.state == AlarmState::ActiveUnacknowledged) {
        s.acknowledgedBy = user;
        change(static_cast<std::size_t>(i), AlarmState::ActiveAcknowledged, "acknowledged", nowMs, user);
        return true;
    }
    if (s.state == AlarmState::ReturnedUnacknowledged) {
        s.acknowledgedBy = user;
        change(static_cast<std::size_t>(i), AlarmState::Normal, "acknowledged", nowMs, user);
        // After change(), so that the event still carries the level being acknowledged.
        s.level = AlarmLevel::None;
        return true;
    }
    error = "alarm '" + name + "' waits for no acknowledgement (it is " + alarmStateName(s.state) + ")";
    return false;
}

std::size_t AlarmEngine::acknowledgeAll(const std::vector<std::string>& names, const std::string& user,
                                        std::int64_t nowMs) {
    std::size_t n = 0;
    std::string ignored;
    // An empty list means all alarms. Names that are unknown or wait for nothing are skipped
    // without an error, and a name given twice counts once, as its second try finds nothing
    // waiting.
    if (names.empty()) {
        for (const AlarmDefinition& d : fDefinitions) n += acknowledge(d.name, user, nowMs, ignored) ? 1 : 0;
    } else {
        for (const std::string& name : names) n += acknowledge(name, user, nowMs, ignored) ? 1 : 0;
    }
    return n;
}

bool AlarmEngine::shelve(const std::string& name, double seconds, const std::string& user, std::int64_t nowMs,
                         std::string& error, const std::string& reason) {
    const long i = lookup(name, error);
    if (i < 0) return false;
    // Written as !(seconds > 0) so that NaN is refused too.
    if (!(seconds > 0) || seconds > fMaxShelveSeconds) {
        error = "shelve for more than 0 and at most " + formatNumber(fMaxShelveSeconds) + " seconds";
        return false;
    }
    AlarmStatus& s = fStatuses[static_cast<std::size_t>(i)];
    if (s.outOfService) {
        error = "alarm '" + name + "' is out of service";
        return false;
    }
    s.shelved = true;
    // Counted from the time of the last evaluation: shelved for 60 s at 100, the alarm is released
    // at 160.
    s.shelvedUntil = fTime + seconds;
    s.shelvedBy = user;
    s.shelveReason = reason;
    // Whatever was active is dropped: the alarm goes to normal without an acknowledgement, and
    // evaluate() leaves its state alone until the release.
    s.crossedSince = s.backSince = -1;
    s.level = AlarmLevel::None;
    change(static_cast<std::size_t>(i), AlarmState::Normal, "shelved", nowMs, user,
           "for " + formatNumber(seconds) + " s" + (reason.empty() ? std::string() : "; reason: " + reason));
    return true;
}

void AlarmEngine::releaseSuppression(std::size_t i, const char* event, std::int64_t nowMs, const std::string& user) {
    AlarmStatus& s = fStatuses[i];
    s.shelved = false;
    s.shelvedUntil = 0;
    s.shelvedBy.clear();
    s.shelveReason.clear();
    s.crossedSince = s.backSince = -1;
    // From normal again: a limit still crossed raises the alarm anew at the
    // next evaluation (after its delay).
    change(i, AlarmState::Normal, event, nowMs, user);
}

bool AlarmEngine::unshelve(const std::string& name, const std::string& user, std::int64_t nowMs, std::string& error) {
    const long i = lookup(name, error);
    if (i < 0) return false;
    if (!fStatuses[static_cast<std::size_t>(i)].shelved) {
        error = "alarm '" + name + "' is not shelved";
        return false;
    }
    releaseSuppression(static_cast<std::size_t>(i), "unshelved", nowMs, user);
    return true;
}

bool AlarmEngine::setOutOfService(const std::string& name, bool out, const std::string& user, std::int64_t nowMs,
                                  std::string& error) {
    const long i = lookup(name, error);
    if (i < 0) return false;
    AlarmStatus& s = fStatuses[static_cast<std::size_t>(i)];
    if (s.outOfService == out) {
        error = "alarm '" + name + "' is already " + (out ? "out of service" : "in service");
        return false;
    }
    s.outOfService = out;
    // Either direction also ends a shelf and starts from normal, so an alarm is never shelved and
    // out of service together. Back in service, a limit still crossed has to last its full delay
    // again.
    s.shelved = false;
    s.shelvedUntil = 0;
    s.shelvedBy.clear();
    s.shelveReason.clear();
    s.crossedSince = s.backSince = -1;
    s.level = AlarmLevel::None;
    change(static_cast<std::size_t>(i), AlarmState::Normal, out ? "outOfService" : "inService", nowMs, user);
    return true;
}

std::vector<AlarmEvent> AlarmEngine::takeEvents() {
    std::vector<AlarmEvent> out;
    // The swap leaves the queue empty, so each event is handed out once, in the order it happened.
    out.swap(fEvents);
    return out;
}

std::vector<std::size_t> AlarmEngine::takeInputChanges() {
    std::vector<std::size_t> out;
    // An index appears once per change, so it can be listed several times between two calls.
    out.swap(fInputChanges);
    return out;
}

}  // namespace vxdemo
