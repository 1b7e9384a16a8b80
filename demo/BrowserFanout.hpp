// The browsers' subscriber of the outbound events: collects one turn's
// messages into one frame, encodes it once and hands the same text to every
// connected browser (ClientHub). Block thread, like every subscriber.
#pragma once

#include "ClientHub.hpp"
#include "OutboundEvents.hpp"
#include "OutboundFrame.hpp"

namespace vxdemo {

class BrowserFanout : public OutboundSubscriber {
public:
    explicit BrowserFanout(ClientHub& hub) : fHub(hub) {}
    void onEvent(const OutboundEvent& event) override;
    void onTurnEnd() override;
    bool wantsEvents() const override { return fHub.size() > 0; }

    /// The wire text of one event (one message of a batch).
    static std::string encode(const OutboundEvent& event);

private:
    ClientHub& fHub;
    OutboundFrame fPending;
    PublisherKeys fKeys;
};

}  // namespace vxdemo
