// The running model's alarms: the state machine fed from the model after
// every step, its events journaled and added to the turn's changes (domain
// events: the observers encode them), and the actions of operators and
// engineers. Block thread, except journalAnswer() and journalStatus() (any
// thread).
#pragma once

#include "AlarmEngine.hpp"
#include "AlarmJournal.hpp"
#include "JournalAnswer.hpp"
#include "ModelDescription.hpp"
#include "ThreadAnnotations.hpp"
#include "TurnObserver.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vxdemo {

class Model;

/// An action on alarms: "ack", "shelve", "unshelve" (operators and
/// engineers), "outOfService", "inService" (engineers). `names` empty with
/// "ack": every alarm waiting for acknowledgement.
struct AlarmAction {
    std::string action;
    std::vector<std::string> names;
    double seconds = 0;  ///< "shelve" only
    std::string reason = {};  ///< "shelve" only: why, one line of at most kMaxShelveReason characters
    bool reasonRequired = false;  ///< a browser's shelve must say why; a script's may not
};

class AlarmService : public TurnStage {
public:
    /// The journal goes to `shared` when given (the audit trail's database),
    /// else to a database of its own at `ownPath`, opened when the first model
    /// with alarms is installed (so that models without alarms leave no file).
    /// Neither: no journal is kept (the states are).
    /// `maxShelveSeconds`: the longest any shelve may last (at most
    /// AlarmEngine::kMaxShelveSeconds).
    AlarmService(JournalDatabase* shared, std::string ownPath, JournalDatabase::Limits ownLimits = {},
                 double maxShelveSeconds = kDefaultMaxShelveSeconds);

    static constexpr double kDefaultMaxShelveSeconds = 8 * 3600.0;
    static constexpr std::size_t kMaxShelveReason = 200;  ///< characters
    double maxShelveSeconds() const { return fMaxShelveSeconds; }

    /// The alarms of a model just installed; states start at normal.
    void install(const ModelDescription& description);
    /// Evaluates every alarm on the model's values and their stamps at its
    /// simulated time and journals the events; they wait for the turn's end.
    void evaluate(const Model& model);
    /// Applies an action by `user` and journals what it did; the events wait
    /// for the turn's end. Returns the number of alarms changed; throws
    /// std::invalid_argument with the reason when nothing could be done
    /// (a shelve longer than the maximum, or without the reason it needs,
    /// changes nothing), and refuses every action ("the journal cannot record this: ...")
    /// while the journal cannot take its rows: no action goes unrecorded.
    std::size_t apply(const AlarmAction& action, const std::string& user);
    /// The turn's end: after a step evaluates the model, then adds the
    /// turn's events and the alarms whose status changed to `changes`.
    void contribute(TurnChanges& changes) override;
    /// The GET /api/alarms answer: {"time":T,"counts":{...},"journal":STATE
    /// or false,"alarms":[...]}.
    std::string statesText() const;
    /// The GET /api/alarms/journal answer to these query parameters (any
    /// thread): a page, 400 for a bad query, 503 when the journal cannot
    /// answer, 404 without a journal.
    JournalAnswer journalAnswer(const std::vector<std::pair<std::string, std::string>>& parameters)
        EXCLUDES(fJournalMutex);
    bool hasJournal() const EXCLUDES(fJournalMutex);
    /// The journal's state (any thread); empty without a journal.
    std::optional<JournalStatus> journalStatus() const EXCLUDES(fJournalMutex);
    const AlarmEngine& engine() const { return *fEngine; }

private:
    enum class SourceKind { Signal, Parameter, Variable };
    struct Source {
        SourceKind kind;
        std::string name;
        /// Signal: its place in the simulation; else in Model::valueNames().
        /// Found at the first evaluation of the model installed.
        std::size_t index = 0;
        bool found = false;
    };
    void resolve(const Model& model);
    void drain() EXCLUDES(fJournalMutex);
    std::shared_ptr<AlarmJournal> journal() const EXCLUDES(fJournalMutex);
    static std::int64_t nowMs();

    JournalDatabase* const fShared;
    const double fMaxShelveSeconds;
    const std::string fOwnPath;
    const JournalDatabase::Limits fOwnLimits;
    std::unique_ptr<JournalDatabase> fOwn;
    // fJournal is set on the block thread (install()) and read by the HTTP
    // threads (journalText()); the block thread reads it under the lock too.
    mutable Mutex fJournalMutex;
    std::shared_ptr<AlarmJournal> fJournal GUARDED_BY(fJournalMutex);
    std::unique_ptr<AlarmEngine> fEngine;
    std::vector<Source> fSources;
    std::vector<double> fValues;
    std::vector<Stamp> fStamps;
    const Model* fResolvedFor = nullptr;  // the model fSources' indexes hold for
    // Journaled, waiting for the turn's end (of the engine installed now).
    std::vector<AlarmEvent> fPendingEvents;
    std::vector<std::size_t> fPendingChanged;  // may repeat
};

}  // namespace vxdemo
