// The demo host as an MQTT client: signals of kind "mqtt" and the model's
// "subscribe" names come in from a broker, its "publish" names go out.
//
// In the turn pipeline it is an input (what came in is applied at each turn's
// end, before the turn's changes are taken) and an observer (the changed
// "publish" names and the alarm transitions go out, encoded here).
//
// Threading: libmosquitto's network loop runs on a thread of its own (callbacks
// there only parse and queue); everything that touches the model runs on the
// block thread, in applyTo() and onTurn(). statusJson() may be called from any
// thread.
#pragma once

#include "ModelDescription.hpp"
#include "MqttInbox.hpp"
#include "MqttPayload.hpp"
#include "MqttSettings.hpp"
#include "ThreadAnnotations.hpp"
#include "TurnObserver.hpp"
#include "ValueSource.hpp"
#include "ValueQuality.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace vxdemo {

class Model;

/// Empty when the password in `options` (if any) may be used as given, else
/// why not, for the refusal at start: it goes only to the --mqtt broker
/// (never to one a model file names), and over plain TCP (mqtt://) only
/// with allowPlainPassword.
std::string mqttPasswordRefusal(const MqttOptions& options);

class MqttBridge : public TurnInput, public TurnObserver, public ValueSource {
public:
    /// `wake` queues an (empty) task on the block thread, so that
    /// the turn's end applies what came in soon; false when the queue is full (the next tick
    /// drains then). `clock` stamps each message's arrival (network thread).
    MqttBridge(MqttOptions options, std::function<bool()> wake, WallClock clock = wallClockMs);
    ~MqttBridge() override;
    MqttBridge(const MqttBridge&) = delete;
    MqttBridge& operator=(const MqttBridge&) = delete;

    // ---- block thread ----
    /// The topics of a model just installed. The first call with a broker
    /// (the --mqtt option, else the model's) starts the connection; later
    /// models keep that connection and change only the topics. Notes for
    /// the user go to `notes`. Throws std::runtime_error for settings that
    /// cannot work (a TLS file that cannot be read).
    void bind(const ModelDescription& description, std::vector<std::string>& notes);
    /// Applies the values that came in (with their arrival times; refused
    /// ones as bad, a lost connection as stale: see MqttInbox). At every
    /// turn's end.
    void applyTo(Model& model) override;
    /// Publishes the "publish" names that changed (retained), and each alarm
    /// transition on the model's alarm topic when it names one (QoS 1, not
    /// retained: each is an event, not a state). Never waits for the network.
    void onTurn(const TurnChanges& changes) override;

    /// Disconnects and ends the network thread. Any thread; idempotent.
    void stop();

    /// {"enabled","connected","broker","received","refused","published",...}
    std::string statusJson() const EXCLUDES(fMutex);
    /// The broker as GET /api/sources lists it: name "mqtt", then statusJson()'s members.
    std::vector<std::string> sourceStatus() const override EXCLUDES(fMutex);

private:
    void startConnection(const ModelDescription& description, std::vector<std::string>& notes);
    void networkLoop();
    void subscribeAll() EXCLUDES(fMutex);
    void onConnect(int rc);
    void onDisconnect(int rc);
    void onMessage(const mosquitto_message& message);
    void noteRefusal(const std::string& topic, PayloadRefusal why) EXCLUDES(fMutex);
    void setLastError(const std::string& text) EXCLUDES(fMutex);
    void wakeBlockThread();
    void publishAlarm(const std::string& json);
    void publishChanged(const Model& model);

    static void connectCallback(mosquitto*, void* self, int rc);
    static void disconnectCallback(mosquitto*, void* self, int rc);
    static void messageCallback(mosquitto*, void* self, const mosquitto_message* message);
    static void publishCallback(mosquitto*, void* self, int mid);

    MqttOptions fOptions;
    std::function<bool()> fWake;
    const WallClock fClock;
    // Set once by startConnection() on the block thread before the network
    // thread starts and before fEnabled turns true; read without a lock
    // after that (statusJson() only once it sees fEnabled).
    mosquitto* fClient = nullptr;
    MqttUrl fUrl;
    std::string fClientId;
    std::atomic<bool> fLoopRunning{false};
    std::atomic<bool> fRefusedByBroker{false};
    std::thread fNetworkThread;
    // Guards no member (fLoopRunning is atomic): stop() takes it between
    // clearing fLoopRunning and notifying, so the wake-up cannot fall
    // between the retry wait's check and its sleep.
    Mutex fStopMutex;
    std::condition_variable_any fStopChanged;

    MqttInbox fInbox;  // routes and what came in; its own lock, taken inside fMutex

    mutable Mutex fMutex;
    std::set<std::string> fSubscribed GUARDED_BY(fMutex);
    std::string fLastError GUARDED_BY(fMutex);
    std::string fLastRefusal GUARDED_BY(fMutex);
    std::chrono::steady_clock::time_point fLastRefusalLog GUARDED_BY(fMutex){};
    unsigned long fRefusalsNotLogged GUARDED_BY(fMutex) = 0;

    std::atomic<bool> fEnabled{false};  // set once fUrl and fClientId hold
    std::atomic<bool> fConnected{false};
    std::atomic<bool> fSessionUp{false};  // network thread: connected since the last connect attempt
    std::atomic<bool> fWakePosted{false};
    std::atomic<bool> fRepublish{false};
    std::atomic<unsigned long long> fReceived{0}, fRefused{0}, fPublished{0}, fConnects{0};

    // Block thread only.
    std::vector<std::pair<std::string, std::string>> fPublish;  // name, topic
    std::string fAlarmTopic;                                     // block thread
    std::set<std::string> fSubscribedNames;
    std::map<std::string, double> fLastPublished;
    bool fUnsent = false;  // a publication failed: try again at the next turn
};

}  // namespace vxdemo
