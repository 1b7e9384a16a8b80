// The running model's alarms: the state machine fed from the model after
// every step, its events journaled and sent to the browsers (and to whoever
// else listens), and the actions of operators and engineers. Block thread,
// except journalText() (any thread).
#pragma once

#include "AlarmEngine.hpp"
#include "AlarmJournal.hpp"
#include "ModelDescription.hpp"
#include "OutboundEvents.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vxdemo {

class Model;

/// An action on alarms: "ack" (the operator's), "shelve", "unshelve",
/// "outOfService", "inService" (the engineer's). `names` empty with "ack":
/// every alarm waiting for acknowledgement.
struct AlarmAction {
    std::string action;
    std::vector<std::string> names;
    double seconds = 0;  ///< "shelve" only
};

class AlarmService {
public:
    /// The journal goes to `shared` when given (the audit trail's database),
    /// else to a database of its own at `ownPath`, opened when the first model
    /// with alarms is installed (so that models without alarms leave no file).
    /// Neither: no journal is kept (the states are).
    AlarmService(JournalDatabase* shared, std::string ownPath);

    /// The alarms of a model just installed; states start at normal.
    void install(const ModelDescription& description);
    /// After a step: evaluates every alarm on the model's values and their
    /// stamps at its simulated time, journals the events and emits them
    /// (and the STATUS of alarms whose input quality changed).
    void evaluate(Model& model, OutboundEvents& events);
    /// Applies an action by `user`, journals and emits what it did. Returns
    /// the number of alarms changed; throws std::invalid_argument with the
    /// reason when nothing could be done.
    std::size_t apply(const AlarmAction& action, const std::string& user, OutboundEvents& events);

    /// {"type":"alarms","full":true,"alarms":[...]}: for a browser joining.
    std::string fullMessage() const;
    /// The GET /api/alarms answer: {"time":T,"counts":{...},"alarms":[...]}.
    std::string statesText() const;
    /// The GET /api/alarms/journal answer (any thread). Throws
    /// std::invalid_argument for a bad query, std::runtime_error without a journal.
    std::string journalText(const AlarmJournalQuery& query);
    bool hasJournal() const;
    const AlarmEngine& engine() const { return *fEngine; }

    /// Called for every journaled event (block thread), e.g. to publish it.
    void setListener(std::function<void(const AlarmJournalEntry&)> listener) { fListener = std::move(listener); }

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
    void drain(OutboundEvents& events);
    static std::int64_t nowMs();

    JournalDatabase* const fShared;
    const std::string fOwnPath;
    std::unique_ptr<JournalDatabase> fOwn;
    mutable std::mutex fJournalMutex;  // fJournal: set on the block thread, read by the server's
    std::shared_ptr<AlarmJournal> fJournal;
    std::unique_ptr<AlarmEngine> fEngine;
    std::vector<Source> fSources;
    std::vector<double> fValues;
    std::vector<Stamp> fStamps;
    const Model* fResolvedFor = nullptr;  // the model fSources' indexes hold for
    std::function<void(const AlarmJournalEntry&)> fListener;
};

}  // namespace vxdemo
