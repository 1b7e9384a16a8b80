#include "BrowserFanout.hpp"

#include "Model.hpp"
#include "WireProtocol.hpp"

#include <cmath>
#include <map>

namespace vxdemo {

std::string BrowserFanout::encode(const FrontEndMessage& m) {
    switch (m.kind) {
        case FrontEndMessage::Kind::Param:
            return m.isFlag ? wire::encodeParamBool(m.handle, m.name, m.flag)
                            : wire::encodeParamText(m.handle, m.name, m.text);
        case FrontEndMessage::Kind::Publication:
            return wire::encodePublish(m.channel, m.text);
    }
    return std::string();
}

void BrowserFanout::greet(const std::shared_ptr<ClientConnection>& connection, const Model& model, double rate,
                          const AlarmEngine& alarms) {
    // A frame held back for the display interval holds only the newest
    // publication of each publisher, the values this hello shows too: it
    // may follow the hello without taking a block back in time.
    connection->send(fGreetings.hello(model, rate));
    if (!connection->compactWire()) {
        connection->send(wire::encodeModelState(model));
        connection->send(wire::encodeAlarms(alarms, {}, true));
        fHub.add(connection);
        return;
    }
    // The compact wire's deltas count from the encoders' baselines, so the
    // browser starts from them; with no other compact browser nobody holds
    // them, and they start over from the model as it is now.
    if (fHub.count(true) == 0) {
        fCompactState.reset(wire::stateSnapshot(model));
        fCompactPublications.forgetNumbers();
    }
    for (std::string& m : fCompactState.keyframe()) connection->send(std::move(m));
    connection->send(wire::encodeAlarms(alarms, {}, true));
    for (std::string& m : fCompactPublications.keyframe()) connection->send(std::move(m));
    fHub.add(connection);
}

void BrowserFanout::addOrdered(std::string text) {
    auto shared = std::make_shared<const std::string>(std::move(text));
    if (fPlain) fPending.addOrdered(shared);
    if (fCompact) fCompactPending.addOrdered(std::move(shared));
}

void BrowserFanout::addModelState(const Model& model) {
    if (fPlain) fPending.addOrdered(std::make_shared<const std::string>(wire::encodeModelState(model)));
    if (fCompact) {
        for (std::string& m : fCompactState.delta(wire::stateSnapshot(model)))
            fCompactPending.addOrdered(std::make_shared<const std::string>(std::move(m)));
    }
}

void BrowserFanout::addFrontEnd(const FrontEndMessage& m) {
    if (m.kind != FrontEndMessage::Kind::Publication) {
        addOrdered(encode(m));
        return;
    }
    const bool compacted = fCompact && fCompactPublications.add(m.channel, m.text);
    if (!fPlain && compacted) return;
    auto text = std::make_shared<const std::string>(encode(m));
    const OutboundFrame::Key key = fKeys.keyOf(m.channel, m.key);
    if (fPlain) fPending.addPublication(key, text);
    if (fCompact && !compacted) fCompactPending.addPublication(key, std::move(text));
}

void BrowserFanout::addModelEvent(const TurnChanges& changes, const ModelEvent& event) {
    if (event.kind != ModelEvent::Kind::AlarmsReplaced && changes.model) {
        // Every browser redraws from the new hello: the blocks, their places
        // and the pages, as the host has them.
        addOrdered(wire::encodeHello(*changes.model, event.rate));
        addModelState(*changes.model);
    }
    if (changes.alarms) addOrdered(wire::encodeAlarms(*changes.alarms, {}, true));
}

void BrowserFanout::addBlockRecords(const TurnChanges& changes) {
    if (changes.blocks.empty() || !changes.model) return;
    // "Configuration" texts sent since the last Installed or Edited event:
    // the records need not carry them (up to 1 MiB) a second time.
    std::size_t since = 0;
    for (const ModelEvent& e : changes.modelEvents) {
        if (e.kind != ModelEvent::Kind::AlarmsReplaced) since = e.at;
    }
    std::map<double, const std::string*> configured;
    for (std::size_t i = since; i < changes.frontEnd.size(); ++i) {
        const FrontEndMessage& m = changes.frontEnd[i];
        if (m.kind == FrontEndMessage::Kind::Param && !m.isFlag && m.name == "Configuration") configured[m.handle] = &m.text;
    }
    for (double h : changes.blocks) {
        LiveBlock* lb = changes.model->findByHandle(h);
        if (!lb) continue;
        Poco::JSON::Object::Ptr record = wire::blockRecord(*lb);
        auto sent = configured.find(h);
        if (sent != configured.end() && record->has("props")) {
            Poco::JSON::Object::Ptr props = record->getObject("props");
            if (props && props->has("Configuration") && props->get("Configuration").isString() &&
                props->getValue<std::string>("Configuration") == *sent->second)
                props->remove("Configuration");
        }
        addOrdered(wire::encodeBlock(record));
    }
}

void BrowserFanout::onTurn(const TurnChanges& changes) {
    fGreetings.onTurn(changes);
    for (const ModelEvent& e : changes.modelEvents) {
        if (e.kind != ModelEvent::Kind::AlarmsReplaced) fRate = e.rate;
    }
    bool stateDue = false;
    if (changes.step) {
        // The model state goes out ten times a second at most.
        const std::uint64_t every = static_cast<std::uint64_t>(std::max(1.0, std::round(fRate / 10)));
        stateDue = ++fSteps % every == 0;
    }
    // Encoding costs far more than the changes themselves: skipped while no
    // browser listens (one that joins is greeted instead).
    if (fHub.size() == 0) return;
    fPlain = fHub.count(false) > 0;
    fCompact = fHub.count(true) > 0;

    const FrontEndMessages& frontEnd = changes.frontEnd;
    std::size_t next = 0;
    auto frontEndUntil = [&](std::size_t end) {
        for (; next < end && next < frontEnd.size(); ++next) addFrontEnd(frontEnd[next]);
    };
    for (const ModelEvent& e : changes.modelEvents) {
        frontEndUntil(e.at);
        addModelEvent(changes, e);
    }
    if (changes.step) frontEndUntil(changes.stepAt);
    const bool alarmsChanged = changes.alarms && !changes.alarmsChanged.empty();
    if (changes.step) {
        if (alarmsChanged) addOrdered(wire::encodeAlarms(*changes.alarms, changes.alarmsChanged, false));
        if (stateDue && changes.model) addModelState(*changes.model);
    }
    frontEndUntil(frontEnd.size());
    if (!changes.step && alarmsChanged) addOrdered(wire::encodeAlarms(*changes.alarms, changes.alarmsChanged, false));
    addBlockRecords(changes);
    send();
}

void BrowserFanout::send() {
    if (fPending.empty() && fCompactPending.empty() && !fCompactPublications.pending()) return;
    const auto now = std::chrono::steady_clock::now();
    const bool ordered = fPending.orderedCount() > 0 || fCompactPending.orderedCount() > 0;
    if (!ordered && !fLastHadOrdered && now - fLastFrame < kMinInterval) return;
    fLastFrame = now;
    fLastHadOrdered = ordered;
    std::shared_ptr<const SharedFrame> plain, compact;
    if (!fPending.empty()) plain = std::make_shared<const SharedFrame>(std::move(fPending));
    // The values go after everything else of the frame, as the newest
    // publications do in the plain one; they are ordered messages, so a
    // browser that falls behind gets every frame's changes in turn.
    for (std::string& m : fCompactPublications.take())
        fCompactPending.addOrdered(std::make_shared<const std::string>(std::move(m)));
    if (!fCompactPending.empty()) compact = std::make_shared<const SharedFrame>(std::move(fCompactPending));
    fPending = OutboundFrame();
    fCompactPending = OutboundFrame();
    fHub.broadcast(plain, compact);
}

}  // namespace vxdemo
