/*
 * Connects the running model to an MQTT broker in both directions. bind takes the topics of a
 * model and, the first time a broker is known, starts a network thread that connects, retries and
 * receives. Incoming messages go into fInbox and wake the block thread, which moves them into the
 * model with applyTo; after a turn, onTurn publishes changed values and alarm events. The threads
 * share atomic flags and counters, while the subscribed topics and the last error texts are
 * guarded by fMutex. fLastPublished links the two directions, so that a value from the broker is
 * not sent straight back.
 */
#include "MqttBridge.hpp"

#include "AlarmJournal.hpp"
#include "JsonText.hpp"
#include "Model.hpp"
#include "MqttLinkText.hpp"

#include <Poco/JSON/Object.h>

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <unistd.h>

namespace vxdemo {

namespace {

constexpr int kKeepAliveSeconds = 15;
constexpr int kQos = 1;
// The wait doubles after each failure up to the cap: 1, 2, 4, 8, 16, 30, 30 seconds.
constexpr std::chrono::seconds kFirstRetry{1}, kLastRetry{30};

// call_once lets several bridges in one process share a single library set-up.
void initialiseLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

std::string connackText(int rc) {
    if (rc == 0) return "accepted";
    // MQTT 5 reason codes are 128 and up, 3.1.1 return codes 1 to 5.
    if (rc >= 128) return mosquitto_reason_string(rc);
    return mosquitto_connack_string(rc);
}

}  // namespace

// Returns why the password must not be sent, or an empty text when there is none or it may go. The
// broker has to come from --mqtt, and the connection has to use TLS unless plain sending was
// allowed. startConnection asks again before it hands the password to the client.
std::string mqttPasswordRefusal(const MqttOptions& options) {
    if (!options.hasPassword) return {};
    if (options.url.empty()) {
        return "an MQTT password (--mqtt-password-file or VX_MQTT_PASSWORD) goes only to the broker named by "
               "--mqtt URL, never to one a model file names; give --mqtt";
    }
    MqttUrl url;
    try {
        url = parseMqttUrl(options.url);
    } catch (const MqttUrlError& e) {
        return std::string("--mqtt: ") + e.what();
    }
    if (!url.tls && !options.allowPlainPassword) {
        return "refusing to send the MQTT password to " + url.display() +
               " over plain TCP, where anyone on the path can read it; use mqtts:// (with --mqtt-ca FILE) or "
               "--mqtt-allow-plain-password";
    }
    return {};
}

MqttBridge::MqttBridge(MqttOptions options, std::function<bool()> wake, WallClock clock)
    : fOptions(std::move(options)), fWake(std::move(wake)), fClock(std::move(clock)) {}

// The network thread uses fClient, so it has to be joined before the client is destroyed.
MqttBridge::~MqttBridge() {
    stop();
    if (fClient) mosquitto_destroy(fClient);
    // The password is wiped from memory we own.
    std::fill(fOptions.password.begin(), fOptions.password.end(), '\0');
}

// Called for each new model. Routes and topics are replaced each time, but the client is made only
// once and then kept. Problems that leave the host usable go into notes; those in startConnection
// throw.
void MqttBridge::bind(const ModelDescription& description, std::vector<std::string>& notes) {
    std::set<std::string> subscribedNames;
    for (const auto& p : description.mqtt.subscribe) subscribedNames.insert(p.first);
    fPublish = description.mqtt.publish;
    fAlarmTopic = description.mqtt.alarmTopic;
    fSubscribedNames = std::move(subscribedNames);
    // The remembered values belong to the old model's names; kept, they could suppress the first
    // publication of an equal value on a new topic.
    fLastPublished.clear();

    std::vector<std::string> toSubscribe, toUnsubscribe;
    bool routesTopics = false;
    {
        // Under fMutex: subscribeAll sees either the old routes or the new.
        MutexLock lock(fMutex);
        fInbox.route(description);
        const std::vector<std::string> topics = fInbox.topics();
        routesTopics = !topics.empty();
        // Only the difference is sent: going from topics {a, b} to {b, c} unsubscribes a and
        // subscribes c, while b runs on undisturbed. Without a connection nothing is sent, as
        // onConnect subscribes to what the inbox then routes.
        if (fConnected) {
            const std::set<std::string> wanted(topics.begin(), topics.end());
            for (const std::string& t : wanted)
                if (!fSubscribed.count(t)) toSubscribe.push_back(t);
            for (const std::string& t : fSubscribed)
                if (!wanted.count(t)) toUnsubscribe.push_back(t);
            fSubscribed = wanted;
        }
    }
    for (const std::string& t : toUnsubscribe) mosquitto_unsubscribe(fClient, nullptr, t.c_str());
    for (const std::string& t : toSubscribe) {
        mosquitto_subscribe_v5(fClient, nullptr, t.c_str(), kQos, MQTT_SUB_OPT_NO_LOCAL, nullptr);
    }
    // Makes the next publishChanged send the new model's values even if the turn itself changed
    // none of them.
    fRepublish = true;

    if (fClient) {
        // An existing client is never moved to another broker. That needs no note when --mqtt
        // decides the broker anyway, or when the model names none or the same one.
        if (!fOptions.url.empty() || description.mqtt.broker.empty() || description.mqtt.broker == fUrl.display()) {
            return;
        }
        notes.push_back("mqtt: the model names the broker " + description.mqtt.broker +
                        "; the host stays connected to " + fUrl.display() + " until it restarts");
        return;
    }
    const bool wantsBroker = routesTopics || !fPublish.empty();
    if (fOptions.url.empty() && description.mqtt.broker.empty()) {
        if (wantsBroker) {
            notes.push_back("mqtt: the model binds topics but names no broker (give --mqtt URL or \"mqtt\": "
                            "{\"broker\": URL}); those signals stay at their initial values");
        }
        return;
    }
    // A named broker is enough to connect, even if this model binds no topics yet: a later model
    // can then add its topics to the running connection.
    startConnection(description, notes);
}

// Sets the client up completely before the thread starts, since the network loop reads fUrl and
// fClient without a lock. The command line's address goes before the model's, and a user name in
// the address before the one in the model's settings.
void MqttBridge::startConnection(const ModelDescription& description, std::vector<std::string>&) {
    fUrl = parseMqttUrl(fOptions.url.empty() ? description.mqtt.broker : fOptions.url);
    const std::string username = !fUrl.username.empty() ? fUrl.username : description.mqtt.username;
    // The process id keeps two hosts on one machine apart; a broker drops the older connection
    // when a second client arrives with the same id.
    fClientId = !description.mqtt.clientId.empty() ? description.mqtt.clientId
                                                    : "vx-demo-host-" + std::to_string(::getpid());
    // Tried here so that an unreadable file is reported under its option name, before a client
    // exists.
    if (!fOptions.caFile.empty()) {
        std::ifstream probe(fOptions.caFile);
        if (!probe) throw std::runtime_error("--mqtt-ca: cannot read '" + fOptions.caFile + "'");
    }
    initialiseLibrary();
    // The arguments ask for a clean session, so the broker keeps no subscriptions for us and
    // onConnect has to subscribe every time. `this` comes back as the `self` of the static
    // callbacks.
    fClient = mosquitto_new(fClientId.c_str(), true, this);
    if (!fClient) throw std::runtime_error("mqtt: cannot make a client (out of memory?)");
    // The no-local subscribe option exists only in MQTT 5.
    mosquitto_int_option(fClient, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_connect_callback_set(fClient, &MqttBridge::connectCallback);
    mosquitto_disconnect_callback_set(fClient, &MqttBridge::disconnectCallback);
    mosquitto_message_callback_set(fClient, &MqttBridge::messageCallback);
    mosquitto_publish_callback_set(fClient, &MqttBridge::publishCallback);
    // Publishing happens on the block thread while this client's network
    // loop runs on its own.
    mosquitto_threaded_set(fClient, true);
    // The password goes only where the command line sent it, the same rule
    // as at start: a model file cannot draw it to a broker of its choosing.
    const bool sendPassword = fOptions.hasPassword && mqttPasswordRefusal(fOptions).empty();
    if (fOptions.hasPassword && !sendPassword) {
        std::fprintf(stderr, "mqtt: the password is not sent to %s (only to the --mqtt broker, over TLS unless "
                             "--mqtt-allow-plain-password)\n", fUrl.display().c_str());
    }
    if (!username.empty() || sendPassword) {
        int rc = mosquitto_username_pw_set(fClient, username.empty() ? nullptr : username.c_str(),
                                           sendPassword ? fOptions.password.c_str() : nullptr);
        if (rc != MOSQ_ERR_SUCCESS) throw std::runtime_error(std::string("mqtt: user name: ") + mqttLinkErrorText(rc, errno));
    }
    if (fUrl.tls) {
        const char* caFile = fOptions.caFile.empty() ? nullptr : fOptions.caFile.c_str();
        // The library needs a CA file or a CA directory; the system's directory is used only when
        // no file was given.
        const char* caPath = caFile ? nullptr : "/etc/ssl/certs";
        int rc = mosquitto_tls_set(fClient, caFile, caPath, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) throw std::runtime_error(std::string("mqtt: TLS set-up: ") + mqttLinkErrorText(rc, errno));
    } else if (!fOptions.caFile.empty()) {
        // A CA file with a plain address is an error, because ignoring it would leave the user
        // believing the connection is encrypted.
        throw std::runtime_error("--mqtt-ca is for a TLS broker (mqtts://HOST:PORT); the broker is " + fUrl.display());
    }
    fEnabled = true;
    std::fprintf(stderr, "mqtt: connecting to %s as '%s'\n", fUrl.display().c_str(), fClientId.c_str());
    // Set before the thread starts; otherwise networkLoop could see false and end at once.
    fLoopRunning = true;
    fNetworkThread = std::thread([this] { networkLoop(); });
}

// Each round makes one connection attempt, serves the connection until it fails, reports why and
// waits. It ends only when stop clears fLoopRunning.
void MqttBridge::networkLoop() {
    // Our own loop instead of the library's: its thread gives up for good on
    // some errors (a refused login, a failed TLS handshake), and a
    // dashboard must keep trying however the broker fails.
    auto backoff = kFirstRetry;
    auto wait = [&] {
        std::fprintf(stderr, "mqtt: retrying in %lld s\n", static_cast<long long>(backoff.count()));
        // The end time is fixed before the loop, so a spurious wake-up goes back to waiting for
        // the remainder only, not for a whole new period.
        const auto until = std::chrono::steady_clock::now() + backoff;
        UniqueLock lock(fStopMutex);
        while (fLoopRunning && fStopChanged.wait_until(lock, until) != std::cv_status::timeout) {
        }
        backoff = std::min(backoff * 2, kLastRetry);
    };
    while (fLoopRunning) {
        // Cleared for each attempt. onConnect sets it when the broker says no, and the general
        // "cannot reach" text below then does not replace the broker's own reason.
        fRefusedByBroker = false;
        // Success here means only that the attempt has begun; whether the broker accepts comes
        // later through onConnect, called from within mosquitto_loop.
        int rc = mosquitto_connect_async(fClient, fUrl.host.c_str(), fUrl.port, kKeepAliveSeconds);
        if (rc == MOSQ_ERR_SUCCESS) {
            // The 100 ms limit bounds how long a quiet connection takes to notice that
            // fLoopRunning was cleared.
            while (fLoopRunning && (rc = mosquitto_loop(fClient, 100, 1)) == MOSQ_ERR_SUCCESS) {
                // Only an accepted connection resets the wait. A broker that takes the TCP
                // connection but refuses the login still meets growing pauses.
                if (fConnected) backoff = kFirstRetry;
            }
        }
        if (!fLoopRunning) break;
        // The disconnect callback may have cleared fConnected already.
        fConnected = false;
        // fSessionUp outlives onDisconnect, which clears only fConnected, so it still tells a lost
        // session from an attempt that never succeeded.
        const bool wasConnected = fSessionUp.exchange(false);
        if (wasConnected) {
            // What this broker fed is no longer current.
            fInbox.connectionLost();
            wakeBlockThread();
        }
        if (!fRefusedByBroker) {
            const std::string why = mqttLinkErrorText(rc, errno);
            const std::string text = (wasConnected ? "connection to " + fUrl.display() + " lost: "
                                                   : "cannot reach " + fUrl.display() + ": ") + why;
            setLastError(text);
            std::fprintf(stderr, "mqtt: %s\n", text.c_str());
        }
        wait();
    }
    mosquitto_disconnect(fClient);
    fConnected = false;
}

// May be called repeatedly: only the call that turns fLoopRunning from true to false does the
// work. Returns once the network thread has ended.
void MqttBridge::stop() {
    if (!fLoopRunning.exchange(false)) return;
    {
        // The empty locked section closes a gap: without it the flag could change and the notify
        // pass just after the loop tested the flag but before it slept, and stop would sit out a
        // wait of up to 30 seconds.
        MutexLock lock(fStopMutex);
    }
    fStopChanged.notify_all();
    if (fNetworkThread.joinable()) fNetworkThread.join();
}

// Takes fMutex itself, so it must not be called with that lock held. Used from both the network
// and the block thread.
void MqttBridge::setLastError(const std::string& text) {
    MutexLock lock(fMutex);
    fLastError = text;
}

// ---- network thread ----

void MqttBridge::connectCallback(mosquitto*, void* self, int rc) { static_cast<MqttBridge*>(self)->onConnect(rc); }
void MqttBridge::disconnectCallback(mosquitto*, void* self, int rc) {
    static_cast<MqttBridge*>(self)->onDisconnect(rc);
}
void MqttBridge::messageCallback(mosquitto*, void* self, const mosquitto_message* message) {
    if (message) static_cast<MqttBridge*>(self)->onMessage(*message);
}
void MqttBridge::publishCallback(mosquitto*, void* self, int) {
    // QoS 1: called when the broker has acknowledged the message.
    ++static_cast<MqttBridge*>(self)->fPublished;
}

// Runs on the network thread for each answer to a connection attempt, refusals included.
// Subscriptions go out before fConnected is set, and so before the block thread starts to publish.
void MqttBridge::onConnect(int rc) {
    if (rc != 0) {
        fRefusedByBroker = true;
        const std::string why = "the broker refused the connection: " + connackText(rc);
        setLastError(why);
        std::fprintf(stderr, "mqtt: %s\n", why.c_str());
        return;
    }
    ++fConnects;
    std::fprintf(stderr, "mqtt: connected to %s\n", fUrl.display().c_str());
    subscribeAll();
    fSessionUp = true;
    fConnected = true;
    // The broker's retained values may be older than ours: publish them all again.
    fRepublish = true;
    wakeBlockThread();
}

void MqttBridge::wakeBlockThread() {
    // One wake-up task at a time: at high message rates the block thread
    // takes everything that came in meanwhile in one go.
    if (!fWakePosted.exchange(true) && !fWake()) fWakePosted = false;
}

// Copies the topics under the lock and talks to the library after releasing it. fSubscribed is
// replaced whole, as the new session starts without subscriptions; bind later compares against it.
void MqttBridge::subscribeAll() {
    std::vector<std::string> topics;
    {
        MutexLock lock(fMutex);
        topics = fInbox.topics();
        fSubscribed = std::set<std::string>(topics.begin(), topics.end());
    }
    // No-local: the broker does not send back what this client publishes.
    for (const std::string& t : topics) {
        mosquitto_subscribe_v5(fClient, nullptr, t.c_str(), kQos, MQTT_SUB_OPT_NO_LOCAL, nullptr);
    }
}

void MqttBridge::onDisconnect(int) {
    // The network loop returns with the reason next and reports it.
    fConnected = false;
}

void MqttBridge::onMessage(const mosquitto_message& message) {
    if (!message.topic) return;
    // Its time is when it arrived here, not when the block thread applies it.
    const std::int64_t arrivalMs = fClock();
    // An empty payload becomes size 0, so a negative length can never turn into a huge unsigned
    // one.
    const std::size_t size = message.payloadlen > 0 ? static_cast<std::size_t>(message.payloadlen) : 0;
    const MqttInbox::Taken taken =
        fInbox.take(message.topic, static_cast<const char*>(message.payload), size, arrivalMs);
    if (!taken.routed) return;  // a topic the current model no longer uses
    ++fReceived;
    // A refused message counts in both fReceived and fRefused, so fReceived is the total of routed
    // messages.
    if (taken.refusal != PayloadRefusal::None) noteRefusal(message.topic, taken.refusal);
    // A refusal is news too: the value turns bad.
    wakeBlockThread();
}

// Keeps the reason for the status and logs it with a limit. With 50 refusals within a second, the
// first is printed and 49 are counted; the next line printed, a second or more after the first,
// reports those 49.
void MqttBridge::noteRefusal(const std::string& topic, PayloadRefusal why) {
    ++fRefused;
    // The sender chooses the topic, so its length in the log and the status is capped.
    const std::string text = std::string(payloadRefusalText(why)) + " (topic '" + topic.substr(0, 200) + "')";
    MutexLock lock(fMutex);
    fLastRefusal = text;
    // At most one line a second: a misbehaving publisher must not flood the log.
    const auto now = std::chrono::steady_clock::now();
    if (now - fLastRefusalLog < std::chrono::seconds(1)) {
        ++fRefusalsNotLogged;
        return;
    }
    fLastRefusalLog = now;
    if (fRefusalsNotLogged) {
        std::fprintf(stderr, "mqtt: refused a message: %s; %lu more refused since the last report\n", text.c_str(),
                     fRefusalsNotLogged);
    } else {
        std::fprintf(stderr, "mqtt: refused a message: %s\n", text.c_str());
    }
    fRefusalsNotLogged = 0;
}

// ---- block thread ----

void MqttBridge::publishAlarm(const std::string& json) {
    // Alarm events are not queued here: one that occurs while the broker is away is not published
    // later.
    if (fAlarmTopic.empty() || !fConnected) return;
    // Not retained, unlike the values in publishChanged: an event is over once told, and a later
    // subscriber should not take it for a new one.
    const int rc = mosquitto_publish(fClient, nullptr, fAlarmTopic.c_str(), static_cast<int>(json.size()), json.data(),
                                     kQos, false);
    if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_NO_CONN) {
        setLastError("publishing on '" + fAlarmTopic + "' failed: " + mqttLinkErrorText(rc, errno));
    }
}

void MqttBridge::applyTo(Model& model) {
    // Cleared before the inbox is emptied. A message arriving during the work then posts a new
    // wake-up; clearing afterwards could swallow it and leave its value lying until the next
    // message.
    fWakePosted = false;
    // Came from the broker: not to be sent back.
    fInbox.applyTo(model, [this](const std::string& name, double value) { fLastPublished[name] = value; });
}

void MqttBridge::onTurn(const TurnChanges& changes) {
    // Alarms come before the checks on values, since they are due even when the model publishes no
    // values at all.
    if (changes.alarms && !fAlarmTopic.empty() && fConnected) {
        for (const AlarmEvent& e : changes.alarmEvents) publishAlarm(alarmEntryJson(journalEntryOf(*changes.alarms, e)));
    }
    if (!changes.model || fPublish.empty() || !fConnected) return;
    // Only parameters and variables are published: a turn that changed
    // none of them has nothing new, unless the broker asks for everything.
    bool wanted = changes.allValues || fUnsent || fRepublish;
    // Going backwards, the last entry decides: with 5 signals, changes at 1 and 3 stop at 3 and
    // publish nothing, while changes at 1 and 7 find 7 at once.
    for (auto it = changes.values.rbegin(); !wanted && it != changes.values.rend(); ++it) {
        if (it->index < changes.signalCount) break;  // in index order: signals come first
        wanted = true;
    }
    if (wanted) publishChanged(*changes.model);
}

// Compares every bound name with what the broker last had and sends only the differences. Must run
// on the block thread, because it reads the model and uses fLastPublished without a lock.
void MqttBridge::publishChanged(const Model& model) {
    const host::Workspace& ws = model.workspace();
    // Taken and cleared in one step before sending, so a reconnect during the loop sets it anew
    // and the next turn publishes everything again.
    if (fRepublish.exchange(false)) {
        // A name that also comes in keeps the broker's value: the retained
        // message on its subscribe topic is the newer word.
        for (auto it = fLastPublished.begin(); it != fLastPublished.end();) {
            // Forgetting an entry is what makes the loop below send the value again, even if it is
            // unchanged.
            it = fSubscribedNames.count(it->first) ? std::next(it) : fLastPublished.erase(it);
        }
    }
    fUnsent = false;
    for (const auto& p : fPublish) {
        const double value = ws.hasParameter(p.first) ? ws.parameter(p.first) : ws.variable(p.first);
        if (!std::isfinite(value)) continue;
        auto last = fLastPublished.find(p.first);
        // Also stops echoes: if the broker brought 21.5 and applyTo noted it, an unchanged 21.5 is
        // not sent back.
        if (last != fLastPublished.end() && last->second == value) continue;
        const std::string text = formatNumber(value);
        // Retained, so that a client subscribing later gets the current value at once.
        const int rc = mosquitto_publish(fClient, nullptr, p.second.c_str(), static_cast<int>(text.size()),
                                         text.data(), kQos, true);
        if (rc == MOSQ_ERR_SUCCESS) {
            // Noted only on success; after a failure the old entry stays, the value still differs
            // and the retry sends it.
            fLastPublished[p.first] = value;
        } else {
            fUnsent = true;
            if (rc != MOSQ_ERR_NO_CONN) setLastError("publishing on '" + p.second + "' failed: " + mqttLinkErrorText(rc, errno));
        }
    }
}

// Wraps the status as one entry of a list of sources: name and protocol first, then the members of
// statusJson in their order.
std::vector<std::string> MqttBridge::sourceStatus() const {
    Poco::JSON::Object::Ptr o = new Poco::JSON::Object(Poco::JSON_PRESERVE_KEY_ORDER);
    o->set("name", std::string("mqtt"));
    o->set("protocol", std::string("mqtt"));
    const Poco::JSON::Object::Ptr fields = parseJson(statusJson(), 8, true).extract<Poco::JSON::Object::Ptr>();
    for (const std::string& n : fields->getNames()) o->set(n, fields->get(n));
    return {toJson(o)};
}

// Can be called while the network thread runs: counters and flags are atomic, and the texts are
// copied under fMutex. The numbers are read one after another, so they need not belong to the same
// instant.
std::string MqttBridge::statusJson() const {
    Poco::JSON::Object o(Poco::JSON_PRESERVE_KEY_ORDER);
    const bool enabled = fEnabled.load();
    o.set("enabled", enabled);
    o.set("connected", fConnected.load());
    o.set("received", static_cast<Poco::UInt64>(fReceived.load()));
    o.set("refused", static_cast<Poco::UInt64>(fRefused.load()));
    o.set("published", static_cast<Poco::UInt64>(fPublished.load()));
    o.set("connects", static_cast<Poco::UInt64>(fConnects.load()));
    Poco::Dynamic::Var broker, clientId, lastError, lastRefusal;
    std::size_t topics = 0;
    {
        MutexLock lock(fMutex);
        // fEnabled is set only after the address and client id are complete, so both can be read
        // once it is true. Otherwise they stay empty, as do the error texts when there is nothing
        // to report.
        if (enabled) {
            broker = fUrl.display();
            clientId = fClientId;
        }
        if (!fLastError.empty()) lastError = fLastError;
        if (!fLastRefusal.empty()) lastRefusal = fLastRefusal;
        topics = fInbox.topics().size();
    }
    o.set("broker", broker);
    o.set("clientId", clientId);
    o.set("subscribedTopics", static_cast<Poco::UInt64>(topics));
    o.set("lastError", lastError);
    o.set("lastRefusal", lastRefusal);
    return toJson(Poco::Dynamic::Var(o));
}

}  // namespace vxdemo
