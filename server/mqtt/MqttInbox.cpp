/*
 * Folds messages from the broker into one pending entry per target, so several messages between
 * two turns reach the model as a single update. The network side fills entries through take() and
 * connectionLost(); applyTo() empties the map and replays an entry as value, then refusal, then
 * loss.
 */
#include "MqttInbox.hpp"

#include "Model.hpp"

namespace vxdemo {

void MqttInbox::route(const ModelDescription& description) {
    auto routes = std::make_shared<Routes>();
    for (const SignalDefinition& s : description.signals) {
        if (s.kind == "mqtt") (*routes)[s.topic].push_back({{TargetKind::Signal, s.name}, s.field});
    }
    // An empty field means only a bare number will do: a JSON object on this topic is refused as
    // MissingField.
    for (const auto& p : description.mqtt.subscribe) {
        (*routes)[p.second].push_back({{TargetKind::Value, p.first}, std::string()});
    }
    MutexLock lock(fMutex);
    fRoutes = std::move(routes);
    fQueue.clear();
}

std::vector<std::string> MqttInbox::topics() const {
    MutexLock lock(fMutex);
    std::vector<std::string> out;
    for (const auto& r : *fRoutes) out.push_back(r.first);
    return out;
}

MqttInbox::Taken MqttInbox::take(const std::string& topic, const char* payload, std::size_t size,
                                 std::int64_t arrivalMs) {
    Taken taken;
    std::shared_ptr<const Routes> routes;
    {
        MutexLock lock(fMutex);
        routes = fRoutes;
    }
    auto it = routes->find(topic);
    if (it == routes->end()) return taken;  // a topic the current model no longer uses
    taken.routed = true;
    // Read outside the lock: parsing is the expensive part.
    std::vector<PayloadValue> readings;
    if (size > kMaxMqttPayloadBytes) {
        readings.assign(it->second.size(), PayloadValue{PayloadRefusal::TooLarge, 0});
    } else {
        // A null payload becomes empty text, which the parser refuses as NotANumber.
        const std::string text(payload ? payload : "", payload ? size : 0);
        for (const Target& t : it->second) readings.push_back(parseMqttPayload(text, t.field));
    }
    MutexLock lock(fMutex);
    for (std::size_t i = 0; i < readings.size(); ++i) {
        Entry& e = fQueue[it->second[i].key];
        if (readings[i].ok()) {
            // The newest reading supersedes any refusal or loss before it.
            e.hasValue = true;
            e.value = readings[i].value;
            e.valueMs = arrivalMs;
            e.refusal = nullptr;
            e.lost = false;
        } else {
            // An earlier reading stays queued: "42" then "abc" within one turn sets 42, then marks
            // it bad. The loss is cleared because a message has arrived since.
            e.refusal = payloadRefusalText(readings[i].refusal);
            e.refusedMs = arrivalMs;
            e.lost = false;
            taken.refusal = readings[i].refusal;
        }
    }
    return taken;
}

void MqttInbox::connectionLost() {
    MutexLock lock(fMutex);
    for (const auto& r : *fRoutes) {
        // Indexing creates an entry where none is queued, so targets without a recent message are
        // marked too.
        for (const Target& t : r.second) fQueue[t.key].lost = true;
    }
}

void MqttInbox::applyTo(Model& model, const std::function<void(const std::string&, double)>& valueSet) {
    std::map<Key, Entry> queue;
    {
        MutexLock lock(fMutex);
        // Swapping keeps the lock short: the model and valueSet run without it, while new messages
        // queue for the next call.
        queue.swap(fQueue);
    }
    for (const auto& q : queue) {
        const std::string& name = q.first.second;
        const Entry& e = q.second;
        if (e.hasValue) {
            if (q.first.first == TargetKind::Signal) {
                model.setExternalSignal(name, e.value, e.valueMs);
            } else if (model.setValueFromSource(name, e.value, e.valueMs) && valueSet) {
                valueSet(name, e.value);
            }
        }
        // A refused message leaves the value as it was, with the reason.
        if (e.refusal) model.setSourceStamp(name, Stamp{Quality::Bad, e.refusedMs, e.refusal});
        // Comes last, so a reading taken before the loss is set first and then marked.
        if (e.lost) model.markSourceLost(name);
    }
}

}  // namespace vxdemo
