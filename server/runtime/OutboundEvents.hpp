// The one outbound path of the demo host: everything the running model tells
// the outside world (browsers today, a broker bridge later) passes through
// here as a stream of events, and each consumer subscribes to it.
//
// Threading: emit() and endTurn() are called on the block thread only, so
// every subscriber is called on the block thread, one event at a time, in
// the order the model produced them. A subscriber must not block (it is
// taking the simulation's time): copy what it needs and hand slow work
// (sockets, disk, a broker) to a thread of its own.
//
// Events of one turn (one task or one simulation step of the block thread)
// are followed by one endTurn(): a subscriber that batches sends its batch
// there.
#pragma once

#include "ThreadAnnotations.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vxdemo {

struct OutboundEvent {
    enum class Kind {
        /// A block sent a named value (notifyWebContentOfParamUpdate):
        /// `handle`, `name`, and `text` (UTF-8) or `flag` when `isFlag`.
        Param,
        /// A publication on a channel: `channel`, `text` (the block's JSON
        /// text, UTF-8), `key` (what identifies the publisher: the text's
        /// params.id, empty when it has none). A newer publication with the
        /// same channel and key supersedes an older one.
        Publication,
        /// A block's record changed (configuration, error state): `handle`,
        /// `text` = {"type":"block","block":BLOCK} as JSON.
        Block,
        /// The model's state (time, parameters, variables, signals): `text`
        /// = {"type":"model",...} as JSON. Ten times a second at most.
        ModelState,
        /// A new model replaced the old one: `text` = the hello message as
        /// JSON (every block record).
        ModelReplaced,
        /// Alarm states changed: `text` = {"type":"alarms",...} as JSON (see
        /// AlarmService).
        Alarms,
    };
    Kind kind = Kind::Param;
    double handle = 0;
    std::string name;
    std::string channel;
    std::string key;
    std::string text;
    bool isFlag = false;
    bool flag = false;
};

class OutboundSubscriber {
public:
    virtual ~OutboundSubscriber() = default;
    /// One event (block thread).
    virtual void onEvent(const OutboundEvent& event) = 0;
    /// The block thread's turn ended (block thread).
    virtual void onTurnEnd() {}
    /// False while nobody listens: the host then skips building events that
    /// cost more than the work that caused them (publications).
    virtual bool wantsEvents() const { return true; }
};

class OutboundEvents {
public:
    /// Subscribes; the subscriber must outlive its subscription. Any thread,
    /// but never from inside a subscriber's call (the list is locked then).
    void subscribe(OutboundSubscriber* subscriber) EXCLUDES(fMutex);
    void unsubscribe(OutboundSubscriber* subscriber) EXCLUDES(fMutex);

    /// True when some subscriber wants events now (any thread: the channel
    /// subscriber asks on whichever thread publishes).
    bool wanted() const EXCLUDES(fMutex);
    void emit(const OutboundEvent& event);
    void endTurn();

private:
    // Held while the subscribers are called, so that one unsubscribed from
    // another thread is no longer called once unsubscribe() returns.
    mutable Mutex fMutex;
    std::vector<OutboundSubscriber*> fSubscribers GUARDED_BY(fMutex);
};

/// The publisher key of a publication's text: the value of its first "id"
/// member (params.id of an update), as written; empty when there is none.
std::string publicationKey(const std::string& text);

}  // namespace vxdemo
