/*
 * Runs the alarm engine against a model and carries the outcome to the journal and to the turn's
 * changes. install() builds the engine for a model's alarms and decides where each input is read;
 * contribute() then evaluates it on turns that made a step, and apply() carries out a user's
 * action. What either produces goes through drain(), which journals the events and keeps them
 * pending until contribute() hands them over. The engine and the pending lists are used without a
 * lock, so these calls must not overlap; the mutex here guards only the journal pointer.
 */
#include "AlarmService.hpp"

#include "JsonText.hpp"
#include "Model.hpp"
#include "WireProtocol.hpp"

#include <Poco/JSON/Array.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <stdexcept>

namespace vxdemo {

namespace {

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): "é" is the bytes C3 A9, of
// which only C3 counts, so it gives 1.
std::size_t characterCount(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

/// "8 h", "90 min", "45 s": the maximum as the page's choices say it.
std::string durationText(double seconds) {
    // The largest unit that divides evenly wins: 5400 leaves 1800 over an hour but nothing over a
    // minute, so it reads "90 min", while 90 stays "90 s".
    if (seconds >= 3600 && std::fmod(seconds, 3600) == 0) return formatNumber(seconds / 3600) + " h";
    if (seconds >= 60 && std::fmod(seconds, 60) == 0) return formatNumber(seconds / 60) + " min";
    return formatNumber(seconds) + " s";
}

/// The shelve's reason as journaled (trimmed), or throws with why it is refused.
std::string checkedReason(const AlarmAction& a) {
    // Only spaces and tabs are trimmed, so a line break at either end stays and is refused below.
    // A reason of nothing but blanks counts as empty.
    const std::size_t first = a.reason.find_first_not_of(" \t");
    const std::string reason =
        first == std::string::npos ? std::string() : a.reason.substr(first, a.reason.find_last_not_of(" \t") - first + 1);
    if (reason.empty()) {
        if (a.reasonRequired) throw std::invalid_argument("say why the alarm is shelved (a reason is required)");
        return reason;
    }
    // The unsigned type matters: as signed chars, UTF-8 bytes from 0x80 up would be negative and
    // be taken for control characters.
    for (unsigned char c : reason) {
        if (c < 0x20 || c == 0x7F) throw std::invalid_argument("the reason must be one line of text");
    }
    if (characterCount(reason) > AlarmService::kMaxShelveReason) {
        throw std::invalid_argument("the reason is longer than " + std::to_string(AlarmService::kMaxShelveReason) +
                                    " characters");
    }
    return reason;
}

}  // namespace

// Starts with an engine of no definitions, so fEngine can be used before the first install(). With
// a shared database the journal exists at once; an own one waits for a model with alarms.
AlarmService::AlarmService(JournalDatabase* shared, std::string ownPath, JournalDatabase::Limits ownLimits,
                           double maxShelveSeconds)
    : fShared(shared), fMaxShelveSeconds(std::min(maxShelveSeconds, AlarmEngine::kMaxShelveSeconds)),
      fOwnPath(std::move(ownPath)), fOwnLimits(ownLimits),
      fEngine(std::make_unique<AlarmEngine>(std::vector<AlarmDefinition>{})) {
    fEngine->setMaxShelveSeconds(fMaxShelveSeconds);
    if (fShared) fJournal = std::make_shared<AlarmJournal>(*fShared);
}

bool AlarmService::hasJournal() const { return journal() != nullptr; }

// Returns a copy taken under the lock, so the caller can go on using the journal after the mutex
// is released.
std::shared_ptr<AlarmJournal> AlarmService::journal() const {
    MutexLock lock(fJournalMutex);
    return fJournal;
}

std::optional<JournalStatus> AlarmService::journalStatus() const {
    const std::shared_ptr<AlarmJournal> j = journal();
    if (!j) return std::nullopt;
    return j->status();
}

std::int64_t AlarmService::nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void AlarmService::install(const ModelDescription& description) {
    // The own database is opened for the first model with alarms and kept for later ones. This
    // comes before the other changes, so a throw leaves the previous engine and sources in place.
    if (!description.alarms.empty() && !fShared && !fOwn && !fOwnPath.empty()) {
        // Throws JournalError naming the file: the model is then refused, as
        // alarms without the journal they were promised are not to be run.
        fOwn = std::make_unique<JournalDatabase>(fOwnPath, fOwnLimits);
        auto journal = std::make_shared<AlarmJournal>(*fOwn);
        MutexLock lock(fJournalMutex);
        fJournal = std::move(journal);
    }
    std::set<std::string> signals;
    for (const SignalDefinition& s : description.signals) signals.insert(s.name);
    std::set<std::string> parameters;
    for (const auto& p : description.parameters) parameters.insert(p.first);
    const std::map<std::string, std::string> units(description.units.begin(), description.units.end());
    fSources.clear();
    std::vector<std::string> unitOfAlarm;
    for (const AlarmDefinition& a : description.alarms) {
        // A signal wins over a parameter of the same name. What is neither is taken for a
        // variable, and resolve() finds out whether it exists.
        const SourceKind kind = signals.count(a.signal)      ? SourceKind::Signal
                                : parameters.count(a.signal) ? SourceKind::Parameter
                                                             : SourceKind::Variable;
        fSources.push_back({kind, a.signal});
        auto u = units.find(a.signal);
        unitOfAlarm.push_back(u == units.end() ? std::string() : u->second);
    }
    fValues.assign(fSources.size(), 0.0);
    fStamps.assign(fSources.size(), Stamp{Quality::Good, 0, {}});
    // Forces resolve() at the next evaluation: models are compared by address, and a new one may
    // sit where the old one was.
    fResolvedFor = nullptr;
    // Events of the engine being replaced are journaled already; their
    // indexes mean nothing to the new one.
    fPendingEvents.clear();
    fPendingChanged.clear();
    fEngine = std::make_unique<AlarmEngine>(description.alarms, std::move(unitOfAlarm));
    fEngine->setMaxShelveSeconds(fMaxShelveSeconds);
}

void AlarmService::resolve(const Model& model) {
    // Once per model: every step then reads by position.
    for (Source& s : fSources) {
        // For a parameter or variable the position serves only to read its stamp, as evaluate()
        // gets the value by name. Zero for a missing source is a filler that `found` keeps from
        // being used.
        const long i = s.kind == SourceKind::Signal ? model.simulation().indexOf(s.name) : model.valueIndexOf(s.name);
        s.found = i >= 0;
        s.index = s.found ? static_cast<std::size_t>(i) : 0;
    }
    fResolvedFor = &model;
}

// Entry i of fSources, fValues and fStamps belongs to definition i, the order install() gave them;
// the engine reads both arrays by that position.
void AlarmService::evaluate(const Model& model) {
    if (fSources.empty()) return;
    if (fResolvedFor != &model) resolve(model);
    const Simulation& sim = model.simulation();
    const host::Workspace& ws = model.workspace();
    for (std::size_t i = 0; i < fSources.size(); ++i) {
        const Source& s = fSources[i];
        if (!s.found) {
            // The definitions were checked against the model: not expected, and no reading.
            fValues[i] = std::nan("");
            fStamps[i] = Stamp{};
        } else if (s.kind == SourceKind::Signal) {
            fValues[i] = sim.valueAt(s.index);
            fStamps[i] = sim.stampAt(s.index);
        } else {
            fValues[i] = s.kind == SourceKind::Parameter ? ws.parameter(s.name) : ws.variable(s.name);
            fStamps[i] = model.valueStampAt(s.index);
        }
    }
    fEngine->evaluate(sim.time(), model.nowMs(), fValues.data(), fStamps.data());
    if (fEngine->hasEvents() || fEngine->hasInputChanges()) drain();
}

// Returns for how many alarms the action succeeded. Partial success counts: if two of three named
// alarms can be unshelved, the result is 2 and the third's error is dropped. Only when none
// succeeds does it throw, with the latest error.
std::size_t AlarmService::apply(const AlarmAction& a, const std::string& user) {
    // An action the journal cannot take is not done: the operator hears so
    // rather than acting unrecorded.
    if (const std::shared_ptr<AlarmJournal> j = journal()) {
        const std::string refusal = j->refusal();
        if (!refusal.empty()) throw std::invalid_argument(refusal);
    }
    std::string reason;
    if (a.action == "shelve") {
        // Checked before any alarm is touched: a refused shelve changes nothing.
        if (!(a.seconds > 0) || a.seconds > fMaxShelveSeconds) {
            throw std::invalid_argument("shelve for more than 0 s and at most " + durationText(fMaxShelveSeconds) +
                                        " (the longest this host allows)");
        }
        reason = checkedReason(a);
    }
    const std::int64_t now = nowMs();
    std::string error;
    std::size_t done = 0;
    // An acknowledgement without names means all alarms. Exactly one name goes to the loop
    // instead, where acknowledge() can say what is wrong with that alarm.
    if (a.action == "ack" && a.names.size() != 1) {
        done = fEngine->acknowledgeAll(a.names, user, now);
        if (done == 0) error = "no alarm waits for acknowledgement";
    } else {
        if (a.names.empty()) throw std::invalid_argument("name the alarm");
        for (const std::string& name : a.names) {
            bool ok = false;
            if (a.action == "ack") {
                ok = fEngine->acknowledge(name, user, now, error);
            } else if (a.action == "shelve") {
                ok = fEngine->shelve(name, a.seconds, user, now, error, reason);
            } else if (a.action == "unshelve") {
                ok = fEngine->unshelve(name, user, now, error);
            } else if (a.action == "outOfService" || a.action == "inService") {
                ok = fEngine->setOutOfService(name, a.action == "outOfService", user, now, error);
            } else {
                // The action is the same for each name, so this is thrown at the first one, before
                // an alarm has been changed.
                throw std::invalid_argument("unknown alarm action '" + a.action.substr(0, 64) + "'");
            }
            done += ok ? 1 : 0;
        }
    }
    if (fEngine->hasEvents()) drain();
    if (done == 0) throw std::invalid_argument(error);
    return done;
}

void AlarmService::drain() {
    const std::shared_ptr<AlarmJournal> journal = this->journal();
    for (std::size_t i : fEngine->takeInputChanges()) fPendingChanged.push_back(i);
    for (AlarmEvent& e : fEngine->takeEvents()) {
        // The row is built before the event is moved from, since the move may empty its strings.
        // An event the journal has no room for still goes to the turn's changes.
        if (journal) journal->record(journalEntryOf(*fEngine, e));
        fPendingChanged.push_back(e.index);
        fPendingEvents.push_back(std::move(e));
    }
}

// Evaluates first, so that events of this step leave in the same turn, together with those of
// actions applied since the last one. The engine pointer is set even when nothing changed and
// holds only until install() replaces the engine.
void AlarmService::contribute(TurnChanges& changes) {
    if (changes.step && changes.model) evaluate(*changes.model);
    changes.alarms = fEngine.get();
    if (fPendingChanged.empty() && fPendingEvents.empty()) return;
    std::vector<bool> seen(fEngine->definitions().size(), false);
    // An alarm can be pending more than once, say for its input and for an event. Each is passed
    // on at its first place: 3, 1, 3 becomes 3, 1.
    for (std::size_t i : fPendingChanged) {
        if (i >= seen.size() || seen[i]) continue;
        seen[i] = true;
        changes.alarmsChanged.push_back(i);
    }
    for (AlarmEvent& e : fPendingEvents) changes.alarmEvents.push_back(std::move(e));
    fPendingEvents.clear();
    fPendingChanged.clear();
}

std::string AlarmService::statesText() const {
    Poco::JSON::Object::Ptr o = new Poco::JSON::Object(Poco::JSON_PRESERVE_KEY_ORDER);
    o->set("time", jsonNumber(fEngine->time()));
    // Indexed directly by priority, which must therefore lie within 0 to 4; the answer lists 1 to
    // 4. A returned unacknowledged alarm adds to the unacknowledged count only, an acknowledged
    // active one to the active count only.
    int unacknowledged[5] = {0, 0, 0, 0, 0}, active[5] = {0, 0, 0, 0, 0};
    Poco::JSON::Array::Ptr list = new Poco::JSON::Array;
    for (std::size_t i = 0; i < fEngine->definitions().size(); ++i) {
        const AlarmStatus& s = fEngine->statuses()[i];
        const int p = fEngine->definitions()[i].priority;
        if (s.state == AlarmState::ActiveUnacknowledged || s.state == AlarmState::ReturnedUnacknowledged) {
            ++unacknowledged[p];
        }
        if (s.state == AlarmState::ActiveUnacknowledged || s.state == AlarmState::ActiveAcknowledged) ++active[p];
        list->add(wire::alarmStatus(*fEngine, i));
    }
    Poco::JSON::Object::Ptr counts = new Poco::JSON::Object(Poco::JSON_PRESERVE_KEY_ORDER);
    for (int p = 1; p <= 4; ++p) {
        Poco::JSON::Object::Ptr c = new Poco::JSON::Object(Poco::JSON_PRESERVE_KEY_ORDER);
        c->set("active", active[p]);
        c->set("unacknowledged", unacknowledged[p]);
        counts->set(std::to_string(p), c);
    }
    o->set("counts", counts);
    o->set("shelveMaxSeconds", jsonNumber(fMaxShelveSeconds));
    // The journal's state where the alarms are read: a journal that does
    // not write is not a journal that is there.
    const std::optional<JournalStatus> state = journalStatus();
    if (state) {
        o->set("journal", journalStatusObject(*state));
    } else {
        o->set("journal", false);
    }
    o->set("alarms", list);
    return toJson(Poco::Dynamic::Var(o));
}

JournalAnswer AlarmService::journalAnswer(const std::vector<std::pair<std::string, std::string>>& parameters) {
    const std::shared_ptr<AlarmJournal> j = journal();
    if (!j) {
        return journalErrorAnswer(404, "this host keeps no alarm journal (start it with --alarm-db FILE or --model FILE)");
    }
    // The parameters are parsed inside the callable, so a bad one surfaces in
    // answerJournalQuestion(), as does a busy or failing journal.
    return answerJournalQuestion([&] { return alarmJournalJson(j->find(parseAlarmJournalQuery(parameters)), j->status()); },
                                 [&] { return j->status(); });
}

}  // namespace vxdemo
