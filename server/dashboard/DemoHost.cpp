/*
 * Runs one model on a dedicated block thread and connects it to browsers, scripts, MQTT, alarms,
 * history and the disk. Calls from other threads become tasks for that thread, which steps the
 * model in tick() and, in afterTask(), sends out what the finished work changed. Browser messages
 * are decoded on the caller's thread, then dispatched to a handle() overload on the block thread,
 * with an optional write record going to an observer. Loading, reloading and importing meet in
 * installModel(), which replaces the model as a whole. start() has to come before the methods that
 * use the model, and stop() takes the parts down in a fixed order.
 */
#include "DemoHost.hpp"

#include "AlarmFile.hpp"

#include "AtomicFile.hpp"
#include "EmbeddedFiles.hpp"
#include "HistoryAnswer.hpp"
#include "JsonText.hpp"
#include "ModelEdits.hpp"
#include "ModelFile.hpp"

#include "host/command_distributor.hpp"
#include "host/engine.hpp"
#include "host/message_service.hpp"
#include "host/ustring.hpp"
#include "host/web_block.hpp"
#include "host/zcos.hpp"

#include <cmath>
#include <cstdio>
#include <thread>

namespace vxdemo {

namespace {

using fl::i18n::to_utf16;
using fl::i18n::to_utf8;

// Upper limit of waiting tasks. Beyond it post() returns false and call() throws QueueFull, and
// the callers below handle the two cases separately.
constexpr std::size_t kTaskQueueCapacity = 4096;

void printNotes(const std::vector<std::string>& notes) {
    for (const std::string& n : notes) std::fprintf(stderr, "note: %s\n", n.c_str());
}

/// What operating the block is called in the audit trail: "switch",
/// "button" or (knobs, sliders and the rest) "tuning".
std::string writeKind(const LiveBlock& lb) {
    std::string type;
    // A block type that cannot be read leaves the text empty, which falls through to "tuning": the
    // audit label must not make the write itself fail.
    try {
        type = to_utf8(lb.block->getCustomBlockType());
    } catch (const std::exception&) {
    }
    if (type.find("Switch") != std::string::npos) return "switch";
    if (type.find("Button") != std::string::npos) return "button";
    return "tuning";
}

/// The model value a tuning block is bound to, as text; empty when none.
std::string boundValueText(Model& model, const LiveBlock& lb) {
    const BindingDefinition binding = lb.binding();
    const char* group = binding.kind == bindings::kParameter ? "parameters"
                        : binding.kind == bindings::kVariable ? "variables"
                                                              : nullptr;
    if (!group) return {};
    // Builds the state of the whole model to pick out one value, so callers do this just when a
    // write observer is set.
    Poco::JSON::Object::Ptr values = wire::modelState(model)->getObject(group);
    if (!values || !values->has(binding.target)) return {};
    return values->get(binding.target).toString();
}

// The rate is in steps per second and must be above 0: 50 gives 20,000,000 ns, and 30 is rounded
// to 33,333,333 ns.
std::chrono::nanoseconds periodOf(double rate) {
    return std::chrono::nanoseconds(static_cast<long long>(std::llround(1e9 / rate)));
}

}  // namespace

// fDisk reads fSettings, not the moved-from argument, and members are initialised in declaration
// order, so fSettings has to be declared before fDisk.
DemoHost::DemoHost(Settings settings)
    : fSettings(std::move(settings)), fThread(kTaskQueueCapacity), fDisk(fSettings.stateDir) {
    fRegistrationContext.modelName = "library";
    fEvents.subscribe(&fFanout);
}

DemoHost::~DemoHost() { stop(); }

std::string DemoHost::modelSource() const {
    return fSettings.modelFile.empty() ? std::string("embedded demo model") : fSettings.modelFile;
}

// Reads and parses the model before a thread runs, so a wrong file ends the start with nothing to
// take down. Parse errors are thrown again with the source in front, since the parser sees just
// the text.
void DemoHost::start() {
    const std::string source = modelSource();
    std::string text;
    if (fSettings.modelFile.empty()) {
        text = embeddedDemoModelText();
        if (text.empty()) throw std::runtime_error("the embedded demo model is missing from this build");
    } else {
        text = readWholeFile(fSettings.modelFile);
    }
    ModelDescription description;
    try {
        description = parseModelFile(text);
    } catch (const ModelFileError& e) {
        throw ModelFileError(source + ": " + e.what());
    }
    fPlugin = std::make_unique<PluginModule>(fSettings.pluginPath);
    // A positive rate in the settings overrides the model's own; replaceModel() follows the same
    // rule.
    fRate = fSettings.rate > 0 ? fSettings.rate : description.rate;

    // The callback posts an empty task. The task does nothing itself; it gives the block thread a
    // turn, after which afterTask() lets the bridge work on the model.
    fMqtt = std::make_unique<MqttBridge>(fSettings.mqtt, [this] { return fThread.post([] {}); });
    // Uses fMqtt without a null check, so the bridge has to exist before alarms can be journalled.
    fAlarms.setListener([this](const AlarmJournalEntry& e) { fMqtt->publishAlarm(alarmEntryJson(e)); });
    fThread.setTick(periodOf(fRate), [this] { tick(); });
    fThread.setAfterTask([this] { afterTask(); });
    fThread.setErrorHandler([](const std::string& what) { std::fprintf(stderr, "block thread: %s\n", what.c_str()); });
    fThread.start();
    // Set before the model is installed: if that throws, stop() still finds the thread running and
    // cleans up.
    fStarted = true;
    // Waiting on the future keeps the locals captured by reference alive, and passes an exception
    // from the block thread on to the caller of start().
    fThread.call([&] { initialiseOnBlockThread(description, source); }).get();
}

// The engine functions, the plugin's registrations and the message sinks are in place before
// installModel() builds blocks that may rely on them.
void DemoHost::initialiseOnBlockThread(const ModelDescription& description, const std::string& source) {
    host::registerStandardEngineFunctions();
    fEnums.registerEngineFunction();
    std::vector<std::string> notes;
    fPlugin->registerAll(&fRegistrationContext, notes);
    printNotes(notes);
    host::setFrontEndSink([this](WebBlock* block, const std::string& name, const host::FrontEndValue& value) {
        onFrontEnd(block, name, value);
    });
    fSubscription = host::subscribeChannel(
        "", [this](const std::string& channel, const std::string& text, const std::string&, host::PublishPath) {
            // Skipped while nobody listens: the copies cost more than the
            // publication itself.
            if (!fEvents.wanted()) return;
            OutboundEvent e;
            e.kind = OutboundEvent::Kind::Publication;
            e.channel = channel;
            e.key = publicationKey(text);
            e.text = text;
            emitOnBlockThread(std::move(e));
        });
    installModel(description, source);
}

// Puts a new model in the place of the running one, on the block thread. The steps that can refuse
// the description, building the model and installing its alarms, come before the swap, so on a
// refusal fModel still holds the old model.
void DemoHost::installModel(const ModelDescription& description, const std::string& source) {
    std::vector<std::string> warnings;
    std::unique_ptr<Model> next;
    try {
        next = Model::build(
            description, [this](const std::string& kind) { return fPlugin->prototype(kind); }, warnings);
    } catch (const ModelFileError& e) {
        throw ModelFileError(source + ": " + e.what());
    }
    // Collects handles and no records, so a block that changes many times in one turn is sent
    // once, by afterTask().
    next->context().affordanceListener = [this](VXBlock* block) {
        if (block) fDirty.insert(block->getHandle());
    };
    fAlarms.install(description);
    fEnums.setTypes(description.enumTypes);
    std::unique_ptr<Model> previous = std::move(fModel);
    // Swapped in before start(), because onFrontEnd() looks blocks up in fModel and would drop
    // what the new ones send while starting.
    fModel = std::move(next);
    // These three are keyed by handles of the old model's blocks and mean nothing for the new one.
    fDirty.clear();
    fValueBeforeTuning.clear();
    fConfigurationSent.clear();
    fModel->start(warnings);
    // The rate is worked out again here, not taken from fRate: on a reload fRate still holds the
    // old model's rate until replaceModel() changes it.
    fHistoryRecorder.start(*fModel, fSettings.rate > 0 ? fSettings.rate : description.rate);
    // The old model lives until the new one has started and the recorder works with it.
    previous.reset();
    fMqtt->bind(description, warnings);
    printNotes(warnings);
}

// May be called more than once: the destructor calls it too, and a second call returns at the
// flag. Outside traffic ends first, then the blocks go, then the thread.
void DemoHost::stop() {
    if (!fStarted) return;
    fStarted = false;
    fMqtt->stop();
    fHub.closeAll();
    // The blocks and the object system's packages go on the block thread;
    // the queue may be full for a moment, so retry.
    for (int attempt = 0; attempt < 200; ++attempt) {
        try {
            fThread
                .call([this] {
                    // The sink and the subscription go before the model, so that messages sent
                    // while blocks are destroyed do not come back into this object. The plugin
                    // goes last, because the model was built from its prototypes.
                    host::setFrontEndSink(nullptr);
                    host::unsubscribeChannel(fSubscription);
                    fModel.reset();
                    zcos::COSPackage::resetAll();
                    fPlugin.reset();
                })
                .get();
            break;
        } catch (const QueueFull&) {
            // With 200 attempts 10 ms apart, a full queue is given about two seconds to drain
            // before the shutdown goes on without this step.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "shutdown: %s\n", e.what());
            break;
        }
    }
    fThread.stop();
    // Flushed after the block thread has stopped, as tasks on that thread are what hands files to
    // the writer.
    fDisk.flush();
    fEnums.unregisterEngineFunction();
    cmddistributor::shutdown();
}

// One step of 1 / fRate seconds. History and alarms come after the step, so both work on the
// values just computed.
void DemoHost::tick() {
    if (!fModel) return;
    fModel->step(1.0 / fRate);
    fHistoryRecorder.recordStep(*fModel);
    fAlarms.evaluate(*fModel, fEvents);
    // The model state goes out ten times a second at most.
    const std::uint64_t every = static_cast<std::uint64_t>(std::max(1.0, std::round(fRate / 10)));
    // At 50 steps a second round(50 / 10) = 5, so the state goes out on every fifth step. At 4
    // steps the quotient rounds to 0, and the lower limit of 1 prevents a division by zero. The
    // counter runs on while nobody listens, because it is increased before wanted() is asked.
    if (++fSteps % every == 0 && fEvents.wanted()) {
        OutboundEvent e;
        e.kind = OutboundEvent::Kind::ModelState;
        e.text = wire::encodeModelState(*fModel);
        fEvents.emit(e);
    }
}

// Runs the bridge first, so that what it writes to the model is recorded and sent in this same
// turn and not one turn later.
void DemoHost::afterTask() {
    if (fModel) {
        fMqtt->afterBlockTask(*fModel);
        // Tuning and script writes and MQTT values, at the model's time.
        fHistoryRecorder.recordChanges(*fModel);
        fModel->flushSourceUpdates();
        std::set<double> dirty;
        std::map<double, std::string> configured;
        // Swapped into locals, so that a block marked dirty while the records are built goes into
        // the fresh set and is sent next turn, and the loop does not run over a set that changes
        // under it.
        dirty.swap(fDirty);
        configured.swap(fConfigurationSent);
        for (double h : dirty) {
            LiveBlock* lb = fModel->findByHandle(h);
            // The block may have been removed after it was marked.
            if (!lb) continue;
            Poco::JSON::Object::Ptr record = wire::blockRecord(*lb);
            // The same document already went out as a "param" message this
            // turn: the record does not carry it (up to 1 MiB) a second time.
            auto sent = configured.find(h);
            // Taken out just when the text is identical. If the block's document changed again
            // after the message, the record keeps it, and the browsers get the newer one.
            if (sent != configured.end() && record->has("props")) {
                Poco::JSON::Object::Ptr props = record->getObject("props");
                if (props && props->has("Configuration") && props->get("Configuration").isString() &&
                    props->getValue<std::string>("Configuration") == sent->second)
                    props->remove("Configuration");
            }
            OutboundEvent e;
            e.kind = OutboundEvent::Kind::Block;
            e.handle = h;
            e.text = wire::encodeBlock(record);
            fEvents.emit(e);
        }
    }
    fEvents.endTurn();
}

// Takes the event by value, so that it can be moved into a task that outlives the call.
void DemoHost::emitOnBlockThread(OutboundEvent event) {
    if (fThread.isBlockThread()) {
        fEvents.emit(event);
        return;
    }
    // Subscribers are called on the block thread only.
    fThread.post([this, e = std::move(event)] { fEvents.emit(e); });
}

// A front-end value is either text or a flag. Text is converted to UTF-8, and isFlag tells the
// receiver which of the two fields counts.
void DemoHost::emitParam(double handle, const std::string& name, const host::FrontEndValue& value) {
    OutboundEvent e;
    e.kind = OutboundEvent::Kind::Param;
    e.handle = handle;
    e.name = name;
    if (const ustring* text = std::get_if<ustring>(&value)) {
        e.text = to_utf8(*text);
    } else {
        e.isFlag = true;
        e.flag = std::get<bool>(value);
    }
    emitOnBlockThread(std::move(e));
}

// Receives what blocks send towards their page. On the block thread the message is also noted for
// the block; on another thread the model must not be touched, so it is just passed on.
void DemoHost::onFrontEnd(WebBlock* block, const std::string& name, const host::FrontEndValue& value) {
    if (!block) return;
    const double handle = block->getHandle();
    if (fThread.isBlockThread()) {
        // Only blocks of the running model reach the browsers (not those of
        // a model being loaded, nor the library's prototypes).
        LiveBlock* lb = fModel ? fModel->findByHandle(handle) : nullptr;
        if (!lb) return;
        fModel->noteFrontEndMessage(*lb, name, value);
        if (name == "Configuration") {
            // A new configuration also changes the block's record, so the block is marked dirty.
            // The text is remembered for the comparison in afterTask().
            fDirty.insert(handle);
            if (const ustring* text = std::get_if<ustring>(&value)) fConfigurationSent[handle] = to_utf8(*text);
        }
    }
    emitParam(handle, name, value);
}

void DemoHost::connect(const std::shared_ptr<ClientConnection>& connection) {
    bool queued = fThread.post([this, connection] {
        // The browser may have left while this task waited in the queue.
        if (!connection->isOpen() || !fModel) return;
        connection->send(wire::encodeHello(*fModel, fRate));
        connection->send(wire::encodeModelState(*fModel));
        connection->send(fAlarms.fullMessage());
        // Added after the three messages. Model events are emitted on this same thread, so none
        // can slip in between, and the browser gets its starting picture before the first update.
        fHub.add(connection);
    });
    if (!queued) {
        connection->send(wire::encodeError("the host is busy; try again"));
        connection->close(1013, "host busy");
    }
}

void DemoHost::disconnect(const std::shared_ptr<ClientConnection>& connection) { fHub.remove(connection); }

// Decoding happens on the caller's thread, so a malformed message costs the block thread nothing.
// Each refusal is answered with the request's id, which lets the page match it to what it sent.
void DemoHost::receive(const std::shared_ptr<ClientConnection>& connection, const std::string& text) {
    wire::Decoded decoded = wire::decodeClientMessage(text);
    if (!decoded.message) {
        connection->send(wire::encodeError(decoded.error, decoded.id));
        return;
    }
    // A limit per connection, so that one busy browser cannot fill the shared queue by itself.
    if (connection->pendingRequests.load() >= kMaxPendingPerClient) {
        connection->send(wire::encodeError("too many requests waiting for the host; message dropped", decoded.id));
        return;
    }
    ++connection->pendingRequests;
    wire::ClientMessage message = std::move(*decoded.message);
    Poco::Dynamic::Var id = decoded.id;
    bool queued = fThread.post([this, connection, message, id] {
        // Gives the slot back when the task ends, also when the handler throws.
        struct Done {
            ClientConnection& c;
            ~Done() { --c.pendingRequests; }
        } done{*connection};
        handleClientMessage(connection, message, id);
    });
    if (!queued) {
        // The task will not run, so its Done object cannot give the slot back.
        --connection->pendingRequests;
        connection->send(wire::encodeError("the host is busy (task queue full); message dropped", id));
    }
}

void DemoHost::handleClientMessage(const std::shared_ptr<ClientConnection>& connection,
                                   const wire::ClientMessage& message, const Poco::Dynamic::Var& id) {
    WriteRecord record;
    record.connection = connection->id();
    // Hands the record to the observer once the handler is through, whichever way it returns. An
    // empty action means there is nothing to report: an alarm message, an unknown block or a
    // ValueChanging event. The record is declared earlier and is therefore still alive in this
    // destructor.
    struct Report {
        const WriteObserver& observer;
        WriteRecord& record;
        ~Report() {
            if (observer && !record.action.empty()) observer(record);
        }
    } report{fWriteObserver, record};
    Request request{connection, id, record};
    // The type of the decoded message picks the handle() overload, so a new message type does not
    // compile until it has one.
    std::visit([&](const auto& m) { handle(request, m); }, message);
}

void DemoHost::handle(Request& request, const wire::SaveMessage&) {
    request.record.action = "save";
    // The snapshot here, the disk on the writer's thread: the simulation
    // does not wait for it. The reply comes once the file is written.
    try {
        const std::string path = savePath();
        request.record.newValue = path;
        // Path, connection and id are copied into the callback, because the request is gone by the
        // time the writer calls it.
        fDisk.save(path, writeModelFile(fModel->describe()),
                   [connection = request.connection, id = request.id, path](const std::string& error) {
                       connection->send(error.empty() ? wire::encodeSaved(path, id)
                                                      : wire::encodeError("save failed: " + error, id));
                   });
    } catch (const std::exception& e) {
        request.record.ok = false;
        request.record.error = e.what();
        request.connection->send(wire::encodeError(std::string("save failed: ") + e.what(), request.id));
    }
}

void DemoHost::handle(Request& request, const wire::AlarmMessage& alarm) {
    // The journal entry needs a name, so "browser" stands in where the connection has none. The
    // record's action stays empty, and the write observer is not called.
    const std::string user = fCallerName ? fCallerName(request.connection->id()) : std::string();
    try {
        fAlarms.apply({alarm.action, alarm.names, alarm.seconds}, user.empty() ? "browser" : user, fEvents);
    } catch (const std::exception& e) {
        request.connection->send(wire::encodeError(std::string("alarm: ") + e.what(), request.id));
    }
}

void DemoHost::handle(Request& request, const wire::AlarmDefinitionsMessage& defs) {
    replaceAlarmDefinitions(request.connection, defs.alarms, request.id);
}

// The arguments come as the text of a JSON array; other JSON makes extract() throw and ends in the
// refusal below. The record is filled before the edit runs, so a refused edit is reported too,
// with its command and at most 512 bytes of arguments.
void DemoHost::handle(Request& request, const wire::EditMessage& edit) {
    WriteRecord& record = request.record;
    record.action = "build";
    record.newValue = edit.command + " " + edit.args.substr(0, 512);
    try {
        std::vector<Poco::Dynamic::Var> args;
        Poco::JSON::Array::Ptr a = parseJson(edit.args, wire::kMaxDepth, true).extract<Poco::JSON::Array::Ptr>();
        for (std::size_t i = 0; i < a->size(); ++i) args.push_back(a->get(static_cast<unsigned>(i)));
        // A first argument that is text is taken as the block's name in the record.
        if (!args.empty() && args[0].isString()) record.block = args[0].extract<std::string>();
        Poco::Dynamic::Var result = runEdit(*fModel, edit.command, args);
        request.connection->send(wire::encodeEdited(edit.command, result, request.id));
        modelEdited();
    } catch (const std::exception& e) {
        record.ok = false;
        record.error = e.what();
        request.connection->send(wire::encodeError(edit.command + " refused: " + e.what(), request.id));
    }
}

// Finds the block and names it in the write record. On null the error has already been sent, so
// callers just return.
LiveBlock* DemoHost::blockFor(Request& request, double handle) {
    LiveBlock* lb = fModel ? fModel->findByHandle(handle) : nullptr;
    if (!lb) {
        request.connection->send(wire::encodeError("unknown block handle " + formatNumber(handle), request.id));
        return nullptr;
    }
    request.record.block = lb->def.name;
    return lb;
}

// Keeps a block's exception from leaving the handler: the sender gets an error that names the
// block, and the record is marked as failed. The second catch covers exceptions that do not derive
// from std::exception.
void DemoHost::applyToBlock(Request& request, LiveBlock& lb, const std::string& what,
                            const std::function<void()>& apply) {
    try {
        apply();
    } catch (const std::exception& e) {
        request.record.ok = false;
        request.record.error = e.what();
        request.connection->send(
            wire::encodeError("block '" + lb.def.name + "' refused the " + what + ": " + e.what(), request.id));
    } catch (...) {
        request.record.ok = false;
        request.record.error = "failed";
        request.connection->send(wire::encodeError("block '" + lb.def.name + "' failed on the " + what, request.id));
    }
}

namespace {

/// The latest named value the block sent, as text; empty when none.
std::string replayedText(const LiveBlock& lb, const std::string& name) {
    auto it = lb.replay.find(name);
    if (it == lb.replay.end()) return std::string();
    if (const ustring* text = std::get_if<ustring>(&it->second)) return to_utf8(*text);
    return std::string(std::get<bool>(it->second) ? "true" : "false");
}

}  // namespace

void DemoHost::handle(Request& request, const wire::ParamMessage& m) {
    LiveBlock* lb = blockFor(request, m.handle);
    if (!lb) return;
    // The page's own report of the values it shows is no one's write.
    if (fWriteObserver && m.name != "cachedValues") {
        // Filled before the block is changed, since afterwards the old value could be overwritten.
        // A state index of 2 is recorded as "2", another named value as "name=value".
        WriteRecord& record = request.record;
        record.action = m.name == "SelectedStateIndex" ? "switch" : "edit";
        record.oldValue = replayedText(*lb, m.name);
        record.newValue = m.name == "SelectedStateIndex" ? m.value : m.name + "=" + m.value;
    }
    applyToBlock(request, *lb, "named value \"" + m.name + "\"",
                 [&] { lb->block->paramUpdated(m.name, to_utf16(m.value)); });
}

void DemoHost::handle(Request& request, const wire::TuningMessage& m) {
    LiveBlock* lb = blockFor(request, m.handle);
    if (!lb) return;
    if (fWriteObserver) {
        // A drag sends many ValueChanging events; the trail keeps one
        // entry, from the value before the drag to the value let go.
        std::string current = boundValueText(*fModel, *lb);
        if (current.empty()) current = replayedText(*lb, "Value");
        if (m.event == "ValueChanging") {
            // emplace does not overwrite, so the first event of a drag fixes the old value. A drag
            // from 10 through 11 to 12 is recorded as 10 to 12, although the model may already
            // hold 12 when the last event arrives.
            fValueBeforeTuning.emplace(m.handle, current);
        } else {
            WriteRecord& record = request.record;
            record.action = writeKind(*lb);
            auto before = fValueBeforeTuning.find(m.handle);
            record.oldValue = before != fValueBeforeTuning.end() ? before->second : current;
            // Forgotten once used, so that the next change of this block starts from its own
            // value.
            if (before != fValueBeforeTuning.end()) fValueBeforeTuning.erase(before);
            record.newValue = m.value;
        }
    }
    applyToBlock(request, *lb, "tuning event \"" + m.event + "\" with \"" + m.value.substr(0, 64) + "\"",
                 [&] { lb->block->handleTuningUpdate(m.event, to_utf16(m.value)); });
}

// Runs a script on the block thread and waits for its result up to the timeout. Failures come back
// as a result text with ok set to false, a full queue among them, not as exceptions.
std::string DemoHost::runScriptAndWait(const ScriptRequest& request, ScriptOrigin origin,
                                       std::chrono::milliseconds timeout, bool& ok) {
    ScriptResult failed;
    failed.ok = false;
    try {
        // The request is captured by value: after a timeout this method has returned, but the task
        // may still run.
        auto future = fThread.call([this, request, origin] { return runScript(request, *this, origin); });
        if (future.wait_for(timeout) != std::future_status::ready) {
            failed.error = "the block thread did not answer in time";
        } else {
            ScriptResult r = future.get();
            ok = r.ok;
            return scriptResultText(r);
        }
    } catch (const std::exception& e) {
        failed.error = e.what();
    }
    ok = false;
    return scriptResultText(failed);
}

// The state must be read on the block thread, so the text is encoded there and handed over through
// a future. A timeout is thrown as QueueFull, the same type as a full queue, and callers can treat
// both as a busy host. The text methods below follow this pattern.
std::string DemoHost::modelStateText(std::chrono::milliseconds timeout) {
    auto future = fThread.call([this] { return fModel ? wire::encodeModelState(*fModel) : std::string("{}"); });
    if (future.wait_for(timeout) != std::future_status::ready) throw QueueFull("the block thread did not answer in time");
    return future.get();
}

// Replaces the alarms of the running model and leaves its blocks alone. The new set is built in a
// copy of the description, so a refused text leaves the model's own definitions as they were.
void DemoHost::replaceAlarmDefinitions(const std::shared_ptr<ClientConnection>& connection, const std::string& text,
                                       const Poco::Dynamic::Var& id) {
    if (!fModel) return;
    // The names an alarm may refer to: parameters, variables and signals together.
    std::set<std::string> names;
    const ModelDescription& d = fModel->description();
    for (const auto& p : d.parameters) names.insert(p.first);
    for (const auto& v : d.variables) names.insert(v.first);
    for (const SignalDefinition& s : d.signals) names.insert(s.name);
    ModelDescription next = d;
    try {
        next.alarms = readAlarms(parseJson(text, 64, true), names);
        // Opens the alarm journal's own file if this is the first model
        // with alarms; nothing has changed when that fails.
        fAlarms.install(next);
    } catch (const std::exception& e) {
        connection->send(wire::encodeError(std::string("alarm definitions refused: ") + e.what(), id));
        return;
    }
    // Done after install() has accepted the set, so that model and alarm engine hold the same
    // definitions. A later save or hello takes them from the model.
    fModel->setAlarms(next.alarms);
    if (fWriteObserver) {
        // Reported from here because the calling handler leaves its record's action empty. The
        // text is cut to 65536 bytes.
        WriteRecord r;
        r.connection = connection->id();
        r.action = "edit";
        r.block = "(alarms)";
        r.newValue = text.substr(0, 65536);
        fWriteObserver(r);
    }
    OutboundEvent e;
    e.kind = OutboundEvent::Kind::Alarms;
    // The sender gets no reply of its own on success; the full alarm message goes out to the
    // subscribers.
    e.text = fAlarms.fullMessage();
    fEvents.emit(e);
}

std::string DemoHost::alarmsText(std::chrono::milliseconds timeout) {
    auto future = fThread.call([this] { return fAlarms.statesText(); });
    if (future.wait_for(timeout) != std::future_status::ready) throw QueueFull("the block thread did not answer in time");
    return future.get();
}

std::string DemoHost::modelFileText(std::chrono::milliseconds timeout) {
    auto future = fThread.call([this] { return fModel ? writeModelFile(fModel->describe()) : std::string(); });
    if (future.wait_for(timeout) != std::future_status::ready) throw QueueFull("the block thread did not answer in time");
    return future.get();
}

std::size_t DemoHost::importModel(const std::string& text, std::chrono::milliseconds timeout) {
    // Read here, off the block thread: a refused file costs the model nothing.
    const ModelDescription description = parseModelFile(text);
    // The description is copied into the task. A timeout here does not withdraw that task, so the
    // model may still be replaced after the caller has been told of the delay.
    auto future = fThread.call([this, description] { return replaceModel(description, "imported model file"); });
    if (future.wait_for(timeout) != std::future_status::ready) throw QueueFull("the block thread did not answer in time");
    return future.get();
}

std::string DemoHost::healthText(std::chrono::milliseconds timeout) {
    // Asking the block thread also tells a monitor whether it still runs.
    auto future = fThread.call([this] { return fModel ? fModel->name() : std::string(); });
    if (future.wait_for(timeout) != std::future_status::ready) throw QueueFull("the block thread did not answer in time");
    Poco::JSON::Object::Ptr health = new Poco::JSON::Object;
    health->set("status", "ok");
    // Measured on the steady clock, so setting the system time does not disturb it.
    health->set("uptimeSeconds", static_cast<Poco::Int64>(std::chrono::duration_cast<std::chrono::seconds>(
                                     std::chrono::steady_clock::now() - fCreated).count()));
    health->set("model", future.get());
    health->set("browsers", static_cast<Poco::UInt64>(fHub.size()));
    return toJson(health);
}

// Answers from the history's catalog on the calling thread, without a task for the block thread.
std::string DemoHost::historyText(const HistoryQuery& query) const {
    return historyAnswerJson(answerHistory(*fHistory.catalog(), query));
}

// The bridge is created in start(); until then a fixed text reports it as off.
std::string DemoHost::mqttStatusText() const {
    return fMqtt ? fMqtt->statusJson() : std::string("{\"enabled\":false,\"connected\":false}");
}

// An explicit save target wins over the file the model came from, so a model can be loaded from
// one file and saved to another.
std::string DemoHost::savePath() const {
    const std::string path = !fSettings.saveTo.empty() ? fSettings.saveTo : fSettings.modelFile;
    if (path.empty()) {
        throw std::runtime_error(
            "nothing to save to: this host runs the embedded demo model; start it with --save-to FILE or --model FILE");
    }
    return path;
}

std::string DemoHost::save() {
    // A script's save answers with the outcome, so it waits for the writer
    // (and joins any browser saves waiting for the same file).
    const std::string path = savePath();
    // Shared, so that the promise lives on in the callback that the writer holds.
    auto outcome = std::make_shared<std::promise<std::string>>();
    std::future<std::string> written = outcome->get_future();
    fDisk.save(path, writeModelFile(fModel->describe()), [outcome](const std::string& error) { outcome->set_value(error); });
    // Waits without a limit. Scripts run on the block thread, so the model stands still until the
    // file is written, and the writer's callback must not need that thread.
    const std::string error = written.get();
    if (!error.empty()) throw FileError(error);
    return path;
}

// Reads the source afresh, or the embedded text when there is no file. Reading and parsing finish
// before replaceModel(), so a broken file leaves the running model in place.
std::size_t DemoHost::reload() {
    const std::string source = modelSource();
    std::string text = fSettings.modelFile.empty() ? embeddedDemoModelText() : readWholeFile(fSettings.modelFile);
    ModelDescription description;
    try {
        description = parseModelFile(text);
    } catch (const ModelFileError& e) {
        throw ModelFileError(source + ": " + e.what());
    }
    return replaceModel(description, source);
}

std::size_t DemoHost::replaceModel(const ModelDescription& description, const std::string& source) {
    installModel(description, source);
    // The tick is set anew just when the model decides the rate and brings a different one. This
    // comes before announceModel(), because the hello carries fRate.
    if (fSettings.rate <= 0 && description.rate != fRate) {
        fRate = description.rate;
        fThread.setTick(periodOf(fRate), [this] { tick(); });
    }
    announceModel();
    std::size_t count = 0;
    // Entries without a block object are left out of the count.
    for (const auto& lb : fModel->blocks()) count += lb->block ? 1 : 0;
    return count;
}

void DemoHost::modelEdited() {
    // Dropped records of removed blocks; added blocks come whole in the hello.
    fDirty.clear();
    fConfigurationSent.clear();
    announceModel();
}

// Sends hello, state and alarms in the order connect() uses, so a browser handles a replaced model
// like a fresh connection.
void DemoHost::announceModel() {
    // Every browser redraws from the new hello: the blocks, their places
    // and the pages, as the host has them.
    OutboundEvent hello;
    hello.kind = OutboundEvent::Kind::ModelReplaced;
    hello.text = wire::encodeHello(*fModel, fRate);
    fEvents.emit(hello);
    OutboundEvent state;
    state.kind = OutboundEvent::Kind::ModelState;
    state.text = wire::encodeModelState(*fModel);
    fEvents.emit(state);
    OutboundEvent alarms;
    alarms.kind = OutboundEvent::Kind::Alarms;
    alarms.text = fAlarms.fullMessage();
    fEvents.emit(alarms);
}

}  // namespace vxdemo
