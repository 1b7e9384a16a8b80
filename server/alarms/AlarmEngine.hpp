// The alarm state machine: every definition evaluated against its value at
// every simulation step, with deadband and delays on simulated time, and the
// operator's and engineer's actions (acknowledge, shelve, out of service).
// A value whose quality is not good is no reading: it neither raises nor
// clears (unless the definition asks to be raised on it).
// Pure and single-threaded: the caller supplies values, times and users and
// drains the events; the demo host runs it on the block thread.
#pragma once

#include "AlarmDefinition.hpp"
#include "ValueQuality.hpp"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace vxdemo {

enum class AlarmState { Normal, ActiveUnacknowledged, ActiveAcknowledged, ReturnedUnacknowledged };

/// "normal", "activeUnacknowledged", "activeAcknowledged", "returnedUnacknowledged".
const char* alarmStateName(AlarmState state);

/// Which limit is crossed; the sign tells the side, the size the severity.
/// Input: raised because its input is not good ("onBadQuality": "raise").
enum class AlarmLevel : int { LowLow = -2, Low = -1, None = 0, High = 1, HighHigh = 2, Condition = 3, Input = 4 };

/// "lowLow", "low", "", "high", "highHigh", "condition", "input".
const char* alarmLevelName(AlarmLevel level);

struct AlarmStatus {
    AlarmState state = AlarmState::Normal;
    AlarmLevel level = AlarmLevel::None;  ///< the limit raised (kept while returned unacknowledged)
    double value = 0;                     ///< latest value of the input (finite)
    Quality input = Quality::Good;        ///< quality of the input at the latest evaluation
    std::string inputReason;              ///< input Bad only: why
    std::int64_t sinceMs = 0;             ///< wall time of the latest state change
    std::int64_t raisedMs = 0;            ///< wall time the alarm was last raised
    bool outOfService = false;
    bool shelved = false;
    double shelvedUntil = 0;  ///< simulated time the shelving ends
    std::string shelvedBy;    ///< who shelved it (while shelved)
    std::string shelveReason; ///< why, as they said it (while shelved; may be empty from a script)
    std::string acknowledgedBy;
    // Delay timers (simulated time; negative: not running).
    double crossedSince = -1;
    double backSince = -1;
};

/// One journaled happening: a transition or an action.
struct AlarmEvent {
    std::size_t index = 0;  ///< the definition's position
    /// "raised", "level", "cleared", "acknowledged", "shelved", "unshelved",
    /// "shelfExpired", "outOfService", "inService".
    std::string event;
    AlarmState from = AlarmState::Normal, to = AlarmState::Normal;
    AlarmLevel level = AlarmLevel::None;
    double value = 0;
    double time = 0;  ///< simulated time
    std::int64_t timeMs = 0;
    std::string user;  ///< who acted; empty for what the values did
    std::string detail;
};

class AlarmEngine {
public:
    /// `units[i]`: the unit of definition i's signal ("" or missing: none).
    explicit AlarmEngine(std::vector<AlarmDefinition> definitions, std::vector<std::string> units = {});

    /// One evaluation at simulated time `time` (seconds, never decreasing)
    /// and wall time `nowMs`. `values[i]` is the value of definition i's
    /// signal and `stamps[i]` its stamp (null: every input good). A value
    /// that is not a finite number changes nothing. An input that is not
    /// good keeps the alarm as it is and stops its delay timers (they start
    /// afresh once it is good); with raiseOnBadQuality it raises the alarm
    /// instead (level Input, detail "input stale" or "input bad: REASON").
    void evaluate(double time, std::int64_t nowMs, const double* values, const Stamp* stamps = nullptr);

    /// The operator's acknowledgement. False with `error` when the alarm is
    /// unknown or waits for none.
    bool acknowledge(const std::string& name, const std::string& user, std::int64_t nowMs, std::string& error);
    /// Acknowledges each of `names` that waits for it (all alarms when
    /// `names` is empty); returns how many.
    std::size_t acknowledgeAll(const std::vector<std::string>& names, const std::string& user, std::int64_t nowMs);
    /// Shelves for `seconds` of simulated time (0 < seconds <= kMaxShelveSeconds):
    /// the alarm is not annunciated; when the shelf ends it is evaluated afresh.
    /// The event's detail says the duration and `reason` ("for 3600 s; reason: ...").
    bool shelve(const std::string& name, double seconds, const std::string& user, std::int64_t nowMs,
                std::string& error, const std::string& reason = {});
    bool unshelve(const std::string& name, const std::string& user, std::int64_t nowMs, std::string& error);
    /// Takes the alarm out of service or returns it.
    bool setOutOfService(const std::string& name, bool out, const std::string& user, std::int64_t nowMs,
                         std::string& error);

    static constexpr double kMaxShelveSeconds = 7 * 24 * 3600.0;
    /// The longest shelve this engine takes (the host's setting; at most kMaxShelveSeconds).
    void setMaxShelveSeconds(double seconds) { fMaxShelveSeconds = seconds < kMaxShelveSeconds ? seconds : kMaxShelveSeconds; }
    double maxShelveSeconds() const { return fMaxShelveSeconds; }

    /// Events since the last call, in order.
    std::vector<AlarmEvent> takeEvents();
    bool hasEvents() const { return !fEvents.empty(); }
    /// Alarms whose input quality (or its reason) changed since the last
    /// call, without an event: their STATUS changed, nothing to journal.
    std::vector<std::size_t> takeInputChanges();
    bool hasInputChanges() const { return !fInputChanges.empty(); }

    const std::vector<AlarmDefinition>& definitions() const { return fDefinitions; }
    const std::vector<AlarmStatus>& statuses() const { return fStatuses; }
    /// The unit of definition i's signal; "" when it has none.
    const std::string& unitOf(std::size_t i) const;
    /// Position of the alarm named `name`, or -1.
    long find(const std::string& name) const;
    double time() const { return fTime; }

private:
    AlarmLevel crossed(std::size_t i, double v) const;
    void change(std::size_t i, AlarmState to, const char* event, std::int64_t nowMs, const std::string& user = {},
                const std::string& detail = {});
    void releaseSuppression(std::size_t i, const char* event, std::int64_t nowMs, const std::string& user);
    long lookup(const std::string& name, std::string& error) const;

    std::vector<AlarmDefinition> fDefinitions;
    std::vector<AlarmStatus> fStatuses;
    std::vector<AlarmEvent> fEvents;
    std::vector<std::size_t> fInputChanges;
    std::vector<std::string> fUnits;
    std::unordered_map<std::string, std::size_t> fIndex;
    double fTime = 0;
    double fMaxShelveSeconds = kMaxShelveSeconds;
};

}  // namespace vxdemo
