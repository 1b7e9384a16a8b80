/*
 * Builds the hello for a new browser from block texts kept between calls, and throws out those
 * that a turn may have made stale. hello() fills the store through make() and splices the current
 * signal value into a signal-bound record; onTurn() and forgetBoundTo() erase from it, so the next
 * hello() makes those records again. onTurn() must see each turn's changes, as hello() uses a kept
 * record without checking it against the block.
 */
#include "GreetingCache.hpp"

#include "JsonText.hpp"
#include "Model.hpp"
#include "TurnChanges.hpp"
#include "WireProtocol.hpp"

namespace vxdemo {

namespace {

// Stands in for a published value while the record is written; written
// unescaped between quotes, it cannot stand inside a JSON string.
const char kValueMark[] = "@@vx-greeting-value@@";

}  // namespace

bool GreetingCache::make(const LiveBlock& lb, Record& record) const {
    Poco::JSON::Object::Ptr rec = wire::blockRecord(lb);
    record.signal.clear();
    record.tail.clear();
    Poco::JSON::Object::Ptr props = rec->has("props") ? rec->getObject("props") : nullptr;
    const bool signalBound = lb.isBoundTo(vx_hmi::BindingKind::Signal);
    // Without a signal to follow, the whole text goes in head, and the empty signal tells hello()
    // to add nothing.
    if (!signalBound || !props) {
        record.head = toJson(rec);
        return true;
    }
    // A signal-bound block's Value changes with every step it publishes.
    const std::string target = lb.binding().target;
    if (!props->has("Value") || props->get("Value").isString() || !fModel->simulation().has(target)) {
        // Until a step has passed, a block may still be waiting to publish
        // its first value (and so to have the property); after one, a block
        // without it has none to show.
        record.head = toJson(rec);
        return fStepped;
    }
    props->set("Value", std::string(kValueMark));
    const std::string text = toJson(rec);
    const std::string mark = std::string("\"Value\":\"") + kValueMark + "\"";
    const std::size_t at = text.find(mark);
    if (at == std::string::npos) {
        // rec now holds the mark in place of its value, so the text is made from a new record.
        record.head = toJson(wire::blockRecord(lb));
        return false;
    }
    // The 8 is the length of "Value": with its quotes and colon. For a text {"Value":"mark","x":1}
    // head is {"Value": and tail is ,"x":1}, so a signal at 3.5 gives {"Value":3.5,"x":1}.
    record.head = text.substr(0, at + 8);  // up to and with "Value":
    record.tail = text.substr(at + mark.size());
    record.signal = target;
    return true;
}

std::string GreetingCache::hello(const Model& model, double rate) {
    if (&model != fModel) start(&model);
    std::string blocks;
    std::size_t size = 0;
    // An estimate: 24 more bytes per record for its number and comma.
    for (const auto& r : fRecords) size += r.second.head.size() + r.second.tail.size() + 24;
    blocks.reserve(size);
    Record fresh;
    for (const auto& lb : model.blocks()) {
        if (!lb->block) continue;
        const double handle = lb->block->getHandle();
        auto found = fRecords.find(handle);
        const Record* record = nullptr;
        if (found != fRecords.end()) {
            record = &found->second;
        } else if (make(*lb, fresh)) {
            record = &fRecords.emplace(handle, std::move(fresh)).first->second;
            fresh = Record();
        } else {
            // Not to be kept: used from fresh for this hello only, before the next make()
            // overwrites it.
            record = &fresh;
        }
        if (!blocks.empty()) blocks += ',';
        blocks += record->head;
        if (!record->signal.empty()) {
            blocks += toJson(jsonNumber(model.simulation().value(record->signal)));
            blocks += record->tail;
        }
    }
    return wire::encodeHelloWithBlocks(model, rate, blocks);
}

void GreetingCache::start(const Model* model) {
    fRecords.clear();
    fModel = model;
    fStepped = false;
    fParameters.clear();
    fVariables.clear();
    if (!model) return;
    fParameters = model->workspace().parameters();
    fVariables = model->workspace().variables();
}

void GreetingCache::forgetBoundTo(const Model& model, const std::string& name) {
    for (const auto& lb : model.blocks()) {
        if (!lb->block) continue;
        if (lb->isBoundTo(vx_hmi::BindingKind::Parameter, &name) || lb->isBoundTo(vx_hmi::BindingKind::Variable, &name))
            fRecords.erase(lb->block->getHandle());
    }
}

void GreetingCache::onTurn(const TurnChanges& changes) {
    for (const ModelEvent& e : changes.modelEvents) {
        if (e.kind == ModelEvent::Kind::AlarmsReplaced) continue;
        fRecords.clear();
        // Needed even when the same Model object is installed again, as start() then does not run.
        if (e.kind == ModelEvent::Kind::Installed) fStepped = false;
    }
    if (changes.model != fModel) start(changes.model);
    if (!fModel) return;
    if (changes.step) fStepped = true;
    // With no records there is nothing to forget; only the values to compare with later are
    // renewed.
    if (fRecords.empty()) {
        fParameters = fModel->workspace().parameters();
        fVariables = fModel->workspace().variables();
        return;
    }
    for (double h : changes.blocks) fRecords.erase(h);
    for (const FrontEndMessage& m : changes.frontEnd) {
        if (m.kind == FrontEndMessage::Kind::Param) fRecords.erase(m.handle);
    }
    // A bound block's Value text follows its parameter or variable.
    const Model& model = *fModel;
    for (auto* kept : {&fParameters, &fVariables}) {
        const std::map<std::string, double>& now =
            kept == &fParameters ? model.workspace().parameters() : model.workspace().variables();
        if (now == *kept) continue;
        for (const auto& v : now) {
            auto was = kept->find(v.first);
            // A new name or another number counts: a parameter going from 2 to 3 drops the blocks
            // bound to it. NaN never equals itself, so it counts as changed on each pass.
            if (was == kept->end() || !(was->second == v.second)) forgetBoundTo(model, v.first);
        }
        *kept = now;
    }
}

}  // namespace vxdemo
