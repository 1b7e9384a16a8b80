#include "BrowserFanout.hpp"

#include "WireProtocol.hpp"

namespace vxdemo {

std::string BrowserFanout::encode(const OutboundEvent& e) {
    switch (e.kind) {
        case OutboundEvent::Kind::Param:
            return e.isFlag ? wire::encodeParamBool(e.handle, e.name, e.flag)
                            : wire::encodeParamText(e.handle, e.name, e.text);
        case OutboundEvent::Kind::Publication:
            return wire::encodePublish(e.channel, e.text);
        case OutboundEvent::Kind::Block:
        case OutboundEvent::Kind::ModelState:
        case OutboundEvent::Kind::ModelReplaced:
        case OutboundEvent::Kind::Alarms:
            return e.text;
    }
    return std::string();
}

void BrowserFanout::onEvent(const OutboundEvent& event) {
    // Encoding costs far more than the event itself: skip it while no
    // browser listens (one that joins gets the hello message instead).
    if (fHub.size() == 0) return;
    auto text = std::make_shared<const std::string>(encode(event));
    if (event.kind == OutboundEvent::Kind::Publication) {
        fPending.addPublication(fKeys.keyOf(event.channel, event.key), std::move(text));
    } else {
        fPending.addOrdered(std::move(text));
    }
}

void BrowserFanout::onTurnEnd() {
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
