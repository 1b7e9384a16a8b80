// The browsers as an observer of the block thread's turns, and the only
// place that turns what the model did into browser messages: one turn's
// messages become one frame, encoded once, handed to every connected browser
// (its ClientHub). Block thread, except hub() (thread-safe) and
// wantsEvents(), which may be asked from any thread (it only counts the browsers).
//
// A display draws at most one frame in kMinInterval, so a turn that brought
// only publications waits (and coalesces with the next turn's) until that
// much time has passed since the last frame; a turn with anything else (an
// operator's "Value", a block record, the model state) goes out at once, and
// so does the turn after it (the effect of an operator's input is not held).
//
// A frame holds, in this order: the front-end messages up to each model
// event and that event's messages (hello, model state and every alarm; only
// the alarms when their definitions were replaced); after a step the alarms
// that changed and, ten times a second, the model state; the front-end
// messages that followed; the alarms an action changed; then the records of
// the blocks that changed. A record right after its own "Configuration"
// message in the same turn leaves that text out.
//
// Browsers of the compact wire (docs/wire-format.md#compact) get a frame of
// their own, built once for all of them beside the plain one (each only
// while some browser takes it): the same messages, except that the model
// state goes as what changed since the frame before (CompactState) and the
// publications as the numbers that changed (CompactPublications), at the
// frame's end.
#pragma once

#include "ClientHub.hpp"
#include "CompactPublications.hpp"
#include "CompactState.hpp"
#include "GreetingCache.hpp"
#include "OutboundFrame.hpp"
#include "TurnObserver.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace vxdemo {

class Model;
class AlarmEngine;

class BrowserFanout : public TurnObserver {
public:
    static constexpr std::chrono::milliseconds kMinInterval{16};

    void onTurn(const TurnChanges& changes) override;
    bool wantsPublications() const override { return fHub.size() > 0; }

    /// A browser joins: the hello message (kept current, see
    /// GreetingCache), the model state and every alarm, then every frame.
    /// Block thread.
    void greet(const std::shared_ptr<ClientConnection>& connection, const Model& model, double rate,
               const AlarmEngine& alarms);
    /// A block was written to outside the turn's notes (a browser's named
    /// value or tuning event): its record in the next hello is made anew.
    /// Block thread.
    void blockTouched(double handle) { fGreetings.forget(handle); }
    /// Anything may have changed (a script ran): every record is made anew.
    void blocksTouched() { fGreetings.forgetAll(); }
    ClientHub& hub() { return fHub; }
    const ClientHub& hub() const { return fHub; }

    /// The wire text of one front-end message (one message of a batch).
    static std::string encode(const FrontEndMessage& message);

private:
    void addOrdered(std::string text);
    void addModelState(const Model& model);
    void addFrontEnd(const FrontEndMessage& message);
    void addModelEvent(const TurnChanges& changes, const ModelEvent& event);
    void addBlockRecords(const TurnChanges& changes);
    void send();

    ClientHub fHub;
    GreetingCache fGreetings;
    // Which frames this turn builds (browsers of either wire connected).
    bool fPlain = true, fCompact = false;
    OutboundFrame fPending;         // the plain wire's
    OutboundFrame fCompactPending;  // the compact wire's, without its values
    wire::CompactPublications fCompactPublications;
    wire::CompactState fCompactState;
    PublisherKeys fKeys;
    std::chrono::steady_clock::time_point fLastFrame{};
    bool fLastHadOrdered = true;
    std::uint64_t fSteps = 0;
    double fRate = 50;  // of the model installed last
};

}  // namespace vxdemo
