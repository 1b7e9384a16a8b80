/*
 * Builds a dashboard model from its description, runs it, and turns it back into a description for
 * saving. build clones each block from its prototype and applies stored values, configuration and
 * parameters; start then ends loading, settles bindings and installs the workspace listener. From
 * then on values travel two ways: signals go from the simulation straight to bound blocks in step
 * or setExternalSignal, while parameter and variable writes are noted in fPending by the listener
 * and reach the blocks in flushSourceUpdates. Stamps of parameters and variables lie in
 * fValueStamps, those of signals in the simulation.
 */
#include "Model.hpp"

#include "JsonText.hpp"
#include "ModelFile.hpp"
#include "TrendPanel.hpp"

#include "host/block_info.hpp"
#include "host/prm_desc.hpp"
#include "host/prm_desc_list.hpp"
#include "host/ustring.hpp"

#include <Poco/JSON/Array.h>

#include <atomic>
#include <cstdio>
#include <cmath>
#include <exception>

namespace vxdemo {

namespace {

using fl::i18n::to_utf16;
using fl::i18n::to_utf8;
using Poco::JSON::Array;
using Poco::JSON::Object;

[[noreturn]] void fail(const std::string& where, const std::string& what) { throw ModelFileError(where + ": " + what); }

/// Parameters that saving leaves out: the document is saved on its own,
/// Value follows the model, and the other two are fixed by the kind.
bool notSaved(const std::string& name) {
    return name == "Configuration" || name == "Value" || name == "BindingVariant" || name == "CustomType";
}

std::string diagnosticText(const vxsvDiagnostic& d) {
    std::string text = to_utf8(d->message());
    return text.empty() ? d->messageID().fullId() : text;
}

// Pre-incremented, so the first model gets handle 1; atomic, so models made on different threads
// still get distinct handles.
std::atomic<int> gModelSerial{0};

// The simulation, fValueNames and fValueStamps share this order; step hands the stamps over as a
// bare array, so a change here must reach all of them alike.
std::vector<std::string> valueNamesOf(const ModelDescription& d) {
    std::vector<std::string> names;
    for (const auto& p : d.parameters) names.push_back(p.first);
    for (const auto& v : d.variables) names.push_back(v.first);
    return names;
}

}  // namespace

Model::Model(const ModelDescription& description)
    : fDescription(description), fSimulation(description.signals, valueNamesOf(description)) {
    fContext.modelName = description.name;
    fContext.modelHandle = ++gModelSerial;
    fContext.workspace = &fWorkspace;
    fContext.modelLoading = true;
    for (const auto& p : description.parameters) fWorkspace.setParameter(p.first, p.second);
    for (const auto& v : description.variables) fWorkspace.setVariable(v.first, v.second);
    // The file's values are known from the moment the model is made.
    fValueNames = valueNamesOf(description);
    fValueStamps.assign(fValueNames.size(), Stamp{Quality::Good, wallClockMs(), {}});
    // emplace keeps the first position of a duplicate name: with a parameter and a variable both
    // called "a", the index finds the parameter, as modelValue does.
    for (std::size_t i = 0; i < fValueNames.size(); ++i) fValueIndex.emplace(fValueNames[i], i);
    // ... except those a device holds: they wait for its first reading.
    for (const auto& m : description.modbusValues) {
        auto it = fValueIndex.find(m.first);
        if (it != fValueIndex.end()) fValueStamps[it->second] = Stamp{};
    }
}

Model::~Model() {
    // The listener captures this and writes fPending, so it goes first; the blocks go next, while
    // the context and workspace they were given still exist.
    fWorkspace.setChangeListener(nullptr);
    fBlocks.clear();
}

std::unique_ptr<Model> Model::build(const ModelDescription& description, const PrototypeLookup& prototypes,
                                    std::vector<std::string>& warnings) {
    std::unique_ptr<Model> model(new Model(description));
    model->fPrototypes = prototypes;
    // makeBlock puts a block without a page on pages.front(), so at least one page has to exist
    // before the loop.
    if (model->fDescription.pages.empty()) model->fDescription.pages.push_back("Main");
    for (std::size_t i = 0; i < description.blocks.size(); ++i) {
        model->fBlocks.push_back(model->makeBlock(description.blocks[i], "blocks[" + std::to_string(i) + "]", warnings));
    }
    return model;
}

// Clones the prototype, then applies the definition in layers, each on top of the one before:
// context and binding, raw stored values, the configuration document, and last the named
// parameters. A kind without a prototype gives a LiveBlock with a null block and a warning; a
// value that cannot be applied throws and takes the new block with it.
std::unique_ptr<LiveBlock> Model::makeBlock(const BlockDefinition& def, const std::string& where,
                                            std::vector<std::string>& warnings) {
    auto live = std::make_unique<LiveBlock>();
    live->def = def;
    if (live->def.layout.page.empty()) live->def.layout.page = fDescription.pages.front();
    live->prototype = fPrototypes ? fPrototypes(def.kind) : nullptr;
    if (!live->prototype) {
        warnings.push_back(where + " ('" + def.name + "'): the plug-in does not offer " + def.kind +
                           "; the block is kept in the model file but not shown");
        return live;
    }
    VXBlock* made = live->prototype->cloneBlock();
    auto* block = dynamic_cast<vx_hmi::DashboardBlock*>(made);
    if (!block) {
        delete made;
        fail(where + ".kind", "the plug-in could not make a " + def.kind);
    }
    live->block.reset(block);
    block->setContext(&fContext);
    block->setBinding({bindingKindOf(def.binding.kind), def.binding.target});
    // From here on the block's binding is the one kept.
    live->def.binding = BindingDefinition();

    std::string step;  // what is being applied, for the error message
    try {
        std::vector<const VXPrmDesc*> restored;
        for (const auto& sv : def.storedValues) {
            step = where + ".storedValues." + sv.first;
            const VXPrmDesc* desc = block->findPrmDesc(sv.first);
            if (!desc) fail(step, "a " + def.kind + " has no parameter '" + sv.first + "'");
            // Written by ID, without setParamByName; the changes are announced in a second loop,
            // once the whole set is in place, so a handler does not meet a half-restored block.
            block->setGrParamValue(desc->getID(), to_utf16(sv.second));
            restored.push_back(desc);
        }
        // Loading parameters in bulk: the host's side of each change runs
        // (colours, orientation), the block's reactions to it do not.
        block->setSuppressingParamNotifications(true);
        for (const VXPrmDesc* desc : restored) {
            step = where + ".storedValues." + desc->getName();
            block->handleParamChange(desc);
        }
        if (hasDocument(def.kind)) {
            step = where + ".configuration";
            const std::vector<std::string>& types = customTypes(def.kind);
            // The file's own text comes first, then the starting document of the kind's first
            // custom type; a kind without custom types leaves the text empty, which the next check
            // refuses.
            const std::string text = def.hasConfiguration ? def.configuration
                                     : types.empty()      ? std::string()
                                                          : startingDocument(def.kind, types.front());
            if (text.empty()) fail(step, "missing, and the host has no starting document for a " + def.kind);
            if (vxsvDiagnostic d = block->setParamByName("Configuration", to_utf16(text))) {
                fail(step, diagnosticText(d));
            }
        }
        for (const auto& p : def.parameters) {
            step = where + ".parameters." + p.first;
            if (!block->findPrmDesc(p.first)) fail(step, "a " + def.kind + " has no parameter '" + p.first + "'");
            if (vxsvDiagnostic d = block->setParamByName(p.first, to_utf16(p.second))) fail(step, diagnosticText(d));
        }
        // Reached only on success; after a throw the block is destroyed along with live, so its
        // suppressed state does not matter.
        block->setSuppressingParamNotifications(false);
    } catch (const ModelFileError&) {
        // This error already carries its place; passing it on as it is keeps the handler below
        // from prefixing the place twice.
        throw;
    } catch (const std::exception& e) {
        fail(step, e.what());
    }
    if (hasDocument(def.kind)) {
        try {
            // Called only to see whether it throws: the result is dropped, and a failure costs a
            // warning, not the block.
            block->getCustomBlockType();
        } catch (const std::exception& e) {
            warnings.push_back(where + ".configuration ('" + def.name + "'): the block cannot tell its custom type: " +
                               e.what());
        }
    }
    return live;
}

LiveBlock& Model::addBlock(const BlockDefinition& def) {
    std::vector<std::string> warnings;
    std::unique_ptr<LiveBlock> live = makeBlock(def, "block", warnings);
    if (!live->block) fail("block.kind", "the loaded plug-in does not offer " + def.kind);
    startBlock(*live, warnings);
    for (const std::string& w : warnings) std::fprintf(stderr, "note: %s\n", w.c_str());
    // Appended after the steps that can fail, so a failed add leaves fBlocks as it was. The
    // returned reference stays good as the vector grows, since the vector holds pointers.
    fBlocks.push_back(std::move(live));
    return *fBlocks.back();
}

void Model::removeBlock(const LiveBlock& block) {
    for (auto it = fBlocks.begin(); it != fBlocks.end(); ++it) {
        // Matched by address, so the argument must be the very object held in fBlocks; it dangles
        // once erase has run.
        if (it->get() == &block) {
            // The handle can be read only while the block lives, so its bounds are dropped before
            // the erase.
            if (block.block) fWriteBounds.forget(block.block->getHandle());
            // Deleting the block releases its handle.
            fBlocks.erase(it);
            return;
        }
    }
}

double Model::modelValue(const std::string& name) const {
    return fWorkspace.hasParameter(name) ? fWorkspace.parameter(name) : fWorkspace.variable(name);
}

void Model::startBlock(LiveBlock& lb, std::vector<std::string>& warnings) {
    if (!lb.block) return;
    const auto& binding = lb.block->getBinding();
    // The Value text goes in before the rules run, so they work on a block that holds the current
    // workspace value. Signal-bound blocks get theirs from step instead.
    if (binding.kind == vx_hmi::BindingKind::Parameter || binding.kind == vx_hmi::BindingKind::Variable) {
        lb.block->setGrParamValue(lb.block->dashboardPrmId("Value"), formatNumber(modelValue(binding.target)));
    }
    try {
        lb.block->applyRebindingRulesInternal();
        lb.block->updateBlockAffordance();
    } catch (const std::exception& e) {
        warnings.push_back("block '" + lb.def.name + "': re-evaluating its binding failed: " + e.what());
    }
}

void Model::start(std::vector<std::string>& warnings) {
    // Cleared before the blocks start, so their rules already run in a context that is no longer
    // loading.
    fContext.modelLoading = false;
    for (auto& lb : fBlocks) startBlock(*lb, warnings);
    // Installed last, so writes made while the blocks start leave no entry in fPending.
    fWorkspace.setChangeListener([this](bool isVariable, const std::string& name, double) {
        const std::int64_t now = fClock();
        MutexLock lock(fPendingMutex);
        // A repeated write replaces the entry: writes at 1000 and 1040 ms leave one with 1040. It
        // also clears stamped, so an operator's write that follows a source's delivery gets its
        // own stamp in the flush.
        fPending[{isVariable, name}] = PendingWrite{now, false};
    });
}

void Model::step(double dt) {
    // Parameters and variables are read live from the workspace, so a write counts here even
    // before flushSourceUpdates has stamped it.
    fSimulation.step(
        dt, [this](const std::string& name) { return modelValue(name); }, fClock(), fValueStamps.data());
    for (auto& lb : fBlocks) {
        // isBoundTo is false for a null block, so the dereference below cannot meet one.
        if (!lb->isBoundTo(vx_hmi::BindingKind::Signal)) continue;
        try {
            lb->block->publishValue(fSimulation.value(lb->block->getBinding().target));
        } catch (const std::exception& e) {
            // Once per block: a failing block would otherwise flood the log.
            if (!lb->reportedStepFailure) {
                lb->reportedStepFailure = true;
                std::fprintf(stderr, "block '%s': publishValue failed: %s\n", lb->def.name.c_str(), e.what());
            }
        }
    }
}

bool Model::setExternalSignal(const std::string& name, double value, std::int64_t timeMs) {
    if (!fSimulation.set(name, value, timeMs)) return false;
    for (auto& lb : fBlocks) {
        if (!lb->isBoundTo(vx_hmi::BindingKind::Signal, &name)) continue;
        try {
            lb->block->publishValue(value);
        } catch (const std::exception& e) {
            // Shares the flag with step, so a block reported there stays silent here.
            if (!lb->reportedStepFailure) {
                lb->reportedStepFailure = true;
                std::fprintf(stderr, "block '%s': publishValue failed: %s\n", lb->def.name.c_str(), e.what());
            }
        }
    }
    return true;
}

bool Model::setValueFromSource(const std::string& name, double value, std::int64_t timeMs) {
    const bool isVariable = !fWorkspace.hasParameter(name);
    if (isVariable && !fWorkspace.hasVariable(name)) return false;
    if (isVariable) {
        fWorkspace.setVariable(name, value);
    } else {
        fWorkspace.setParameter(name, value);
    }
    // The value is as old as its delivery, not as the write the listener
    // noted; the stamp set here stands (a lost broker may change it before
    // the flush).
    {
        // Locked only after the workspace write, because the listener takes the same mutex.
        // Example: a value delivered at 5000 and written at 5200 is noted as 5200; with stamped
        // set, the flush leaves the 5000 stored below alone. Before start() there is no listener
        // and so possibly no entry.
        MutexLock lock(fPendingMutex);
        auto it = fPending.find({isVariable, name});
        if (it != fPending.end()) it->second.stamped = true;
    }
    const long i = valueIndexOf(name);
    if (i >= 0) fValueStamps[static_cast<std::size_t>(i)] = Stamp{Quality::Good, timeMs, {}};
    return true;
}

bool Model::setSourceStamp(const std::string& name, const Stamp& stamp) {
    // Values are looked up before signals, as in stampOf, so markSourceLost reads and rewrites the
    // same stamp.
    const long v = valueIndexOf(name);
    if (v >= 0) {
        fValueStamps[static_cast<std::size_t>(v)] = stamp;
        return true;
    }
    const long s = fSimulation.indexOf(name);
    if (s < 0) return false;
    fSimulation.setStampAt(static_cast<std::size_t>(s), stamp);
    return true;
}

void Model::markSourceLost(const std::string& name, const std::string& reason) {
    Stamp stamp = stampOf(name);
    // A name the model lacks also reads as waiting and ends here, so setSourceStamp finds its
    // target below.
    if (stamp.quality == Quality::Waiting) return;
    stamp.quality = Quality::Stale;
    stamp.reason = reason;
    setSourceStamp(name, stamp);
}

std::vector<std::string> Model::staleSignals() const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < fDescription.signals.size(); ++i) {
        const SignalDefinition& s = fDescription.signals[i];
        if (s.staleAfter <= 0) continue;
        // No message yet: the initial value is no reading of anything.
        const Quality q = fSimulation.stampAt(i).quality;
        if (q == Quality::Stale || q == Quality::Waiting) out.push_back(s.name);
    }
    return out;
}

long Model::valueIndexOf(const std::string& name) const {
    auto it = fValueIndex.find(name);
    // Callers test for -1 before casting to an unsigned index, where it would become a huge
    // position.
    return it == fValueIndex.end() ? -1 : static_cast<long>(it->second);
}

Stamp Model::stampOf(const std::string& name) const {
    const long v = valueIndexOf(name);
    if (v >= 0) return fValueStamps[static_cast<std::size_t>(v)];
    const long s = fSimulation.indexOf(name);
    return s >= 0 ? fSimulation.stampAt(static_cast<std::size_t>(s)) : Stamp{};
}

void Model::flushSourceUpdates() {
    std::map<std::pair<bool, std::string>, PendingWrite> pending;
    {
        // Swapped out so the mutex is free while blocks react: a reaction that writes the
        // workspace makes the listener lock it again, and that write waits in the emptied fPending
        // for the next call.
        MutexLock lock(fPendingMutex);
        pending.swap(fPending);
    }
    for (const auto& change : pending) {
        const bool isVariable = change.first.first;
        const std::string& name = change.first.second;
        // Written by an operator, a script or a broker: good as of the write.
        const long i = valueIndexOf(name);
        if (i >= 0 && !change.second.stamped) {
            fValueStamps[static_cast<std::size_t>(i)] = Stamp{Quality::Good, change.second.timeMs, {}};
        }
        // Read now, not recorded at write time: after writes of 1, 2 and 3 the blocks get one
        // update, with 3.
        const double value = isVariable ? fWorkspace.variable(name) : fWorkspace.parameter(name);
        const vx_hmi::BindingKind kind = isVariable ? vx_hmi::BindingKind::Variable : vx_hmi::BindingKind::Parameter;
        for (auto& lb : fBlocks) {
            if (!lb->isBoundTo(kind, &name)) continue;
            try {
                lb->block->setGrParamValue(lb->block->dashboardPrmId("Value"), formatNumber(value));
                lb->block->handleSourceValueUpdate(value);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "block '%s': handleSourceValueUpdate failed: %s\n", lb->def.name.c_str(),
                             e.what());
            }
        }
    }
}

LiveBlock* Model::findByHandle(double handle) {
    for (auto& lb : fBlocks) {
        // Placeholders without a block have no handle and are skipped; findByName does return
        // them.
        if (lb->block && lb->block->getHandle() == handle) return lb.get();
    }
    return nullptr;
}

LiveBlock* Model::findByName(const std::string& name) {
    for (auto& lb : fBlocks) {
        if (lb->def.name == name) return lb.get();
    }
    return nullptr;
}

TrendDefinition* Model::findTrend(const std::string& name) {
    for (TrendDefinition& t : fDescription.trends) {
        // The pointer leads into the vector, so adding or removing trends can invalidate it; the
        // same holds for findItem and the items.
        if (t.name == name) return &t;
    }
    return nullptr;
}

ItemDefinition* Model::findItem(const std::string& name) {
    for (ItemDefinition& t : fDescription.items) {
        if (t.name == name) return &t;
    }
    return nullptr;
}

const std::set<std::string>& Model::replayedNames() {
    // Configuration is not listed: noteFrontEndMessage uses it to prune the replay map and does
    // not store it.
    static const std::set<std::string> names = {
        "Value",    "States",   "SelectedStateIndex", "Limits",          "ScaleColors",          "DefaultColor",
        "ScaleMin", "ScaleMax", "TickInterval",       "ForegroundColor", "CustomBackgroundColor"};
    return names;
}

void Model::noteFrontEndMessage(LiveBlock& lb, const std::string& name, const host::FrontEndValue& value) {
    if (name == "Configuration") {
        // A new document supersedes what was sent about the old one; the
        // states of an enumerated data type still hold if the new document
        // keeps using it. A text that is no document replaces nothing (the
        // library refuses to store it, the page ignores it); the empty text
        // is the default document, which does.
        const ustring* text = std::get_if<ustring>(&value);
        if (!text) return;
        bool keepStates = false;
        if (!text->empty()) {
            Object::Ptr o;
            // A parse error or a document that is not an object leaves o null, which ends the
            // method with the replay map untouched. Empty text skips this block and goes on to the
            // pruning with keepStates false.
            try {
                Poco::Dynamic::Var doc = parseJson(to_utf8(*text), 256);
                if (doc.type() == typeid(Object::Ptr)) o = doc.extract<Object::Ptr>();
            } catch (...) {
            }
            if (!o) return;
            Object::Ptr settings = o->getObject("settings");
            const Poco::Dynamic::Var flag = settings ? settings->get("useEnumDataType") : Poco::Dynamic::Var();
            // A missing settings object or a flag that is not a boolean counts as false.
            keepStates = flag.isBoolean() && flag.extract<bool>();
        }
        for (auto it = lb.replay.begin(); it != lb.replay.end();) {
            const std::string& n = it->first;
            // Example: with States, Limits and Value held, a document whose useEnumDataType is
            // true drops Limits and keeps the other two; with false, only Value stays.
            bool keep = n == "Value" || n == "SelectedStateIndex" || n == "ForegroundColor" ||
                        n == "CustomBackgroundColor" || (n == "States" && keepStates);
            it = keep ? std::next(it) : lb.replay.erase(it);
        }
        return;
    }
    if (replayedNames().count(name)) lb.replay[name] = value;
}

ModelDescription Model::describe() const {
    // The copy brings along what is edited in place in fDescription, such as pages, trends, items
    // and alarms; values and blocks are then replaced by their live state.
    ModelDescription d = fDescription;
    for (auto& p : d.parameters) {
        if (fWorkspace.hasParameter(p.first)) p.second = fWorkspace.parameter(p.first);
    }
    for (auto& v : d.variables) {
        if (fWorkspace.hasVariable(v.first)) v.second = fWorkspace.variable(v.first);
    }
    d.blocks.clear();
    for (const auto& lb : fBlocks) {
        if (!lb->block) {
            d.blocks.push_back(lb->def);
            continue;
        }
        BlockDefinition s = lb->def;
        s.binding = lb->binding();
        s.parameters.clear();
        s.storedValues.clear();
        vx_hmi::DashboardBlock* block = lb->block.get();
        s.hasConfiguration = false;
        if (hasDocument(lb->def.kind)) {
            int id = block->prmId("Configuration");
            if (id >= 0) {
                s.hasConfiguration = true;
                s.configuration = to_utf8(block->getGrParamUValue(id));
            }
        }
        // A saved parameter lands in one of two lists that makeBlock reads back differently:
        // parameters holds descriptor text for setParamByName, storedValues holds raw text set by
        // ID. One the user did not change and that equals the prototype's is left out, since a
        // fresh clone brings it.
        const VXPrmDescList* list = block->getParameterList();
        const int count = list ? list->getLength() : 0;
        for (int i = 0; i < count; ++i) {
            const VXPrmDesc* desc = list->at(i);
            if (!desc || notSaved(desc->getName()) || desc->getKind() == VXPrmKind::KxArray) continue;
            const int id = desc->getID();
            if (block->getGrPrmChangedByUser(id)) {
                ustring text;
                try {
                    text = desc->getText(block);
                } catch (const std::exception&) {
                    // Saving goes on with the raw text when the descriptor cannot give its own.
                    text = block->getGrParamUValue(id);
                }
                s.parameters.emplace_back(desc->getName(), to_utf8(text));
                continue;
            }
            if (!block->hasGrParamValue(id)) continue;
            const ustring raw = block->getGrParamUValue(id);
            // The prototype is set whenever the block is, so it needs no null test. With "10"
            // there and "25" here, "25" is saved; with "10" in both, nothing. A value the
            // prototype lacks is compared with empty text.
            const ustring original = lb->prototype->hasGrParamValue(id) ? lb->prototype->getGrParamUValue(id) : ustring();
            if (raw != original) s.storedValues.emplace_back(desc->getName(), to_utf8(raw));
        }
        d.blocks.push_back(s);
    }
    return d;
}

// Also false when the model was built with an empty lookup function.
bool Model::offersKind(const std::string& kind) const { return fPrototypes && fPrototypes(kind); }

BindingDefinition LiveBlock::binding() const {
    if (!block) return def.binding;
    const vx_hmi::Binding& b = block->getBinding();
    BindingDefinition out;
    out.kind = bindingKindName(b.kind);
    out.target = b.target;
    return out;
}

bool LiveBlock::isBoundTo(vx_hmi::BindingKind kind, const std::string* target) const {
    if (!block) return false;
    const vx_hmi::Binding& b = block->getBinding();
    // A null target accepts any name of that kind: step asks this way, while the flush passes the
    // changed name.
    return b.kind == kind && (!target || b.target == *target);
}

}  // namespace vxdemo
