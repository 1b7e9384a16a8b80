// The server's top object: loads the plug-in, installs models, registers the
// observers of the block thread's turns (history, alarms, MQTT, browsers) and
// routes requests to the block thread. What a feature does with a turn lives
// in its observer (see TurnPipeline), not here.
//
// Threading: the public operations may be called from any thread (server
// and standard-input threads); they post work to the block thread and wait
// for it when they need an answer, except the history, the alarm journal and
// the broker's state, which are read without it. start() and stop() are the
// owner's (main()). model(), save() and reload() are the ScriptHost side and
// run on the block thread only; save() takes the snapshot there and hands it
// to the disk writer, and the script's answer waits for the file on the
// caller's thread.
#pragma once

#include "DeviceWriteAskers.hpp"
#include "DragTrail.hpp"
#include "HistorianSettings.hpp"
#include "HistoryStore.hpp"
#include "JournalAnswer.hpp"
#include "JournalDatabase.hpp"
#include "MqttSettings.hpp"
#include "ScriptRunner.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct VxBlockContext;

namespace Poco {
namespace Dynamic {
class Var;
}
}  // namespace Poco

namespace vxdemo {

class AlarmService;
class BlockDocumentWriter;
class BlockThread;
class BrowserFanout;
class ClientConnection;
class DiskWriter;
class EnumTypeRegistry;
class HistoryArchive;
class HistoryObserver;
class KeptValues;
struct LiveBlock;
class ModbusSources;
class MqttBridge;
class PluginModule;
class TurnPipeline;
class ValueFile;
struct FrontEndMessage;
struct HistoryQuery;
struct ModelDescription;

class ServerHost : public ScriptHost {
public:
    struct Settings {
        std::string pluginPath;
        std::string modelFile;  ///< empty: the embedded demo model
        std::string saveTo;     ///< empty: modelFile
        double rate = 0;        ///< 0: the model's rate
        std::string stateDir;   ///< save's temporary file; empty: beside the save file
        /// Where operating values outlive a restart (ValueFile); empty: they
        /// end with the host and the model file's values stand at the start.
        std::string keptValuesFile;
        MqttOptions mqtt;       ///< broker address and secrets from the command line
        /// The alarm journal's database when shared (outlives the host) ...
        JournalDatabase* alarmDatabase = nullptr;
        /// ... else its own file, opened once a model has alarms; empty: none.
        std::string alarmDatabasePath;
        /// ... and its limits (the queue's bound).
        JournalDatabase::Limits alarmJournalLimits;
        /// The longest an alarm may be shelved (--shelve-max-hours).
        double maxShelveSeconds = 8 * 3600.0;
        HistorySettings history;  ///< how long the history of each series reaches back in memory
        /// The history database (its path empty: the history is in memory only).
        HistorianSettings historian;
    };

    /// One browser write as applied on the block thread, for the audit trail.
    struct WriteRecord {
        std::uint64_t connection = 0;  ///< ClientConnection::id()
        std::string action;            ///< "tuning", "switch", "edit", "save"
        std::string block;             ///< the block's name (empty for save)
        std::string oldValue, newValue;
        bool ok = true;
        /// Refused by the host before it reached the block (a bound); with
        /// `ok` false. Else a failure is the block's.
        bool refused = false;
        std::string error;
        /// What a done write adds (a drag's count of values, how it ended).
        std::string detail;
    };
    using WriteObserver = std::function<void(const WriteRecord&)>;

    /// Most requests of one browser waiting on the block thread.
    static constexpr int kMaxPendingPerClient = 64;

    explicit ServerHost(Settings settings);
    ~ServerHost() override;

    /// Loads the plug-in and the model and starts the block thread. Throws
    /// std::exception with a message for the user (a model file error names
    /// the file and the place). Notes (missing optional entry points, blocks
    /// not shown) are printed on standard error.
    void start();
    /// Deletes the model's blocks on the block thread and stops it.
    void stop();

    // ---- any thread ----
    /// A browser connected: it gets the hello message and then every broadcast.
    void connect(const std::shared_ptr<ClientConnection>& connection);
    void disconnect(const std::shared_ptr<ClientConnection>& connection);
    /// One text frame from a browser: decoded here, applied on the block
    /// thread; refusals and failures come back to it as {"type":"error"}.
    void receive(const std::shared_ptr<ClientConnection>& connection, const std::string& text);
    /// Runs a script request on the block thread and waits (at most
    /// `timeout`). Returns the result text; `ok` tells success.
    std::string runScriptAndWait(const ScriptRequest& request, ScriptOrigin origin, std::chrono::milliseconds timeout,
                                 bool& ok);
    /// The model state message, taken on the block thread.
    std::string modelStateText(std::chrono::milliseconds timeout);
    /// The GET /api/health answer: up time, model name, connected browsers,
    /// the history database's state ("status" is "degraded" while it is not
    /// being written).
    /// Throws QueueFull when the block thread does not answer in `timeout`.
    std::string healthText(std::chrono::milliseconds timeout);
    /// The model file text of the running model (export): the snapshot is
    /// taken on the block thread, the text made on the caller's. `modelName`,
    /// when given, receives the model's name.
    std::string modelFileText(std::chrono::milliseconds timeout, std::string* modelName = nullptr);
    /// Replaces the running model with the model file `text` (import), checked
    /// exactly as --model is; every browser then gets the new hello. Throws
    /// ModelFileError naming the place (the running model stays), QueueFull
    /// when the block thread does not answer in `timeout`. Returns the
    /// number of blocks.
    std::size_t importModel(const std::string& text, std::chrono::milliseconds timeout);
    bool quitRequested() const { return fQuit.load(); }
    /// The broker connection's state and counters (GET /api/mqtt).
    std::string mqttStatusText() const;
    /// Every source's state and counters (GET /api/sources): the broker,
    /// then each Modbus device. Any thread.
    std::string sourcesText() const;
    /// Called after each browser write, refusal and failure included, on the
    /// block thread (a save's on the disk writer's, once the file is written
    /// or has failed); a drag is one write, reported when it ends (see
    /// DragTrail). Set before start(). It must not block (the journal queues).
    void setWriteObserver(WriteObserver observer) { fWriteObserver = std::move(observer); }
    /// Asked on the block thread before a browser write is applied: empty
    /// when it may go ahead, else the refusal sent instead (the journal
    /// that would record it cannot). Set before start(); unset: every write goes.
    void setWriteGate(std::function<std::string()> gate) { fWriteGate = std::move(gate); }
    /// The audit journal's state for /api/health (any thread); set before start().
    void setAuditJournalStatus(std::function<std::optional<JournalStatus>()> status) {
        fAuditStatus = std::move(status);
    }
    /// The name the journals give the caller of a browser connection (by
    /// ClientConnection::id()); set before start(). Unset: "browser".
    void setCallerNames(std::function<std::string(std::uint64_t)> names) { fCallerName = std::move(names); }
    /// The GET /api/alarms answer, taken on the block thread. Throws
    /// QueueFull when the block thread does not answer in `timeout`.
    std::string alarmsText(std::chrono::milliseconds timeout);
    /// The GET /api/alarms/journal answer to these query parameters (see
    /// AlarmService::journalAnswer); never waits for the block thread.
    JournalAnswer alarmJournalAnswer(const std::vector<std::pair<std::string, std::string>>& parameters);
    /// {"audit":STATE,"alarms":STATE}, the journals this host keeps (any thread).
    std::string journalStatesText() const;
    /// The GET /api/history answer, read from the history store without the
    /// block thread. Throws HistoryQueryError for a name the model lacks.
    std::string historyText(const HistoryQuery& query) const;
    /// The same as CSV (GET /api/history.csv).
    std::string historyCsv(const HistoryQuery& query) const;

    // ---- ScriptHost (block thread) ----
    Model& model() override;
    SaveTicket save() override;
    std::size_t reload() override;
    void requestQuit() override { fQuit = true; }
    std::size_t applyAlarmAction(const AlarmAction& action, const std::string& user) override;
    void modelEdited() override;
    std::size_t undoImport() override;

private:
    /// Waits (from a thread other than the block thread) until the turn of
    /// the tasks queued before has ended: their changes are then out.
    void awaitTurnEnd(std::chrono::milliseconds timeout);
    void initialiseOnBlockThread(const ModelDescription& description, const std::string& source);
    void installModel(const ModelDescription& description, const std::string& source);
    /// One browser request being applied (block thread): who sent it, its
    /// id for the reply, and what the audit trail will say of it.
    struct Request {
        const std::shared_ptr<ClientConnection>& connection;
        const Poco::Dynamic::Var& id;
        WriteRecord& record;
    };
    /// One handler per kind of browser message (block thread); defined for
    /// each message type in the source.
    template <class Message>
    void handle(Request& request, const Message& message);
    /// The block `handle` names, or null after telling the browser so.
    LiveBlock* blockFor(Request& request, double handle);
    /// Runs `apply` on the block; a throw is the block's refusal, told to
    /// the browser and the audit trail.
    void applyToBlock(Request& request, LiveBlock& block, const std::string& what, const std::function<void()>& apply);
    /// Block thread: a data edit (see DataEdits) made and applied to the
    /// running model. Throws DataEditError, or ModelFileError when the model
    /// cannot be made (the running one stays then).
    void applyDataEdit(const std::string& command, const std::vector<Poco::Dynamic::Var>& args);
    void replaceAlarmDefinitions(const std::shared_ptr<ClientConnection>& connection, const std::string& text,
                                 const Poco::Dynamic::Var& id);
    /// A block's message to its front end, from any thread: into the turn
    /// of the block thread.
    void noteFrontEnd(const FrontEndMessage& message);
    /// Block thread: installs a new model (a reload or an import), follows
    /// its rate and tells every observer; returns the number of blocks.
    std::size_t replaceModel(const ModelDescription& description, const std::string& source);
    std::string modelSource() const;
    /// One step of the simulation (the block thread's tick), then the drags
    /// that have gone quiet are journaled.
    void tick();
    /// Reports a drag that ended to the write observer.
    void reportDrag(const DragTrail::Drag& drag);
    /// Refuses the tuning event or state selection `refusal` names (not
    /// empty): told to the browser and the audit trail; nothing changes.
    void refuseWrite(Request& request, const std::string& action, const std::string& value, const std::string& refusal);
    /// The model as it is now (block thread: a copy of what the model owns),
    /// and the function that makes its file's text on the disk writer.
    /// `hash`, when given, receives the SHA-256 of the text once it is made.
    std::function<std::string()> saveSnapshot(std::shared_ptr<std::string> hash = nullptr) const;
    /// A save of `path` whose text hashes to `hash` is on disk (writer's
    /// thread): the kept values now belong to that file when it is the model file.
    void noteSaved(const std::string& path, const std::string& hash);
    /// Start: opens the value file and decides what of it the model takes
    /// (`modelText`: the model file's bytes). Returns the values to restore.
    std::map<std::string, std::pair<double, std::int64_t>> takeKeptValues(const std::string& modelText);
    /// Block thread, after the start's install: the kept values back in the
    /// model, stamped with the time they were written, and the notice.
    void restoreKeptValues(const std::map<std::string, std::pair<double, std::int64_t>>& values);
    std::string savePath() const;

    const Settings fSettings;
    std::unique_ptr<BlockThread> fThread;
    std::unique_ptr<PluginModule> fPlugin;
    std::unique_ptr<VxBlockContext> fRegistrationContext;
    std::unique_ptr<EnumTypeRegistry> fEnums;
    std::unique_ptr<Model> fModel;  // block thread
    // The dashboard the last import replaced (undo_import puts it back and
    // keeps the one it replaces); null before any import. Block thread.
    std::shared_ptr<const ModelDescription> fReplaced;
    std::unique_ptr<DiskWriter> fDisk;
    // The turn pipeline and its parts, registered in start().
    std::unique_ptr<TurnPipeline> fPipeline;                  // block thread
    std::unique_ptr<BlockDocumentWriter> fDocuments;          // block thread
    std::unique_ptr<AlarmService> fAlarms;                    // block thread, but its journal
    std::unique_ptr<HistoryArchive> fArchive;                 // its own writer thread; outlives fHistory
    std::unique_ptr<HistoryObserver> fHistory;                // its store is read from any thread
    std::unique_ptr<ModbusSources> fModbus;                   // see ModbusSources
    std::unique_ptr<MqttBridge> fMqtt;                        // see MqttBridge
    std::unique_ptr<BrowserFanout> fBrowsers;                 // its hub from any thread
    std::unique_ptr<ValueFile> fValueFile;                    // any thread (it queues)
    std::unique_ptr<KeptValues> fKeptValues;                  // block thread
    std::string fStartNotice;                                 // start(), then the block thread
    std::uint64_t fSubscription = 0;
    double fRate = 50;  // block thread once started
    std::atomic<bool> fQuit{false};
    bool fStarted = false;
    const std::chrono::steady_clock::time_point fCreated = std::chrono::steady_clock::now();
    WriteObserver fWriteObserver;
    DragTrail fDrags;  // block thread
    DeviceWriteAskers fDeviceAskers;  // block thread
    std::function<std::string()> fWriteGate;
    std::function<std::optional<JournalStatus>()> fAuditStatus;
    std::function<std::string(std::uint64_t)> fCallerName;
};

}  // namespace vxdemo
