/*
 * Gathers what happens during one turn into fTurn and delivers it in endTurn(). The note functions
 * record messages, block handles and model events as they occur; endTurn() then applies the
 * inputs, compares the model's values with a snapshot, and runs the stages before the observers so
 * that observers see what the stages added. Positions are counts into one reused list of message
 * slots, which places a step or an event among the messages. The snapshot survives from turn to
 * turn, while reset() empties the notes.
 */
#include "TurnPipeline.hpp"

#include "Model.hpp"

#include <algorithm>
#include <cmath>

namespace vxdemo {

namespace {

// NaN is unequal to itself, so without the second test a value resting at NaN would be reported as
// changed again and again.
bool sameNumber(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

}  // namespace

std::size_t modelValueCount(const Model& model) {
    return model.simulation().size() + model.valueNames().size();
}

double modelValueAt(const Model& model, std::size_t index) {
    const std::size_t signals = model.simulation().size();
    if (index < signals) return model.simulation().valueAt(index);
    // Indexes past the signals continue into valueNames(): with 3 signals, index 4 is
    // valueNames()[1]. The index must be below modelValueCount(). A parameter hides a variable of
    // the same name.
    const std::string& name = model.valueNames()[index - signals];
    const host::Workspace& ws = model.workspace();
    return ws.hasParameter(name) ? ws.parameter(name) : ws.variable(name);
}

const Stamp& modelStampAt(const Model& model, std::size_t index) {
    const std::size_t signals = model.simulation().size();
    if (index < signals) return model.simulation().stampAt(index);
    return model.valueStampAt(index - signals);
}

void TurnPipeline::noteStep() {
    fTurn.step = true;
    // With 2 messages noted so far stepAt becomes 2: slots 0 and 1 are the step's, and slot 2 is
    // the first one after it.
    fTurn.stepAt = fFrontEndUsed;
}

bool TurnPipeline::wantsPublications() const {
    return std::any_of(fObservers.begin(), fObservers.end(),
                       [](const TurnObserver* o) { return o->wantsPublications(); });
}

FrontEndMessage& TurnPipeline::nextFrontEnd() {
    // The list grows only when every slot is taken. A reused slot still holds an older message, so
    // the caller must overwrite each field, and the reference is good only until the list next
    // grows.
    if (fFrontEndUsed == fFrontEnd.size()) fFrontEnd.emplace_back();
    return fFrontEnd[fFrontEndUsed++];
}

void TurnPipeline::noteFrontEnd(const FrontEndMessage& message) {
    // Assigned, not moved: the slot's strings keep their buffers.
    FrontEndMessage& m = nextFrontEnd();
    m.kind = message.kind;
    m.handle = message.handle;
    m.name = message.name;
    m.channel = message.channel;
    m.key = message.key;
    m.text = message.text;
    m.isFlag = message.isFlag;
    m.flag = message.flag;
}

void TurnPipeline::notePublication(const std::string& channel, const std::string& text) {
    FrontEndMessage& m = nextFrontEnd();
    m.kind = FrontEndMessage::Kind::Publication;
    m.handle = 0;
    m.name.clear();
    m.channel = channel;
    m.key = publicationKey(text);
    m.text = text;
    m.isFlag = false;
    m.flag = false;
}

void TurnPipeline::noteBlockChanged(double handle) { fBlocks.insert(handle); }

void TurnPipeline::noteModelEvent(ModelEvent::Kind kind, double rate) {
    // Blocks noted after the event are kept, so the order of the calls within a turn matters.
    if (kind != ModelEvent::Kind::AlarmsReplaced) fBlocks.clear();
    if (kind == ModelEvent::Kind::Installed) fInstalled = true;
    fTurn.modelEvents.push_back({kind, fFrontEndUsed, rate});
}

void TurnPipeline::takeValues(Model* model) {
    if (!model) {
        // Disowning the snapshot makes the next model count as wholly new.
        fSnapshotOf = nullptr;
        return;
    }
    const std::size_t count = modelValueCount(*model);
    fTurn.signalCount = model->simulation().size();
    // Comparing by index makes sense only for the same model with the same number of values.
    // fInstalled also covers a new model that happens to sit at the old one's address.
    if (fTurn.step || fInstalled || fSnapshotOf != model || fLastValues.size() != count) {
        // Everything counts as changed: observers read the model itself.
        fTurn.allValues = true;
        fLastValues.resize(count);
        fLastStamps.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            fLastValues[i] = modelValueAt(*model, i);
            fLastStamps[i] = modelStampAt(*model, i);
        }
        fSnapshotOf = model;
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const double v = modelValueAt(*model, i);
        const Stamp& s = modelStampAt(*model, i);
        // Of the stamp only the quality counts: any other difference neither reports the value nor
        // refreshes the stored stamp.
        if (sameNumber(v, fLastValues[i]) && s.quality == fLastStamps[i].quality) continue;
        fLastValues[i] = v;
        fLastStamps[i] = s;
        fTurn.values.push_back({i, v, s});
    }
}

void TurnPipeline::endTurn(Model* model) {
    // Whatever an input, stage or observer throws, the next turn starts empty.
    struct Reset {
        TurnPipeline& p;
        ~Reset() { p.reset(); }
    } resetAfter{*this};
    if (model) {
        for (TurnInput* input : fInputs) input->applyTo(*model);
        // Writes of this turn reach the blocks bound to them (their Value texts).
        model->flushSourceUpdates();
    }
    fTurn.model = model;
    // Set after the inputs and the flush, so that messages noted while they ran are counted too.
    fTurn.frontEnd = FrontEndMessages(fFrontEnd.data(), fFrontEndUsed);
    takeValues(model);
    fTurn.blocks.assign(fBlocks.begin(), fBlocks.end());
    for (TurnStage* stage : fStages) stage->contribute(fTurn);
    for (TurnObserver* observer : fObservers) observer->onTurn(fTurn);
}

void TurnPipeline::reset() {
    // clear() keeps the vectors' capacity for the next turn.
    fTurn.model = nullptr;
    fTurn.step = false;
    fTurn.stepAt = 0;
    fTurn.allValues = false;
    fTurn.values.clear();
    fTurn.blocks.clear();
    fTurn.frontEnd = FrontEndMessages();
    fFrontEndUsed = 0;
    fTurn.alarms = nullptr;
    fTurn.alarmEvents.clear();
    fTurn.alarmsChanged.clear();
    fTurn.modelEvents.clear();
    fBlocks.clear();
    fInstalled = false;
}

std::string publicationKey(const std::string& text) {
    // The blocks write compact JSON ("id":"..."); a text written otherwise
    // simply gets no key and is never coalesced.
    static const std::string marker = "\"id\":";
    const std::size_t at = text.find(marker);
    if (at == std::string::npos) return std::string();
    // The key keeps its quotes: {"id":"g1","v":2} gives "g1" with them, {"id":7} gives 7. So the
    // text "7" and the number 7 stay different keys.
    std::size_t begin = at + marker.size();
    std::size_t end = begin;
    if (end < text.size() && text[end] == '"') {
        ++end;
        while (end < text.size() && text[end] != '"') {
            // A backslash takes the next character with it, so an escaped quote does not end the
            // string. This can carry end one past the text, which is why the test below uses >=.
            if (text[end] == '\\') ++end;
            ++end;
        }
        if (end >= text.size()) return std::string();
        ++end;
    } else {
        while (end < text.size() && text[end] != ',' && text[end] != '}') ++end;
    }
    return text.substr(begin, end - begin);
}

}  // namespace vxdemo
