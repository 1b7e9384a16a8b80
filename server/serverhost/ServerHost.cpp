#include "ServerHost.hpp"

#include "AlarmFile.hpp"
#include "AlarmService.hpp"
#include "AtomicFile.hpp"
#include "BlockDocumentWriter.hpp"
#include "BlockThread.hpp"
#include "BrowserFanout.hpp"
#include "DataEdits.hpp"
#include "DiskWriter.hpp"
#include "EmbeddedFiles.hpp"
#include "EnumTypeRegistry.hpp"
#include "FiniteNumber.hpp"
#include "HistoryObserver.hpp"
#include "Historian.hpp"
#include "OpenHistorianStore.hpp"
#include "JsonText.hpp"
#include "KeptValues.hpp"
#include "Model.hpp"
#include "ModelEdits.hpp"
#include "ModelFile.hpp"
#include "ModbusSources.hpp"
#include "MqttBridge.hpp"
#include "PluginModule.hpp"
#include "TurnPipeline.hpp"
#include "ValueFile.hpp"
#include "WireProtocol.hpp"

#include "host/command_distributor.hpp"
#include "host/engine.hpp"
#include "host/message_service.hpp"
#include "host/ustring.hpp"
#include "host/web_block.hpp"
#include "host/zcos.hpp"

#include <cmath>
#include <cstdio>
#include <future>
#include <set>
#include <thread>

namespace vxdemo {

namespace {

using fl::i18n::to_utf16;
using fl::i18n::to_utf8;

constexpr std::size_t kTaskQueueCapacity = 4096;

/// The browser messages the audit trail records (alarm actions answer to
/// the alarm journal, in AlarmService; the page's report of the values it
/// shows is no one's write).
bool isJournaledWrite(const wire::ClientMessage& message) {
    if (std::holds_alternative<wire::AlarmMessage>(message)) return false;
    if (const auto* p = std::get_if<wire::ParamMessage>(&message)) return p->name != "cachedValues";
    return true;
}

void printNotes(const std::vector<std::string>& notes) {
    for (const std::string& n : notes) std::fprintf(stderr, "note: %s\n", n.c_str());
}

/// What operating the block is called in the audit trail: "switch",
/// "button" or (knobs, sliders and the rest) "tuning".
std::string writeKind(const LiveBlock& lb) {
    std::string type;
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
    Poco::JSON::Object::Ptr values = wire::modelState(model)->getObject(group);
    if (!values || !values->has(binding.target)) return {};
    return values->get(binding.target).toString();
}

std::chrono::nanoseconds periodOf(double rate) {
    return std::chrono::nanoseconds(static_cast<long long>(std::llround(1e9 / rate)));
}

}  // namespace

// The handlers of the browser messages, defined below.
template <>
void ServerHost::handle(Request& request, const wire::SaveMessage& message);
template <>
void ServerHost::handle(Request& request, const wire::AlarmMessage& message);
template <>
void ServerHost::handle(Request& request, const wire::AlarmDefinitionsMessage& message);
template <>
void ServerHost::handle(Request& request, const wire::EditMessage& message);
template <>
void ServerHost::handle(Request& request, const wire::ParamMessage& message);
template <>
void ServerHost::handle(Request& request, const wire::TuningMessage& message);

ServerHost::ServerHost(Settings settings)
    : fSettings(std::move(settings)),
      fThread(std::make_unique<BlockThread>(kTaskQueueCapacity)),
      fRegistrationContext(std::make_unique<VxBlockContext>()),
      fEnums(std::make_unique<EnumTypeRegistry>()),
      fDisk(std::make_unique<DiskWriter>(fSettings.stateDir)),
      fPipeline(std::make_unique<TurnPipeline>()),
      fDocuments(std::make_unique<BlockDocumentWriter>()),
      fAlarms(std::make_unique<AlarmService>(fSettings.alarmDatabase, fSettings.alarmDatabasePath,
                                             fSettings.alarmJournalLimits, fSettings.maxShelveSeconds)),
      fArchive(fSettings.historian.path.empty() ? nullptr
                                                : std::make_unique<Historian>(fSettings.historian)),
      fHistory(std::make_unique<HistoryObserver>(fSettings.history, fArchive.get())),
      fBrowsers(std::make_unique<BrowserFanout>()) {
    fRegistrationContext->modelName = "library";
}

ServerHost::~ServerHost() { stop(); }

Model& ServerHost::model() { return *fModel; }

std::string ServerHost::modelSource() const {
    return fSettings.modelFile.empty() ? std::string("embedded demo model") : fSettings.modelFile;
}

void ServerHost::start() {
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
    // A save killed half-way left its temporary file; left there, such
    // files fill a small state directory until no save fits.
    const std::string saveTarget = !fSettings.saveTo.empty() ? fSettings.saveTo : fSettings.modelFile;
    if (const std::size_t leftovers = removeSaveLeftovers(saveTarget, fSettings.stateDir)) {
        std::fprintf(stderr, "note: removed %zu temporary file(s) that interrupted saves of %s left\n", leftovers,
                     saveTarget.c_str());
    }
    const auto kept = takeKeptValues(text);
    fPlugin = std::make_unique<PluginModule>(fSettings.pluginPath);
    fRate = fSettings.rate > 0 ? fSettings.rate : description.rate;

    fMqtt = std::make_unique<MqttBridge>(fSettings.mqtt, [this] { return fThread->post([] {}); });
    // What came from the broker is part of the turn; the alarms' transitions
    // join its changes before any observer sees them.
    fModbus = std::make_unique<ModbusSources>([this] { return fThread->post([] {}); },
                                              [this](const ModbusSources::WriteOutcome& w) {
                                                  // The control that asked hears a refusal where it is.
                                                  fDeviceAskers.answered(w.name, w.ok, "not written: " + w.reason);
                                                  // A device's answer to a write, journaled like a browser's.
                                                  if (!fWriteObserver) return;
                                                  WriteRecord r;
                                                  r.action = "device write";
                                                  r.block = w.name;
                                                  r.newValue = valueText(w.requested, "");
                                                  r.ok = w.ok;
                                                  // A refusal's journal row keeps only the error: it names the device.
                                                  r.error = w.ok ? std::string() : "device " + w.device + ": not written: " + w.reason;
                                                  r.detail = "device " + w.device;
                                                  fWriteObserver(r);
                                              });
    fPipeline->addInput(*fMqtt);
    fPipeline->addInput(*fModbus);
    // What blocks sent about their documents this turn is stored once, by
    // the host, before the turn's changes go out.
    fPipeline->addInput(*fDocuments);
    fPipeline->addStage(*fAlarms);
    fPipeline->addObserver(*fHistory);
    fPipeline->addObserver(*fMqtt);
    fPipeline->addObserver(*fModbus);
    fPipeline->addObserver(*fBrowsers);
    if (fKeptValues) fPipeline->addObserver(*fKeptValues);
    fThread->setTick(periodOf(fRate), [this] { tick(); });
    fThread->setAfterTask([this] {
        // A task may have called into any block; a step only publishes.
        if (fModel && !fStepTurn) fModel->bindingsMayHaveChanged();
        fStepTurn = false;
        fPipeline->endTurn(fModel.get());
    });
    fThread->setErrorHandler([](const std::string& what) { std::fprintf(stderr, "block thread: %s\n", what.c_str()); });
    fThread->start();
    fStarted = true;
    fThread->call([&] {
        initialiseOnBlockThread(description, source);
        restoreKeptValues(kept);
    }).get();
    // The install's turn ends after its task (the history's catalogue, the
    // first stamps): serve only once it has.
    awaitTurnEnd(std::chrono::seconds(30));
}

std::map<std::string, std::pair<double, std::int64_t>> ServerHost::takeKeptValues(const std::string& modelText) {
    std::map<std::string, std::pair<double, std::int64_t>> restore;
    if (fSettings.keptValuesFile.empty()) return restore;
    ValueFile::Contents stored;
    try {
        fValueFile = std::make_unique<ValueFile>(fSettings.keptValuesFile);
        stored = fValueFile->load();
    } catch (const ValueFileError& e) {
        // The file's values stand, as without a state directory.
        fValueFile.reset();
        std::fprintf(stderr, "vx_hmi_server: %s; the model file's values stand\n", e.what());
        return restore;
    }
    fKeptValues = std::make_unique<KeptValues>(*fValueFile);
    // "Changed" is a change of the file's bytes: whatever an editor did to
    // it, its own values are then what the engineer meant.
    const std::string hash = modelFileHash(modelText);
    if (stored.modelHash == hash) {
        for (const auto& kv : stored.values) restore[kv.first] = {kv.second.value, kv.second.timeMs};
        return restore;
    }
    if (!stored.values.empty()) {
        fStartNotice = "The model file changed since the host last ran: its values were taken, not the " +
                       std::to_string(stored.values.size()) + " operating value(s) kept from before.";
        std::fprintf(stderr, "vx_hmi_server: %s\n", fStartNotice.c_str());
    }
    fValueFile->setModelHash(hash, true);
    return restore;
}

void ServerHost::restoreKeptValues(const std::map<std::string, std::pair<double, std::int64_t>>& values) {
    std::size_t restored = 0;
    for (const auto& kv : values) {
        // Stamped good, with the time it was written: it is what was last set.
        if (fModel->setValueFromSource(kv.first, kv.second.first, kv.second.second)) ++restored;
    }
    if (restored > 0) std::fprintf(stderr, "vx_hmi_server: %zu operating value(s) kept from before the restart\n", restored);
    if (!fStartNotice.empty()) fModel->setNotice({"model-file-changed", fStartNotice});
}

void ServerHost::noteSaved(const std::string& path, const std::string& hash) {
    if (!fValueFile || hash.empty() || path != fSettings.modelFile) return;
    fValueFile->setModelHash(hash, false);
}

void ServerHost::awaitTurnEnd(std::chrono::milliseconds timeout) {
    // A task's future is ready before the end of its turn; the next task
    // runs after that end.
    try {
        fThread->call([] {}).wait_for(timeout);
    } catch (const QueueFull&) {
        // A full queue or a stopped thread: the answer goes out as it is.
    }
}

void ServerHost::initialiseOnBlockThread(const ModelDescription& description, const std::string& source) {
    host::registerStandardEngineFunctions();
    fEnums->registerEngineFunction();
    std::vector<std::string> notes;
    fPlugin->registerAll(fRegistrationContext.get(), notes);
    printNotes(notes);
    host::setFrontEndSink([this](WebBlock* block, const std::string& name, const host::FrontEndValue& value) {
        if (!block) return;
        const double handle = block->getHandle();
        if (fThread->isBlockThread()) {
            // Only blocks of the running model reach the front end (not those
            // of a model being loaded, nor the library's prototypes).
            LiveBlock* lb = fModel ? fModel->findByHandle(handle) : nullptr;
            if (!lb) return;
            fModel->noteFrontEndMessage(*lb, name, value);
            fDocuments->note(*fModel, *lb, name, value);
            if (name == "Configuration") fPipeline->noteBlockChanged(handle);
        }
        FrontEndMessage m;
        m.kind = FrontEndMessage::Kind::Param;
        m.handle = handle;
        m.name = name;
        if (const ustring* text = std::get_if<ustring>(&value)) {
            m.text = to_utf8(*text);
        } else {
            m.isFlag = true;
            m.flag = std::get<bool>(value);
        }
        noteFrontEnd(m);
    });
    fSubscription = host::subscribeChannel(
        "", [this](const std::string& channel, const std::string& text, const std::string&, host::PublishPath) {
            // Skipped while nobody reads them: the copies cost more than the
            // publication itself.
            if (!fPipeline->wantsPublications()) return;
            if (fThread->isBlockThread()) {
                fPipeline->notePublication(channel, text);
                return;
            }
            FrontEndMessage m;
            m.kind = FrontEndMessage::Kind::Publication;
            m.channel = channel;
            m.key = publicationKey(text);
            m.text = text;
            noteFrontEnd(m);
        });
    installModel(description, source);
}

void ServerHost::installModel(const ModelDescription& description, const std::string& source) {
    std::vector<std::string> warnings;
    std::unique_ptr<Model> next;
    try {
        next = Model::build(
            description, [this](const std::string& kind) { return fPlugin->prototype(kind); }, warnings);
    } catch (const ModelFileError& e) {
        throw ModelFileError(source + ": " + e.what());
    }
    next->context().affordanceListener = [this](VXBlock* block) {
        if (block) fPipeline->noteBlockChanged(block->getHandle());
    };
    fAlarms->install(description);
    fEnums->setTypes(description.enumTypes);
    std::unique_ptr<Model> previous = std::move(fModel);
    fModel = std::move(next);
    fDocuments->forget();
    // Drags on the old model's blocks end with it.
    for (const DragTrail::Drag& d : fDrags.endAll()) reportDrag(d);
    fDeviceAskers.clear();
    // Every observer starts afresh with this model (browsers get its hello).
    fPipeline->noteModelEvent(ModelEvent::Kind::Installed, fSettings.rate > 0 ? fSettings.rate : description.rate);
    fModel->start(warnings);
    previous.reset();
    fMqtt->bind(description, warnings);
    fModbus->bind(description);
    printNotes(warnings);
}

void ServerHost::stop() {
    if (!fStarted) return;
    fStarted = false;
    fMqtt->stop();
    fModbus->stop();
    fBrowsers->hub().closeAll();
    // The blocks and the object system's packages go on the block thread;
    // the queue may be full for a moment, so retry.
    for (int attempt = 0; attempt < 200; ++attempt) {
        try {
            fThread
                ->call([this] {
                    host::setFrontEndSink(nullptr);
                    host::unsubscribeChannel(fSubscription);
                    fModel.reset();
                    zcos::COSPackage::resetAll();
                    fPlugin.reset();
                })
                .get();
            break;
        } catch (const QueueFull&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "shutdown: %s\n", e.what());
            break;
        }
    }
    fThread->stop();
    fDisk->flush();
    if (fValueFile) fValueFile->flush();
    fEnums->unregisterEngineFunction();
    cmddistributor::shutdown();
}

void ServerHost::noteFrontEnd(const FrontEndMessage& message) {
    if (fThread->isBlockThread()) {
        fPipeline->noteFrontEnd(message);
        return;
    }
    // The turn is the block thread's.
    fThread->post([this, message] { fPipeline->noteFrontEnd(message); });
}

void ServerHost::connect(const std::shared_ptr<ClientConnection>& connection) {
    bool queued = fThread->post([this, connection] {
        if (!connection->isOpen() || !fModel) return;
        fBrowsers->greet(connection, *fModel, fRate, fAlarms->engine());
    });
    if (!queued) {
        connection->send(wire::encodeError("the host is busy; try again"));
        connection->close(1013, "host busy");
    }
}

void ServerHost::disconnect(const std::shared_ptr<ClientConnection>& connection) {
    fBrowsers->hub().remove(connection);
    // Queued after the connection's last message: its drags end after it.
    // When the queue is full they end by their quiet time instead.
    const std::uint64_t id = connection->id();
    fThread->post([this, id] {
        for (const DragTrail::Drag& d : fDrags.endConnection(id)) reportDrag(d);
    });
}

void ServerHost::tick() {
    if (!fModel) return;
    fStepTurn = true;
    fModel->step(1.0 / fRate);
    fPipeline->noteStep();
    if (fDrags.empty()) return;
    for (const DragTrail::Drag& d : fDrags.endQuiet(DragTrail::Clock::now())) reportDrag(d);
}

void ServerHost::reportDrag(const DragTrail::Drag& drag) {
    if (!fWriteObserver) return;
    WriteRecord r;
    r.connection = drag.connection;
    r.action = drag.action;
    r.block = drag.block;
    r.oldValue = drag.firstOld;
    r.newValue = drag.lastNew;
    r.detail = dragDetail(drag, fDrags.quietTime());
    fWriteObserver(r);
}

void ServerHost::refuseWrite(Request& request, const std::string& action, const std::string& value,
                             const std::string& refusal) {
    WriteRecord& record = request.record;
    record.action = action;
    record.newValue = value;
    record.ok = false;
    record.refused = true;
    record.error = refusal;
    request.connection->send(wire::encodeError(refusal, request.id));
}

void ServerHost::receive(const std::shared_ptr<ClientConnection>& connection, const std::string& text) {
    wire::Decoded decoded = wire::decodeClientMessage(text);
    if (!decoded.message) {
        connection->send(wire::encodeError(decoded.error, decoded.id));
        return;
    }
    if (connection->pendingRequests.load() >= kMaxPendingPerClient) {
        connection->send(wire::encodeError("too many requests waiting for the host; message dropped", decoded.id));
        return;
    }
    ++connection->pendingRequests;
    wire::ClientMessage message = std::move(*decoded.message);
    Poco::Dynamic::Var id = decoded.id;
    bool queued = fThread->post([this, connection, message, id] {
        struct Done {
            ClientConnection& c;
            ~Done() { --c.pendingRequests; }
        } done{*connection};
        WriteRecord record;
        record.connection = connection->id();
        struct Report {
            const WriteObserver& observer;
            WriteRecord& record;
            ~Report() {
                if (observer && !record.action.empty()) observer(record);
            }
        } report{fWriteObserver, record};
        Request request{connection, id, record};
        // A write the journal cannot record is not made.
        if (fWriteGate && isJournaledWrite(message)) {
            const std::string refusal = fWriteGate();
            if (!refusal.empty()) {
                connection->send(wire::encodeError(refusal, id));
                return;
            }
        }
        std::visit([&](const auto& m) { handle(request, m); }, message);
    });
    if (!queued) {
        --connection->pendingRequests;
        connection->send(wire::encodeError("the host is busy (task queue full); message dropped", id));
    }
}

template <>
void ServerHost::handle(Request& request, const wire::SaveMessage&) {
    request.record.action = "save";
    // The snapshot here, its text and the disk on the writer's thread: the
    // simulation does not wait for them. The reply comes once the file is
    // written.
    try {
        const std::string path = savePath();
        request.record.newValue = path;
        // The trail records what the disk did, once it has: the record goes
        // with the write instead of at the end of this task.
        WriteRecord record = request.record;
        request.record.action.clear();
        auto hash = std::make_shared<std::string>();
        fDisk->save(path, saveSnapshot(hash),
                    [this, record, connection = request.connection, id = request.id, path, hash](const std::string& error) mutable {
                        if (error.empty()) noteSaved(path, *hash);
                        if (fWriteObserver) {
                            record.ok = error.empty();
                            record.error = error;
                            fWriteObserver(record);
                        }
                        connection->send(error.empty() ? wire::encodeSaved(path, id)
                                                       : wire::encodeError("save failed: " + error, id));
                    });
    } catch (const std::exception& e) {
        request.record.ok = false;
        request.record.error = e.what();
        request.connection->send(wire::encodeError(std::string("save failed: ") + e.what(), request.id));
    }
}

template <>
void ServerHost::handle(Request& request, const wire::AlarmMessage& alarm) {
    const std::string user = fCallerName ? fCallerName(request.connection->id()) : std::string();
    try {
        // A shelve from a browser says why: the journal and the list show it.
        fAlarms->apply({alarm.action, alarm.names, alarm.seconds, alarm.reason, true}, user.empty() ? "browser" : user);
    } catch (const std::exception& e) {
        request.connection->send(wire::encodeError(std::string("alarm: ") + e.what(), request.id));
    }
}

template <>
void ServerHost::handle(Request& request, const wire::AlarmDefinitionsMessage& defs) {
    replaceAlarmDefinitions(request.connection, defs.alarms, request.id);
}

template <>
void ServerHost::handle(Request& request, const wire::EditMessage& edit) {
    WriteRecord& record = request.record;
    record.action = "build";
    record.newValue = edit.command + " " + edit.args.substr(0, 512);
    try {
        std::vector<Poco::Dynamic::Var> args;
        Poco::JSON::Array::Ptr a = parseJson(edit.args, wire::kMaxDepth, true).extract<Poco::JSON::Array::Ptr>();
        for (std::size_t i = 0; i < a->size(); ++i) args.push_back(a->get(static_cast<unsigned>(i)));
        if (!args.empty() && args[0].isString()) record.block = args[0].extract<std::string>();
        if (edit.command == kUndoImport) {
            if (!args.empty()) throw EditError("usage: undo_import");
            // The new hello goes to every browser, as after the import.
            const std::size_t blocks = undoImport();
            request.connection->send(wire::encodeEdited(edit.command, static_cast<double>(blocks), request.id));
            return;
        }
        if (isDataEditCommand(edit.command)) {
            applyDataEdit(edit.command, args);
            request.connection->send(wire::encodeEdited(edit.command, Poco::Dynamic::Var(), request.id));
            return;
        }
        Poco::Dynamic::Var result = runEdit(*fModel, edit.command, args);
        request.connection->send(wire::encodeEdited(edit.command, result, request.id));
        modelEdited();
    } catch (const DataEditError& e) {
        record.ok = false;
        record.error = e.what();
        request.connection->send(
            wire::encodeFieldError(edit.command + " refused: " + e.what(), e.field(), e.text(), request.id));
    } catch (const std::exception& e) {
        record.ok = false;
        record.error = e.what();
        // set_layouts answers a drag: its refusal is already a sentence for the user.
        const std::string text = edit.command == "set_layouts" ? std::string(e.what()) : edit.command + " refused: " + e.what();
        request.connection->send(wire::encodeError(text, request.id));
    }
}

LiveBlock* ServerHost::blockFor(Request& request, double handle) {
    LiveBlock* lb = fModel ? fModel->findByHandle(handle) : nullptr;
    if (!lb) {
        request.connection->send(wire::encodeError("unknown block handle " + formatNumber(handle), request.id));
        return nullptr;
    }
    request.record.block = lb->def.name;
    return lb;
}

void ServerHost::applyToBlock(Request& request, LiveBlock& lb, const std::string& what,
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

template <>
void ServerHost::handle(Request& request, const wire::ParamMessage& m) {
    LiveBlock* lb = blockFor(request, m.handle);
    if (!lb) return;
    if (m.name == "SelectedStateIndex") {
        const std::string refusal = fModel->writeBounds().stateIndexRefusal(*lb, m.value);
        if (!refusal.empty()) {
            refuseWrite(request, "switch", m.value.substr(0, 64), refusal);
            return;
        }
    }
    // The page's own report of the values it shows is no one's write.
    if (fWriteObserver && m.name != "cachedValues") {
        WriteRecord& record = request.record;
        record.action = m.name == "SelectedStateIndex" ? "switch" : "edit";
        record.oldValue = replayedText(*lb, m.name);
        record.newValue = m.name == "SelectedStateIndex" ? m.value : m.name + "=" + m.value;
    }
    applyToBlock(request, *lb, "named value \"" + m.name + "\"",
                 [&] { lb->block->paramUpdated(m.name, to_utf16(m.value)); });
    fBrowsers->blockTouched(m.handle);
}

template <>
void ServerHost::handle(Request& request, const wire::TuningMessage& m) {
    LiveBlock* lb = blockFor(request, m.handle);
    if (!lb) return;
    const bool released = m.event == "ValueChanged";
    const std::uint64_t connection = request.connection->id();
    double number = 0;
    parseFiniteNumber(m.value, number);  // the wire lets finite numbers only through
    const std::string refusal = fModel->writeBounds().tuningRefusal(*lb, number);
    if (!refusal.empty()) {
        // Nothing reaches the block. A drag let go out of bounds ends on
        // the last value it applied.
        if (released) {
            if (std::optional<DragTrail::Drag> d = fDrags.release(connection, m.handle)) reportDrag(*d);
        }
        refuseWrite(request, writeKind(*lb), m.value.substr(0, 64), refusal);
        return;
    }
    // The value this write replaces, read before it is applied: for a
    // "ValueChanged" and for the first "ValueChanging" of a drag.
    std::string before;
    const bool journaled = static_cast<bool>(fWriteObserver);
    if (journaled && (released || !fDrags.isOpen(connection, m.handle))) {
        before = boundValueText(*fModel, *lb);
        if (before.empty()) before = replayedText(*lb, "Value");
    }
    applyToBlock(request, *lb, "tuning event \"" + m.event + "\" with \"" + m.value.substr(0, 64) + "\"",
                 [&] { lb->block->handleTuningUpdate(m.event, to_utf16(m.value)); });
    fBrowsers->blockTouched(m.handle);
    if (request.record.ok) {
        const BindingDefinition bound = lb->binding();
        if (bound.kind == bindings::kParameter || bound.kind == bindings::kVariable) {
            fDeviceAskers.noteChange(bound.target, request.connection, request.id);
        }
    }
    if (!journaled) return;
    WriteRecord& record = request.record;
    const std::string kind = writeKind(*lb);
    if (!record.ok) {
        // The block's failure is journaled; a drag let go here ends on the
        // last value it applied.
        record.action = kind;
        record.newValue = m.value.substr(0, 64);
        if (released) {
            if (std::optional<DragTrail::Drag> d = fDrags.release(connection, m.handle)) reportDrag(*d);
        }
        return;
    }
    if (!released) {
        // One entry per drag, written when it ends.
        fDrags.changing(connection, m.handle, lb->def.name, kind, before, m.value, DragTrail::Clock::now());
        return;
    }
    record.action = kind;
    record.newValue = m.value;
    record.oldValue = before;
    if (std::optional<DragTrail::Drag> d = fDrags.release(connection, m.handle)) {
        record.oldValue = d->firstOld;
        record.detail = dragDetail(*d, fDrags.quietTime());
    }
}

std::string ServerHost::runScriptAndWait(const ScriptRequest& request, ScriptOrigin origin,
                                       std::chrono::milliseconds timeout, bool& ok) {
    ScriptResult failed;
    failed.ok = false;
    try {
        auto future = fThread->call([this, request, origin] {
            // A script may change any block (set_param, the object system's
            // methods), except the commands that only read or save.
            static const std::set<std::string> leaveBlocks = {"get_param", "blocks",       "trends",       "items",
                                                              "model",     "save",         "help",
                                                              "ack_alarm", "shelve_alarm", "unshelve_alarm"};
            if (!leaveBlocks.count(request.call)) fBrowsers->blocksTouched();
            return runScript(request, *this, origin);
        });
        if (future.wait_for(timeout) != std::future_status::ready) {
            failed.error = "the block thread did not answer in time";
        } else {
            ScriptResult r = future.get();
            const auto deadline = std::chrono::steady_clock::now() + timeout;
            const std::vector<std::shared_future<std::string>> pending = std::move(r.pending);
            for (const std::shared_future<std::string>& work : pending) {
                std::string error = work.wait_until(deadline) == std::future_status::ready
                                        ? work.get()
                                        : std::string("the model file was not written in time");
                if (error.empty()) continue;
                r = ScriptResult();
                r.ok = false;
                r.error = std::move(error);
                break;
            }
            ok = r.ok;
            awaitTurnEnd(timeout);  // what the script changed is out (history, browsers) when it answers
            return scriptResultText(r);
        }
    } catch (const std::exception& e) {
        failed.error = e.what();
    }
    ok = false;
    return scriptResultText(failed);
}

std::string ServerHost::modelStateText(std::chrono::milliseconds timeout) {
    auto future = fThread->call([this] { return fModel ? wire::encodeModelState(*fModel) : std::string("{}"); });
    if (future.wait_for(timeout) != std::future_status::ready) throw QueueFull("the block thread did not answer in time");
    return future.get();
}

void ServerHost::replaceAlarmDefinitions(const std::shared_ptr<ClientConnection>& connection, const std::string& text,
                                       const Poco::Dynamic::Var& id) {
    if (!fModel) return;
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
        fAlarms->install(next);
    } catch (const std::exception& e) {
        connection->send(wire::encodeError(std::string("alarm definitions refused: ") + e.what(), id));
        return;
    }
    fModel->setAlarms(next.alarms);
    if (fWriteObserver) {
        WriteRecord r;
        r.connection = connection->id();
        r.action = "edit";
        r.block = "(alarms)";
        r.newValue = text.substr(0, 65536);
        fWriteObserver(r);
    }
    fPipeline->noteModelEvent(ModelEvent::Kind::AlarmsReplaced, fRate);
}

std::string ServerHost::alarmsText(std::chrono::milliseconds timeout) {
    auto future = fThread->call([this] { return fAlarms->statesText(); });
    if (future.wait_for(timeout) != std::future_status::ready) throw QueueFull("the block thread did not answer in time");
    return future.get();
}

std::string ServerHost::modelFileText(std::chrono::milliseconds timeout, std::string* modelName) {
    // The snapshot on the block thread, its text (tens of milliseconds for
    // a large model) here, as a save's is made on the disk writer.
    auto future = fThread->call([this] {
        return fModel ? std::make_shared<const ModelDescription>(fModel->describe()) : nullptr;
    });
    if (future.wait_for(timeout) != std::future_status::ready) throw QueueFull("the block thread did not answer in time");
    const std::shared_ptr<const ModelDescription> snapshot = future.get();
    if (modelName) *modelName = snapshot ? snapshot->name : std::string();
    return snapshot ? writeModelFile(*snapshot) : std::string();
}

std::size_t ServerHost::importModel(const std::string& text, std::chrono::milliseconds timeout) {
    // Read here, off the block thread: a refused file costs the model nothing.
    const ModelDescription description = parseModelFile(text);
    auto future = fThread->call([this, description] {
        auto before = fModel ? std::make_shared<const ModelDescription>(fModel->describe()) : nullptr;
        const std::size_t blocks = replaceModel(description, "imported model file");
        fReplaced = std::move(before);  // kept only once the import has taken
        // Until it is saved, the imported model belongs to no file: the
        // next start takes the model file's values.
        if (fValueFile) fValueFile->setModelHash(std::string(), true);
        return blocks;
    });
    if (future.wait_for(timeout) != std::future_status::ready) throw QueueFull("the block thread did not answer in time");
    const std::size_t blocks = future.get();
    awaitTurnEnd(timeout);  // the new model's history and hello are out when the import answers
    return blocks;
}

std::string ServerHost::healthText(std::chrono::milliseconds timeout) {
    // Asking the block thread also tells a monitor whether it still runs.
    auto future = fThread->call([this] { return fModel ? fModel->name() : std::string(); });
    if (future.wait_for(timeout) != std::future_status::ready) throw QueueFull("the block thread did not answer in time");
    Poco::JSON::Object::Ptr health = new Poco::JSON::Object;
    Poco::JSON::Object::Ptr history = new Poco::JSON::Object;
    bool degraded = false;
    if (fArchive) {
        const ArchiveStatus a = fArchive->status();
        // Still opening is no fault: only a database that cannot be written is.
        degraded = !a.writing && a.state != "starting";
        history->set("database", historianLocation(fSettings.historian.path));
        history->set("state", a.state);
        history->set("writing", a.writing);
        if (!a.problem.empty()) history->set("problem", a.problem);
        history->set("pendingSamples", static_cast<Poco::UInt64>(a.pending));
        history->set("droppedSamples", static_cast<Poco::UInt64>(a.dropped));
    } else {
        history->set("state", "memory");
        history->set("writing", false);
    }
    // Live values keep coming while the history is not written: the host
    // is up, but a monitor should know its trends have a gap.
    health->set("status", degraded ? "degraded" : "ok");
    health->set("history", history);
    health->set("uptimeSeconds", static_cast<Poco::Int64>(std::chrono::duration_cast<std::chrono::seconds>(
                                     std::chrono::steady_clock::now() - fCreated).count()));
    health->set("model", future.get());
    health->set("browsers", static_cast<Poco::UInt64>(fBrowsers->hub().size()));
    // Read off their queues: a journal that waits for its disk never holds this answer up.
    // One rule with the history: a journal that is not recording is a fault a monitor sees
    // in `status`; one catching up (`behind`) is not.
    Poco::JSON::Object::Ptr journals = parseJson(journalStatesText(), 4, true).extract<Poco::JSON::Object::Ptr>();
    for (const auto& [name, state] : *journals) {
        (void)name;
        const auto one = state.extract<Poco::JSON::Object::Ptr>();
        if (one && one->optValue<std::string>("state", "ok") == "failing") degraded = true;
    }
    health->set("status", degraded ? "degraded" : "ok");
    health->set("journals", journals);
    return toJson(health);
}

std::string ServerHost::historyText(const HistoryQuery& query) const { return fHistory->answerText(query); }

std::string ServerHost::historyCsv(const HistoryQuery& query) const { return fHistory->answerCsv(query); }

JournalAnswer ServerHost::alarmJournalAnswer(const std::vector<std::pair<std::string, std::string>>& parameters) {
    return fAlarms->journalAnswer(parameters);
}

std::string ServerHost::journalStatesText() const {
    Poco::JSON::Object::Ptr o = new Poco::JSON::Object(Poco::JSON_PRESERVE_KEY_ORDER);
    if (fAuditStatus) {
        if (const std::optional<JournalStatus> s = fAuditStatus()) o->set("audit", journalStatusObject(*s));
    }
    if (const std::optional<JournalStatus> s = fAlarms->journalStatus()) o->set("alarms", journalStatusObject(*s));
    return toJson(Poco::Dynamic::Var(o));
}

std::size_t ServerHost::applyAlarmAction(const AlarmAction& action, const std::string& user) {
    return fAlarms->apply(action, user);
}

std::string ServerHost::mqttStatusText() const {
    return fMqtt ? fMqtt->statusJson() : std::string("{\"enabled\":false,\"connected\":false}");
}

std::string ServerHost::sourcesText() const {
    // Every source the host has, in a fixed order: the broker, then the devices.
    const ValueSource* const sources[] = {fMqtt.get(), fModbus.get()};
    std::string out;
    for (const ValueSource* source : sources) {
        if (!source) continue;
        for (const std::string& one : source->sourceStatus()) out += (out.empty() ? "" : ",") + one;
    }
    return "{\"sources\":[" + out + "]}";
}

std::string ServerHost::savePath() const {
    const std::string path = !fSettings.saveTo.empty() ? fSettings.saveTo : fSettings.modelFile;
    if (path.empty()) {
        throw std::runtime_error(
            "nothing to save to: this host runs the embedded demo model; start it with --save-to FILE or --model FILE");
    }
    return path;
}

std::function<std::string()> ServerHost::saveSnapshot(std::shared_ptr<std::string> hash) const {
    auto snapshot = std::make_shared<const ModelDescription>(fModel->describe());
    return [snapshot, hash] {
        std::string text = writeModelFile(*snapshot);
        if (hash) *hash = modelFileHash(text);
        return text;
    };
}

SaveTicket ServerHost::save() {
    // A script's save answers with the outcome: the writer tells it (and
    // any browser saves waiting for the same file) once the file is on
    // disk, and runScriptAndWait() waits for that off the block thread.
    SaveTicket ticket;
    ticket.path = savePath();
    auto outcome = std::make_shared<std::promise<std::string>>();
    ticket.written = outcome->get_future().share();
    auto hash = std::make_shared<std::string>();
    fDisk->save(ticket.path, saveSnapshot(hash), [this, outcome, hash, path = ticket.path](const std::string& error) {
        if (error.empty()) noteSaved(path, *hash);
        outcome->set_value(error);
    });
    return ticket;
}

std::size_t ServerHost::reload() {
    const std::string source = modelSource();
    std::string text = fSettings.modelFile.empty() ? embeddedDemoModelText() : readWholeFile(fSettings.modelFile);
    ModelDescription description;
    try {
        description = parseModelFile(text);
    } catch (const ModelFileError& e) {
        throw ModelFileError(source + ": " + e.what());
    }
    const std::size_t blocks = replaceModel(description, source);
    // The file's values now stand, and the kept ones are the file's.
    if (fValueFile) fValueFile->setModelHash(modelFileHash(text), true);
    return blocks;
}

std::size_t ServerHost::replaceModel(const ModelDescription& description, const std::string& source) {
    installModel(description, source);
    if (fSettings.rate <= 0 && description.rate != fRate) {
        fRate = description.rate;
        fThread->setTick(periodOf(fRate), [this] { tick(); });
    }
    std::size_t count = 0;
    for (const auto& lb : fModel->blocks()) count += lb->block ? 1 : 0;
    return count;
}

std::size_t ServerHost::undoImport() {
    if (!fReplaced) throw std::runtime_error("no import has replaced the dashboard since the host started; there is nothing to undo");
    const std::shared_ptr<const ModelDescription> back = fReplaced;
    auto now = fModel ? std::make_shared<const ModelDescription>(fModel->describe()) : nullptr;
    const std::size_t blocks = replaceModel(*back, "the dashboard before the import");
    fReplaced = std::move(now);
    return blocks;
}

void ServerHost::applyDataEdit(const std::string& command, const std::vector<Poco::Dynamic::Var>& args) {
    const ModelDescription next = runDataEdit(fModel->describe(), command, args);
    if (isAlarmDefinitionEdit(command)) {
        // As an alarmDefinitions message does: the running engine takes the
        // new list; the alarms that stay keep nothing of their state either way.
        fAlarms->install(next);
        fModel->setAlarms(next.alarms);
        fPipeline->noteModelEvent(ModelEvent::Kind::AlarmsReplaced, fRate);
        return;
    }
    // Signals and sources are made with the model: it is installed again from
    // the edited description (current values kept, as a save and a start
    // would), and every browser gets the new hello.
    replaceModel(next, "the edited model");
}

void ServerHost::modelEdited() {
    // Records of removed blocks are dropped; added blocks come whole in the
    // new hello.
    fPipeline->noteModelEvent(ModelEvent::Kind::Edited, fRate);
}

}  // namespace vxdemo
