// The demo host as an MQTT client: signals of kind "mqtt" and the model's
// "subscribe" names come in from a broker, its "publish" names go out.
//
// Threading: libmosquitto's network loop runs on a thread of its own (callbacks
// there only parse and queue); everything that touches the model runs on the
// block thread, in afterBlockTask(). statusJson() may be called from any
// thread.
#pragma once

#include "ModelDescription.hpp"
#include "MqttInbox.hpp"
#include "MqttPayload.hpp"
#include "MqttSettings.hpp"
#include "ValueQuality.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace vxdemo {

class Model;

class MqttBridge {
public:
    /// `wake` queues an (empty) task on the block thread, so that
    /// afterBlockTask runs soon; false when the queue is full (the next tick
    /// drains then). `clock` stamps each message's arrival (network thread).
    MqttBridge(MqttOptions options, std::function<bool()> wake, WallClock clock = wallClockMs);
    ~MqttBridge();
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
    /// ones as bad, a lost connection as stale: see MqttInbox), then
    /// publishes the changed "publish" names. Runs after every block-thread
    /// task and tick.
    void afterBlockTask(Model& model);

    /// Publishes `json` (an alarm transition) on the model's alarm topic,
    /// when it names one and the broker is connected; QoS 1, not retained
    /// (each is an event, not a state). Never waits for the network.
    void publishAlarm(const std::string& json);

    /// Disconnects and ends the network thread. Any thread; idempotent.
    void stop();

    /// {"enabled","connected","broker","received","refused","published",...}
    std::string statusJson() const;

private:
    void startConnection(const ModelDescription& description, std::vector<std::string>& notes);
    void networkLoop();
    void subscribeAll();
    void onConnect(int rc);
    void onDisconnect(int rc);
    void onMessage(const mosquitto_message& message);
    void noteRefusal(const std::string& topic, PayloadRefusal why);
    void setLastError(const std::string& text);
    void wakeBlockThread();

    static void connectCallback(mosquitto*, void* self, int rc);
    static void disconnectCallback(mosquitto*, void* self, int rc);
    static void messageCallback(mosquitto*, void* self, const mosquitto_message* message);
    static void publishCallback(mosquitto*, void* self, int mid);

    MqttOptions fOptions;
    std::function<bool()> fWake;
    const WallClock fClock;
    mosquitto* fClient = nullptr;
    MqttUrl fUrl;
    std::string fClientId;
    std::atomic<bool> fLoopRunning{false};
    std::atomic<bool> fRefusedByBroker{false};
    std::thread fNetworkThread;
    std::mutex fStopMutex;
    std::condition_variable fStopChanged;

    MqttInbox fInbox;  // routes and what came in; locked on its own, after fMutex

    mutable std::mutex fMutex;  // guards the members up to fLastError
    std::set<std::string> fSubscribed;
    std::string fLastError;
    std::string fLastRefusal;
    std::chrono::steady_clock::time_point fLastRefusalLog{};
    unsigned long fRefusalsNotLogged = 0;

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
};

}  // namespace vxdemo
