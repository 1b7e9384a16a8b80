// What comes in from the broker on its way to the model: which topic feeds
// which signals, parameters and variables, the readings and refusals that
// arrived (each with its arrival time) and the loss of the connection,
// until the block thread applies them.
//
// Threading: route() and applyTo() on the block thread; take() and
// connectionLost() on the network thread; topics() anywhere. One mutex of
// its own, never held while calling out.
#pragma once

#include "ModelDescription.hpp"
#include "MqttPayload.hpp"
#include "ThreadAnnotations.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vxdemo {

class Model;

class MqttInbox {
public:
    /// The topics of a model just installed: its signals of kind "mqtt" and
    /// its "subscribe" names. What was queued for the previous one is dropped.
    void route(const ModelDescription& description) EXCLUDES(fMutex);
    /// The topics routed now, each once.
    std::vector<std::string> topics() const EXCLUDES(fMutex);

    /// What became of one message.
    struct Taken {
        bool routed = false;  ///< false: no target listens on the topic
        /// The last target's refusal (None: every target took a number).
        PayloadRefusal refusal = PayloadRefusal::None;
    };
    /// A message on `topic` that arrived at `arrivalMs` (Unix ms, read in
    /// the network callback): every target's reading or refusal is queued.
    Taken take(const std::string& topic, const char* payload, std::size_t size, std::int64_t arrivalMs)
        EXCLUDES(fMutex);
    /// The broker connection was lost: every value it feeds turns stale
    /// once applied (a reading queued before stays applied; one that
    /// arrives after reconnecting supersedes the loss).
    void connectionLost() EXCLUDES(fMutex);

    /// Applies what came in to `model`: readings set values (good, at their
    /// arrival), refusals make them bad with the refusal's words, a lost
    /// connection makes them stale. `valueSet(name, value)` is called for
    /// every parameter or variable set, after it is.
    void applyTo(Model& model, const std::function<void(const std::string&, double)>& valueSet) EXCLUDES(fMutex);

private:
    enum class TargetKind { Signal, Value };
    using Key = std::pair<TargetKind, std::string>;
    struct Target {
        Key key;
        std::string field;
    };
    using Routes = std::map<std::string, std::vector<Target>>;  // topic → targets
    /// What happened to one target since the last applyTo, oldest first.
    struct Entry {
        bool hasValue = false;  ///< a reading: `value` at `valueMs`
        double value = 0;
        std::int64_t valueMs = 0;
        const char* refusal = nullptr;  ///< then a refused message at `refusedMs`
        std::int64_t refusedMs = 0;
        bool lost = false;  ///< then the connection was lost
    };

    mutable Mutex fMutex;
    // Replaced whole by route(); a reader copies the pointer under the lock
    // and reads the routes it holds without it (they never change).
    std::shared_ptr<const Routes> fRoutes GUARDED_BY(fMutex) = std::make_shared<Routes>();
    std::map<Key, Entry> fQueue GUARDED_BY(fMutex);
};

}  // namespace vxdemo
