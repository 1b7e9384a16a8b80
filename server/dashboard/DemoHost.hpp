// The demo host: the plug-in, the block thread, the running model and the
// connected browsers, tied together.
//
// Threading: the public operations may be called from any thread (server
// and standard-input threads); they post work to the block thread and wait
// for it when they need an answer, except the history, the alarm journal and
// the broker's state, which are read without it. start() and stop() are the
// owner's (main()). model(), save() and reload() are the ScriptHost side and
// run on the block thread only; save() waits there for the disk writer.
#pragma once

#include "AlarmService.hpp"
#include "BlockThread.hpp"
#include "BrowserFanout.hpp"
#include "DiskWriter.hpp"
#include "ClientHub.hpp"
#include "EnumTypeRegistry.hpp"
#include "HistoryQuery.hpp"
#include "HistoryRecorder.hpp"
#include "Model.hpp"
#include "MqttBridge.hpp"
#include "OutboundEvents.hpp"
#include "PluginModule.hpp"
#include "ScriptRunner.hpp"
#include "WireProtocol.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vxdemo {

class DemoHost : public ScriptHost {
public:
    struct Settings {
        std::string pluginPath;
        std::string modelFile;  ///< empty: the embedded demo model
        std::string saveTo;     ///< empty: modelFile
        double rate = 0;        ///< 0: the model's rate
        std::string stateDir;   ///< save's temporary file; empty: beside the save file
        MqttOptions mqtt;       ///< broker address and secrets from the command line
        /// The alarm journal's database when shared (outlives the host) ...
        JournalDatabase* alarmDatabase = nullptr;
        /// ... else its own file, opened once a model has alarms; empty: none.
        std::string alarmDatabasePath;
        HistorySettings history;  ///< how long the history of each series reaches back
    };

    /// One browser write as applied on the block thread, for the audit trail.
    struct WriteRecord {
        std::uint64_t connection = 0;  ///< ClientConnection::id()
        std::string action;            ///< "tuning", "switch", "edit", "save"
        std::string block;             ///< the block's name (empty for save)
        std::string oldValue, newValue;
        bool ok = true;
        std::string error;
    };
    using WriteObserver = std::function<void(const WriteRecord&)>;

    /// Most requests of one browser waiting on the block thread.
    static constexpr int kMaxPendingPerClient = 64;

    explicit DemoHost(Settings settings);
    ~DemoHost() override;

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
    /// The GET /api/health answer: up time, model name, connected browsers.
    /// Throws QueueFull when the block thread does not answer in `timeout`.
    std::string healthText(std::chrono::milliseconds timeout);
    /// The model file text of the running model (export), taken on the
    /// block thread.
    std::string modelFileText(std::chrono::milliseconds timeout);
    /// Replaces the running model with the model file `text` (import), checked
    /// exactly as --model is; every browser then gets the new hello. Throws
    /// ModelFileError naming the place (the running model stays), QueueFull
    /// when the block thread does not answer in `timeout`. Returns the
    /// number of blocks.
    std::size_t importModel(const std::string& text, std::chrono::milliseconds timeout);
    bool quitRequested() const { return fQuit.load(); }
    /// The broker connection's state and counters (GET /api/mqtt).
    std::string mqttStatusText() const;
    /// Called on the block thread after each browser write; set before start().
    /// It must not block (the journal queues).
    void setWriteObserver(WriteObserver observer) { fWriteObserver = std::move(observer); }
    /// The stream of outbound model events (block thread): the browsers
    /// subscribe to it, and so may other consumers (see OutboundEvents).
    OutboundEvents& outbound() { return fEvents; }
    /// The name the journals give the caller of a browser connection (by
    /// ClientConnection::id()); set before start(). Unset: "browser".
    void setCallerNames(std::function<std::string(std::uint64_t)> names) { fCallerName = std::move(names); }
    /// The GET /api/alarms answer, taken on the block thread. Throws
    /// QueueFull when the block thread does not answer in `timeout`.
    std::string alarmsText(std::chrono::milliseconds timeout);
    /// The GET /api/alarms/journal answer (see AlarmService::journalText).
    std::string alarmJournalText(const AlarmJournalQuery& query) { return fAlarms.journalText(query); }
    /// The GET /api/history answer, read from the history store without the
    /// block thread. Throws HistoryQueryError for a name the model lacks.
    std::string historyText(const HistoryQuery& query) const;

    // ---- ScriptHost (block thread) ----
    Model& model() override { return *fModel; }
    std::string save() override;
    std::size_t reload() override;
    void requestQuit() override { fQuit = true; }
    std::size_t applyAlarmAction(const AlarmAction& action, const std::string& user) override {
        return fAlarms.apply(action, user, fEvents);
    }
    void modelEdited() override;

private:
    void initialiseOnBlockThread(const ModelDescription& description, const std::string& source);
    void installModel(const ModelDescription& description, const std::string& source);
    void tick();
    void afterTask();
    void handleClientMessage(const std::shared_ptr<ClientConnection>& connection, const wire::ClientMessage& message,
                             const Poco::Dynamic::Var& id);
    /// One browser request being applied (block thread): who sent it, its
    /// id for the reply, and what the audit trail will say of it.
    struct Request {
        const std::shared_ptr<ClientConnection>& connection;
        const Poco::Dynamic::Var& id;
        WriteRecord& record;
    };
    // One handler per kind of browser message (block thread).
    void handle(Request& request, const wire::SaveMessage& message);
    void handle(Request& request, const wire::AlarmMessage& message);
    void handle(Request& request, const wire::AlarmDefinitionsMessage& message);
    void handle(Request& request, const wire::EditMessage& message);
    void handle(Request& request, const wire::ParamMessage& message);
    void handle(Request& request, const wire::TuningMessage& message);
    /// The block `handle` names, or null after telling the browser so.
    LiveBlock* blockFor(Request& request, double handle);
    /// Runs `apply` on the block; a throw is the block's refusal, told to
    /// the browser and the audit trail.
    void applyToBlock(Request& request, LiveBlock& block, const std::string& what, const std::function<void()>& apply);
    void replaceAlarmDefinitions(const std::shared_ptr<ClientConnection>& connection, const std::string& text,
                                 const Poco::Dynamic::Var& id);
    void onFrontEnd(WebBlock* block, const std::string& name, const host::FrontEndValue& value);
    void emitOnBlockThread(OutboundEvent event);
    void announceModel();
    /// Block thread: installs a new model (a reload or an import), follows
    /// its rate and tells every browser; returns the number of blocks.
    std::size_t replaceModel(const ModelDescription& description, const std::string& source);
    void emitParam(double handle, const std::string& name, const host::FrontEndValue& value);
    std::string modelSource() const;
    std::string savePath() const;

    const Settings fSettings;
    BlockThread fThread;
    std::unique_ptr<PluginModule> fPlugin;
    VxBlockContext fRegistrationContext;
    EnumTypeRegistry fEnums;
    std::unique_ptr<Model> fModel;  // block thread
    ClientHub fHub;
    std::unique_ptr<MqttBridge> fMqtt;
    DiskWriter fDisk;
    OutboundEvents fEvents;
    BrowserFanout fFanout{fHub};
    std::uint64_t fSubscription = 0;
    std::set<double> fDirty;  // block thread: blocks whose BLOCK record changed
    std::map<double, std::string> fConfigurationSent;  // block thread: "Configuration" texts sent this turn
    std::uint64_t fSteps = 0;
    double fRate = 50;  // block thread once started
    std::atomic<bool> fQuit{false};
    bool fStarted = false;
    const std::chrono::steady_clock::time_point fCreated = std::chrono::steady_clock::now();
    WriteObserver fWriteObserver;
    std::map<double, std::string> fValueBeforeTuning;  // block thread: value when a drag began
    AlarmService fAlarms{fSettings.alarmDatabase, fSettings.alarmDatabasePath};  // block thread, but its journal
    std::function<std::string(std::uint64_t)> fCallerName;
    HistoryStore fHistory{fSettings.history};  // read from any thread, see HistoryStore
    HistoryRecorder fHistoryRecorder{fHistory};  // block thread
};

}  // namespace vxdemo
