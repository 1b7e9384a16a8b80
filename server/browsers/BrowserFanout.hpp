// The browsers' subscriber of the outbound events: collects one turn's
// messages into one frame, encodes it once and hands the same text to every
// connected browser (ClientHub). Block thread, like every subscriber;
// wantsEvents() may be asked from any thread (it only counts the browsers).
//
// A display draws at most one frame in kMinInterval, so a turn that brought
// only publications waits (and coalesces with the next turn's) until that
// much time has passed since the last frame; a turn with anything else (an
// operator's "Value", a block record, the model state) goes out at once, and
// so does the turn after it (the effect of an operator's input is not held).
#pragma once

#include "ClientHub.hpp"
#include "OutboundEvents.hpp"
#include "OutboundFrame.hpp"

#include <chrono>

namespace vxdemo {

class BrowserFanout : public OutboundSubscriber {
public:
    static constexpr std::chrono::milliseconds kMinInterval{16};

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
    std::chrono::steady_clock::time_point fLastFrame{};
    bool fLastHadOrdered = true;
};

}  // namespace vxdemo
