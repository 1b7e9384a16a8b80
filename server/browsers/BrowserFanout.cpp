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
    connection->send(wire::encodeModelState(model));
    connection->send(wire::encodeAlarms(alarms, {}, true));
    fHub.add(connection);
}

void BrowserFanout::addOrdered(std::string text) {
    fPending.addOrdered(std::make_shared<const std::string>(std::move(text)));
}

void BrowserFanout::addFrontEnd(const FrontEndMessage& m) {
    auto text = std::make_shared<const std::string>(encode(m));
    if (m.kind == FrontEndMessage::Kind::Publication) {
        fPending.addPublication(fKeys.keyOf(m.channel, m.key), std::move(text));
    } else {
        fPending.addOrdered(std::move(text));
    }
}

void BrowserFanout::addModelEvent(const TurnChanges& changes, const ModelEvent& event) {
    if (event.kind != ModelEvent::Kind::AlarmsReplaced && changes.model) {
        // Every browser redraws from the new hello: the blocks, their places
        // and the pages, as the host has them.
        addOrdered(wire::encodeHello(*changes.model, event.rate));
        addOrdered(wire::encodeModelState(*changes.model));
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
        if (stateDue && changes.model) addOrdered(wire::encodeModelState(*changes.model));
    }
    frontEndUntil(frontEnd.size());
    if (!changes.step && alarmsChanged) addOrdered(wire::encodeAlarms(*changes.alarms, changes.alarmsChanged, false));
    addBlockRecords(changes);
    send();
}

void BrowserFanout::send() {
    if (fPending.empty()) return;
    const auto now = std::chrono::steady_clock::now();
    const bool ordered = fPending.orderedCount() > 0;
    if (!ordered && !fLastHadOrdered && now - fLastFrame < kMinInterval) return;
    fLastFrame = now;
    fLastHadOrdered = ordered;
    auto frame = std::make_shared<const SharedFrame>(std::move(fPending));
    fPending = OutboundFrame();
    fHub.broadcast(frame);
}

}  // namespace vxdemo
