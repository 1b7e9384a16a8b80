// Integration tests of the broker connection: a real mosquitto broker on a
// free loopback port (started and stopped by the test), the real
// vx_hmi_server, a WebSocket client as the browser, and the broker's
// command-line clients as the devices on the other side.
#include "test_support.hpp"

#include "EmbeddedFiles.hpp"
#include "ModelFile.hpp"
#include "MqttLinkText.hpp"

#include <gtest/gtest.h>

#include <Poco/JSON/Array.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <mosquitto.h>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The broker is spawned with the test's own environment, which posix_spawn takes as an explicit
// argument.
extern char** environ;

using namespace std::chrono_literals;
using vxdemo_test::blockNamed;
using vxdemo_test::HostProcess;
using vxdemo_test::kWait;
using vxdemo_test::readFile;
using vxdemo_test::TempDir;
using vxdemo_test::typeOf;
using vxdemo_test::writeFile;
using vxdemo_test::Message;
using vxdemo_test::parseObject;
using vxdemo_test::WsClient;

namespace {

/// Single quotes for the shell.
std::string shellQuoted(const std::string& s) {
    std::string out = "'";
    // Within single quotes the shell has no escape, so a quote closes the string, adds an escaped
    // quote and opens a new string: it's becomes 'it'\''s'.
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

/// Runs a shell command; its standard output (and the exit status).
std::string run(const std::string& command, int* status = nullptr) {
    // Standard error is part of the result only when the command itself redirects it with 2>&1.
    std::string out;
    // If the shell cannot be started the status is left untouched, which is why callers set it to
    // -1 beforehand.
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        // pclose() waits for the command and returns a wait status. The exit code is valid only
        // after a normal exit; an end by a signal is reported as -1.
        const int st = ::pclose(p);
        if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    return out;
}

// Looks in the extra directories first and then along PATH, and returns the first executable match
// or an empty text. The broker is commonly installed in an sbin directory, which an ordinary
// user's PATH may lack.
std::string findProgram(const std::string& name, const std::vector<std::string>& extraDirs) {
    std::vector<std::string> dirs = extraDirs;
    if (const char* path = std::getenv("PATH")) {
        std::string p = path;
        for (std::size_t start = 0;;) {
            const std::size_t colon = p.find(':', start);
            // For "/a:/b" the first pass takes "/a" and moves the start to 3. The second finds no
            // colon, and substr() cuts the oversized length at the end of the text, giving "/b".
            dirs.push_back(p.substr(start, colon - start));
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
    }
    for (const std::string& d : dirs) {
        const std::string f = d + "/" + name;
        if (::access(f.c_str(), X_OK) == 0) return f;
    }
    return "";
}

// Binding to port 0 lets the kernel choose a free port, and getsockname() reads the choice back.
// The socket is closed before returning so that the broker can bind the same port. The result is
// -1 when either call fails.
int freeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
        port = ntohs(a.sin_port);
    }
    ::close(fd);
    return port;
}

bool acceptsConnections(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    // A completed connect shows that something listens on the port; it says nothing about the
    // protocol spoken there.
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

/// Polls `condition` until it holds or `timeout` has passed.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kWait) {
    // The steady clock is used so that a change of the system time cannot shorten or lengthen the
    // wait.
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(50ms);
    }
    // One last look after the deadline: the condition may have come true during the final sleep.
    return condition();
}

/// A mosquitto broker on a loopback port, with a generated configuration.
class Broker {
public:
    // When the program is not found the constructor returns early, leaving the port at -1 and
    // ready false. Otherwise the broker has been started, and waited for, by the time the
    // constructor returns.
    Broker(const TempDir& dir, const std::string& extraConfig) : fDir(dir) {
        fProgram = findProgram("mosquitto", {"/usr/sbin", "/usr/local/sbin"});
        if (fProgram.empty()) return;
        port = freeLoopbackPort();
        // Without persistence a restarted broker has forgotten its retained messages and sessions,
        // so a client has to subscribe again. The extra lines come from the test and set access
        // rules or certificates.
        std::string config = "listener " + std::to_string(port) + " 127.0.0.1\npersistence false\n" + extraConfig;
        // Started as root, the broker would switch to its own user and lose
        // access to the test's files.
        if (const passwd* pw = ::getpwuid(::getuid())) config += std::string("user ") + pw->pw_name + "\n";
        writeFile(fDir.file("mosquitto.conf"), config);
        start();
    }
    ~Broker() { stop(); }

    bool available() const { return !fProgram.empty(); }

    // May be called again after stop(): the configuration file and the port stay the same, so a
    // host that is trying to reconnect finds the broker at its old address.
    void start() {
        std::vector<std::string> args = {fProgram, "-c", fDir.file("mosquitto.conf")};
        std::vector<char*> argv;
        // The pointers lead into the strings of args, which must therefore stay unchanged until
        // the spawn has returned.
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Appending keeps the log of an earlier run when the broker is restarted within a test.
        // Standard error is then sent to the same file.
        posix_spawn_file_actions_addopen(&actions, 1, fDir.file("broker.log").c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        // posix_spawn() returns an error number instead of setting -1, so each nonzero result is a
        // failure.
        if (::posix_spawn(&fPid, fProgram.c_str(), &actions, nullptr, argv.data(), environ) != 0) fPid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // A successful spawn only means that a process exists. The broker counts as ready once its
        // port accepts a connection, with ten seconds allowed for that.
        ready = fPid > 0 && eventually([&] { return acceptsConnections(port); }, 10s);
    }

    // Asks the broker to end, allows it about five seconds (200 checks, 25 ms apart) and then
    // kills it.
    void stop() {
        if (fPid <= 0) return;
        ::kill(fPid, SIGTERM);
        int status = 0;
        // waitpid() returns 0 while the process still runs. Once it has been collected here, the
        // next call returns -1 and not 0, so the kill below is skipped.
        for (int i = 0; i < 200 && ::waitpid(fPid, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(25ms);
        if (::waitpid(fPid, &status, WNOHANG) == 0) {
            ::kill(fPid, SIGKILL);
            ::waitpid(fPid, &status, 0);
        }
        // Marks the broker as gone, so that the destructor may call stop() again after a test has
        // done so.
        fPid = -1;
    }

    std::string log() const { return readFile(fDir.file("broker.log")); }
    /// A broker that hangs: its socket stays open, nothing answers.
    void pause() { ::kill(fPid, SIGSTOP); }
    // A suspended process does not act on SIGTERM until it is continued, so a paused broker has to
    // be resumed before stop() can end it in an orderly way.
    void resume() { ::kill(fPid, SIGCONT); }

    int port = -1;
    bool ready = false;

private:
    // Held by reference: the directory must outlive the broker. The fixture ensures this by
    // declaring it first.
    const TempDir& fDir;
    std::string fProgram;
    pid_t fPid = -1;
};

/// The demo model with broker bindings: "level" (a bare number) and "temp"
/// (a field, stale after 1 s) come from topics; the throttle goes out; the
/// setpoint comes in (and would go out, so that echoes can be seen).
std::string testModel(const std::string& broker, const std::string& username = "") {
    // Starting from the demo model gives the tests its gauges, its knob and its slider. The
    // changed model goes back through the writer, since the host is given a file.
    vxdemo::ModelDescription m = vxdemo::parseModelFile(vxdemo::embeddedDemoModelText());
    vxdemo::SignalDefinition level;
    level.name = "tankLevel";
    level.kind = "mqtt";
    // No field is set, so the whole payload must be a number. There is no staleAfter either, so
    // age alone does not make this signal stale.
    level.topic = "test/level";
    vxdemo::SignalDefinition temp;
    temp.name = "temp";
    temp.kind = "mqtt";
    temp.topic = "test/temp";
    // The number is taken from this member of a JSON payload: {"value": 61.25} gives 61.25.
    temp.field = "value";
    temp.staleAfter = 1;
    temp.initial = 20;
    m.signals.push_back(level);
    m.signals.push_back(temp);
    for (vxdemo::BlockDefinition& b : m.blocks) {
        // Two existing gauges are bound to the new signals, so that a message from the broker can
        // be followed to a block's publication in the browser.
        if (b.name == "levelGauge") b.binding.target = "tankLevel";
        if (b.name == "speedGauge") b.binding.target = "temp";
    }
    m.mqtt.present = true;
    m.mqtt.broker = broker;
    m.mqtt.clientId = "vx-test-host";
    m.mqtt.username = username;
    // The setpoint goes out on one topic and comes in on another. A value sent back out would
    // therefore show as a retained message on the outgoing topic.
    m.mqtt.publish = {{"throttle", "test/throttle"}, {"setpoint", "test/setpoint"}};
    m.mqtt.subscribe = {{"setpoint", "test/setpoint/set"}};
    return vxdemo::writeModelFile(m);
}

// Holds one broker, one host and the directory for their files. A test normally starts the broker
// first, because the model given to the host must name the broker's port, and then waits for the
// connection before publishing. The host's view is read over HTTP or through a WebSocket client,
// the broker's through its command-line clients.
class MqttHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        mosquittoPub = findProgram("mosquitto_pub", {"/usr/bin"});
        mosquittoSub = findProgram("mosquitto_sub", {"/usr/bin"});
        // Missing broker programs are a set-up fault (scripts/setup.sh), not a reason to skip.
        ASSERT_FALSE(findProgram("mosquitto", {"/usr/sbin", "/usr/local/sbin"}).empty())
            << "mosquitto not found in /usr/sbin or PATH (scripts/setup.sh installs it)";
        ASSERT_FALSE(mosquittoPub.empty() || mosquittoSub.empty()) << "mosquitto-clients are not installed";
    }

    // The host is stopped explicitly, while the broker and the directory still exist; those go
    // with the fixture's members afterwards.
    void TearDown() override { vxdemo_test::stopHost(host); }

    // The default lets clients in without a user name, which a broker with its own listener may
    // otherwise refuse. Tests with passwords or TLS replace the whole text.
    void startBroker(const std::string& extraConfig = "allow_anonymous true\n") {
        broker = std::make_unique<Broker>(dir, extraConfig);
        // A failed assertion in a helper leaves the helper only, not the test that called it. The
        // checks that follow in the tests then fail in turn.
        ASSERT_TRUE(broker->ready) << "the broker did not start:\n" << broker->log();
    }

    void startHost(const std::string& model, std::vector<std::string> extra = {}) {
        // Port 0 lets the host choose its own port, which is then kept in the fixture for the HTTP
        // and WebSocket calls. Saving goes to a separate file, so the model file stays as the test
        // wrote it.
        writeFile(dir.file("model.json"), model);
        std::vector<std::string> args = {"--port", "0", "--model", dir.file("model.json"), "--save-to",
                                         dir.file("saved.json")};
        args.insert(args.end(), extra.begin(), extra.end());
        vxdemo_test::startHost(host, port, args);
    }

    // Callers must check the result before using it, since a reply without a JSON object gives a
    // null message.
    Message mqttStatus() {
        vxdemo_test::HttpReply r = vxdemo_test::httpGet(port, "/api/mqtt");
        EXPECT_EQ(r.status, 200) << r.body;
        return parseObject(r.body);
    }

    // Without a status the result is -1, which no real count equals, so polling with an expected
    // count simply goes on.
    double counter(const char* name) {
        Message s = mqttStatus();
        return s ? s->getValue<double>(name) : -1;
    }

    // With false it waits for the loss of the connection instead. A status that could not be read
    // counts as neither state.
    bool waitConnected(bool connected = true) {
        return eventually([&] {
            Message s = mqttStatus();
            return s && s->getValue<bool>("connected") == connected;
        });
    }

    std::string brokerOptions(const std::string& tlsCa = "") const {
        // With quality of service 1 the publishing client waits for the broker's acknowledgement,
        // so its successful exit means that the broker has taken the message.
        std::string o = " -h 127.0.0.1 -p " + std::to_string(broker->port) + " -q 1";
        if (!tlsCa.empty()) o += " --cafile " + shellQuoted(tlsCa);
        return o;
    }

    void publish(const std::string& topic, const std::string& payload, const std::string& tlsCa = "",
                 bool retain = false) {
        // Stays -1 if the shell could not be started, so that this too fails the check below.
        int status = -1;
        run(shellQuoted(mosquittoPub) + brokerOptions(tlsCa) + (retain ? " -r" : "") + " -t " + shellQuoted(topic) + " -m " + shellQuoted(payload) +
                " 2>&1",
            &status);
        ASSERT_EQ(status, 0) << "mosquitto_pub failed";
    }

    // Sends the bytes of a file, so a payload that is very long or not valid text does not have to
    // pass through the shell's command line.
    void publishFile(const std::string& topic, const std::string& payload) {
        writeFile(dir.file("payload.bin"), payload);
        int status = -1;
        run(shellQuoted(mosquittoPub) + brokerOptions() + " -t " + shellQuoted(topic) + " -f " + shellQuoted(dir.file("payload.bin")) +
                " 2>&1",
            &status);
        ASSERT_EQ(status, 0) << "mosquitto_pub failed";
    }

    /// The retained message of `topic` as "RETAIN PAYLOAD", read by a fresh subscriber.
    std::string retained(const std::string& topic) {
        // The client ends after one message or after 20 seconds. The format puts the retain flag
        // first: "1 20" is a stored message with payload 20, while a message that was only passing
        // by would start with 0.
        std::string out = run(shellQuoted(mosquittoSub) + brokerOptions() + " -t " + shellQuoted(topic) +
                              " -C 1 -W 20 -F '%r %p' 2>&1");
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    }

    /// A publication of the block with this instance id carrying `value`.
    static std::function<bool(const Message&)> publicationOf(const std::string& instanceId, double value) {
        // The arguments are captured by value, because the returned function outlives this call.
        // The publication is JSON within JSON: the outer message carries a text that has to be
        // parsed again to reach its params.
        return [instanceId, value](const Message& m) {
            if (typeOf(m) != "publish") return false;
            Message text = parseObject(m->getValue<std::string>("text"));
            if (!text || !text->getObject("params")) return false;
            Message params = text->getObject("params");
            // The members are checked before they are read, since getValue() throws on a missing
            // one and publications of other blocks arrive here too.
            return params->has("id") && params->getValue<std::string>("id") == instanceId && params->has("value") &&
                   params->getValue<double>("value") == value;
        };
    }

    // Declared first and so destroyed last: the broker refers to it, and both processes keep files
    // in it.
    TempDir dir{"vx_mqtt_test"};
    std::unique_ptr<Broker> broker;
    std::unique_ptr<HostProcess> host;
    int port = -1;
    std::string mosquittoPub, mosquittoSub;
};

TEST_F(MqttHostTest, ANumberOnASignalTopicReachesTheBrowserAsTheBoundBlocksPublication) {
    startBroker();
    startHost(testModel("mqtt://127.0.0.1:" + std::to_string(broker->port)));
    ASSERT_TRUE(waitConnected()) << host->standardError();
    // The client is connected before anything is published, so the publications it waits for are
    // sent while it listens.
    WsClient client(port);
    Message hello = client.waitFor([](const Message& m) { return typeOf(m) == "hello"; }, kWait);
    ASSERT_TRUE(hello);
    // A publication carries the instance id and not the block's name; the hello message links the
    // two.
    const std::string levelId = blockNamed(hello, "levelGauge")->getObject("props")->getValue<std::string>("instanceId");
    const std::string tempId = blockNamed(hello, "speedGauge")->getObject("props")->getValue<std::string>("instanceId");

    publish("test/level", "42.5");
    EXPECT_TRUE(client.waitFor(publicationOf(levelId, 42.5), kWait)) << "no publication of 42.5";
    publish("test/temp", "{\"value\": 61.25, \"unit\": \"C\"}");
    EXPECT_TRUE(client.waitFor(publicationOf(tempId, 61.25), kWait)) << "no publication of the field's value";
    // The model state has the value as well.
    Message state = client.waitFor(
        [](const Message& m) {
            return typeOf(m) == "model" && m->getObject("signals")->getValue<double>("tankLevel") == 42.5;
        },
        kWait);
    EXPECT_TRUE(state);
    // Two messages were sent and both were accepted, one as a bare number and one through its
    // field.
    EXPECT_EQ(counter("received"), 2);
    EXPECT_EQ(counter("refused"), 0);
}

TEST_F(MqttHostTest, AKnobsTuningIsPublishedRetainedAndASubscribeTopicSetsAParameterWithoutEcho) {
    startBroker();
    startHost(testModel("mqtt://127.0.0.1:" + std::to_string(broker->port)));
    ASSERT_TRUE(waitConnected()) << host->standardError();
    // On connecting, the host publishes what it holds.
    EXPECT_EQ(retained("test/throttle"), "1 20");
    EXPECT_EQ(retained("test/setpoint"), "1 40");

    WsClient client(port);
    Message hello = client.waitFor([](const Message& m) { return typeOf(m) == "hello"; }, kWait);
    ASSERT_TRUE(hello);
    // Messages from the page name a block by its handle, which is taken from the hello message.
    const double knob = blockNamed(hello, "throttleKnob")->getValue<double>("handle");
    const double slider = blockNamed(hello, "setpointSlider")->getValue<double>("handle");
    // Imitates the browser turning the knob. The value is sent as text, although the handle is a
    // number.
    client.send("{\"type\":\"tuning\",\"handle\":" + std::to_string(knob) +
                ",\"event\":\"ValueChanged\",\"value\":\"70\"}");
    EXPECT_TRUE(eventually([&] { return retained("test/throttle") == "1 70"; }))
        << "the knob's value was not published retained: " << retained("test/throttle");

    // Read before the incoming message, so that an echo would show as a higher count afterwards.
    const double publishedBefore = counter("published");
    publish("test/setpoint/set", "65");
    // The slider bound to the parameter follows, and the model holds the value...
    Message follows = client.waitFor(
        [&](const Message& m) {
            return typeOf(m) == "param" && m->getValue<double>("handle") == slider &&
                   m->getValue<std::string>("name") == "Value" && m->getValue<std::string>("value") == "65";
        },
        kWait);
    EXPECT_TRUE(follows) << "the slider did not follow the subscribe topic";
    Message state = client.waitFor(
        [](const Message& m) {
            return typeOf(m) == "model" && m->getObject("parameters")->getValue<double>("setpoint") == 65;
        },
        kWait);
    EXPECT_TRUE(state);
    // ...but the value that came in is not sent back out.
    EXPECT_EQ(retained("test/setpoint"), "1 40");
    // The retained text alone would not be enough: it could be read before a late echo arrived.
    // The unchanged counter is a second witness.
    EXPECT_EQ(counter("published"), publishedBefore);
    // A later change of the same parameter from the page is published again.
    client.send("{\"type\":\"tuning\",\"handle\":" + std::to_string(slider) +
                ",\"event\":\"ValueChanged\",\"value\":\"30\"}");
    // Holding back the echo applies to the value that came in and not to the parameter for good,
    // so a change made on the page goes out as before.
    EXPECT_TRUE(eventually([&] { return retained("test/setpoint") == "1 30"; })) << retained("test/setpoint");
}

TEST_F(MqttHostTest, EveryKindOfBadPayloadIsRefusedAndCountedAndChangesNothing) {
    startBroker();
    startHost(testModel("mqtt://127.0.0.1:" + std::to_string(broker->port)));
    ASSERT_TRUE(waitConnected()) << host->standardError();
    publish("test/level", "5");
    // A good value comes first. With tankLevel at 5 the end of the test can tell a kept value from
    // one that a bad message has reset.
    ASSERT_TRUE(eventually([&] { return counter("received") == 1; }));

    // One payload to refuse, the value it would have fed, and the exact reason expected in that
    // value's quality.
    struct Case {
        const char* label;
        std::string topic, payload;
        const char* name;    // the value the topic feeds
        const char* reason;  // its quality's reason then
    };
    // The long payload consists of digits only, so its size is the reason for refusal and not its
    // content. The text 1e400 is well formed but exceeds the range of a double, hence the same
    // reason as for nan. The UTF-8 case gives its length explicitly, so that exactly its three
    // bytes are sent.
    const Case cases[] = {
        {"not a number", "test/level", "full", "tankLevel", "not a number"},
        {"not finite", "test/level", "nan", "tankLevel", "not a finite number"},
        {"out of range", "test/level", "1e400", "tankLevel", "not a finite number"},
        {"over 64 KiB", "test/level", std::string(64 * 1024 + 10, '7'), "tankLevel", "larger than 64 KiB"},
        {"invalid UTF-8", "test/level", std::string("4\xff\xfe", 3), "tankLevel", "not valid UTF-8"},
        {"missing field", "test/temp", "{\"celsius\": 20}", "temp", "the JSON object has no such field"},
        {"field not a number", "test/temp", "{\"value\": \"hot\"}", "temp", "the field is not a number"},
        {"parameter not a number", "test/setpoint/set", "high", "setpoint", "not a number"},
    };
    double refused = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        publishFile(c.topic, c.payload);
        ++refused;
        // The count must reach exactly one more per case: a message counted twice or not at all
        // makes the wait run out.
        EXPECT_TRUE(eventually([&] { return counter("refused") == refused; }))
            << "refused: " << counter("refused") << "\n" << host->standardError();
        Message s = mqttStatus();
        ASSERT_TRUE(s);
        EXPECT_FALSE(s->isNull("lastRefusal"));
        // The value it feeds is bad, with the refusal's words.
        std::string seen;
        // Polled, because the model's answer may trail the counter. The last quality seen is kept
        // for the failure message.
        EXPECT_TRUE(eventually([&] {
            Message m = parseObject(vxdemo_test::httpGet(port, "/api/model").body);
            Message q = m ? m->getObject("quality")->getObject(c.name) : nullptr;
            seen = q ? vxdemo_test::compactJson(q) : "";
            return q && q->getValue<std::string>("quality") == "bad" && q->getValue<std::string>("reason") == c.reason;
        })) << seen;
    }
    // Refused messages count as received too: the first good one and the eight cases make 9.
    EXPECT_EQ(counter("received"), 1 + refused);
    // Nothing stored changed, and the host is still well.
    Message model = parseObject(host ? vxdemo_test::httpGet(port, "/api/model").body : "");
    ASSERT_TRUE(model);
    // 5 is the good value sent first, 20 the signal's initial value, as temp has had no valid
    // message, and 40 the setpoint from the model file.
    EXPECT_EQ(model->getObject("signals")->getValue<double>("tankLevel"), 5);
    EXPECT_EQ(model->getObject("signals")->getValue<double>("temp"), 20);
    EXPECT_EQ(model->getObject("parameters")->getValue<double>("setpoint"), 40);
    EXPECT_NE(host->standardError().find("mqtt: refused a message"), std::string::npos) << host->standardError();
}

TEST_F(MqttHostTest, ASignalWithoutFreshMessagesIsMarkedStale) {
    startBroker();
    startHost(testModel("mqtt://127.0.0.1:" + std::to_string(broker->port)));
    ASSERT_TRUE(waitConnected()) << host->standardError();
    WsClient client(port);
    // The member is left out when nothing is stale, so a missing list is read as an empty set.
    auto staleList = [](const Message& m) {
        std::set<std::string> out;
        if (m && m->has("stale")) {
            Poco::JSON::Array::Ptr a = m->getArray("stale");
            for (std::size_t i = 0; i < a->size(); ++i) out.insert(a->getElement<std::string>(static_cast<unsigned>(i)));
        }
        return out;
    };
    // No message yet: stale (the initial value is no reading); the signal
    // without staleAfter never is.
    auto qualityOf = [](const Message& m, const std::string& name) {
        Message q = m && m->has("quality") ? m->getObject("quality")->getObject(name) : nullptr;
        return q ? q->getValue<std::string>("quality") : std::string("(none)");
    };
    Message first = client.waitFor([](const Message& m) { return typeOf(m) == "model"; }, kWait);
    ASSERT_TRUE(first);
    EXPECT_EQ(staleList(first), (std::set<std::string>{"temp"}));
    EXPECT_EQ(qualityOf(first, "temp"), "waiting");
    // No message has arrived, so there is no time to give. The initial value of 20 does not count
    // as a reading.
    EXPECT_TRUE(first->getObject("quality")->getObject("temp")->isNull("time"));
    const auto published = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch()).count();
    publish("test/temp", "{\"value\": 30}");
    // Value and freshness are required in the same message, because a model message built before
    // the arrival would still show the old state.
    Message fresh = client.waitFor(
        [&](const Message& m) {
            return typeOf(m) == "model" && m->getObject("signals")->getValue<double>("temp") == 30 && !m->has("stale");
        },
        kWait);
    ASSERT_TRUE(fresh) << "the signal did not turn fresh";
    EXPECT_EQ(qualityOf(fresh, "temp"), "good");
    const Poco::Int64 arrival = fresh->getObject("quality")->getObject("temp")->getValue<Poco::Int64>("time");
    // Both times are milliseconds of the system clock on the same machine, so the arrival must lie
    // between the publishing and the moment the message was built.
    EXPECT_GE(arrival, published);
    EXPECT_LE(arrival, fresh->getValue<Poco::Int64>("now"));
    // Nothing more is published, so the signal has to go stale by age alone while it keeps the
    // value 30.
    Message stale = client.waitFor(
        [&](const Message& m) {
            return typeOf(m) == "model" && staleList(m) == std::set<std::string>{"temp"} &&
                   m->getObject("signals")->getValue<double>("temp") == 30;
        },
        kWait);
    ASSERT_TRUE(stale) << "the signal did not turn stale again after its staleAfter";
    // Stale keeps the time of the last message, more than staleAfter ago.
    EXPECT_EQ(qualityOf(stale, "temp"), "stale");
    EXPECT_EQ(stale->getObject("quality")->getObject("temp")->getValue<Poco::Int64>("time"), arrival);
    // The age must exceed the staleAfter of 1 second, which is 1000 in these milliseconds.
    EXPECT_GT(stale->getValue<Poco::Int64>("now") - arrival, 1000);
}

TEST_F(MqttHostTest, ALostBrokerMakesWhatItFedStaleUntilItsNextMessageAndWhatWaitsWaitsOn) {
    startBroker();
    startHost(testModel("mqtt://127.0.0.1:" + std::to_string(broker->port)));
    ASSERT_TRUE(waitConnected()) << host->standardError();
    WsClient client(port);
    // Messages of other types give null, which the quality lookup turns into "(none)", so the
    // conditions below can be applied to each message that arrives.
    auto stampOf = [](const Message& m, const std::string& name) -> Message {
        return m && typeOf(m) == "model" ? m->getObject("quality")->getObject(name) : nullptr;
    };
    auto qualityOf = [&](const Message& m, const std::string& name) {
        Message q = stampOf(m, name);
        return q ? q->getValue<std::string>("quality") : std::string("(none)");
    };
    publish("test/level", "5");
    publish("test/setpoint/set", "65");
    // The two topics are taken independently, so this waits for one message that shows both as
    // good and the new setpoint.
    Message fed = client.waitFor(
        [&](const Message& m) { return qualityOf(m, "tankLevel") == "good" && qualityOf(m, "setpoint") == "good" &&
                                       m->getObject("parameters")->getValue<double>("setpoint") == 65; },
        kWait);
    ASSERT_TRUE(fed);
    // Kept for later: losing the broker must not alter this time, and the next message must
    // advance it.
    const Poco::Int64 levelTime = stampOf(fed, "tankLevel")->getValue<Poco::Int64>("time");
    EXPECT_EQ(qualityOf(fed, "temp"), "waiting");

    broker->stop();
    ASSERT_TRUE(waitConnected(false)) << "the host did not notice the broker going away";
    Message lost = client.waitFor([&](const Message& m) { return qualityOf(m, "tankLevel") == "stale"; }, kWait);
    ASSERT_TRUE(lost) << host->standardError();
    // Only the quality changes on a loss; the time of the last message and the value itself are
    // kept.
    EXPECT_EQ(stampOf(lost, "tankLevel")->getValue<Poco::Int64>("time"), levelTime);
    EXPECT_EQ(lost->getObject("signals")->getValue<double>("tankLevel"), 5);
    EXPECT_EQ(qualityOf(lost, "setpoint"), "stale");
    // This signal had no message before the loss, so there was no reading that could become stale.
    EXPECT_EQ(qualityOf(lost, "temp"), "waiting");
    // A value the broker does not feed is not touched.
    EXPECT_EQ(qualityOf(lost, "throttle"), "good");

    broker->start();
    ASSERT_TRUE(broker->ready) << broker->log();
    ASSERT_TRUE(waitConnected()) << host->standardError();
    // Connected again, but nothing new: stale still (two model messages
    // built after the reconnection).
    const Poco::Int64 connectedAt = std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch()).count();
    for (int i = 0; i < 2; ++i) {
        // Comparing with the time of the reconnection passes over messages that were built earlier
        // and are still queued in the client.
        Message reconnected = client.waitFor(
            [&](const Message& m) { return typeOf(m) == "model" && m->getValue<Poco::Int64>("now") > connectedAt; },
            kWait);
        ASSERT_TRUE(reconnected);
        EXPECT_EQ(qualityOf(reconnected, "tankLevel"), "stale");
        EXPECT_EQ(qualityOf(reconnected, "setpoint"), "stale");
    }
    // Only the level gets a new message. The setpoint's quality below must stay stale, which shows
    // that each value recovers by its own message and not through the connection.
    publish("test/level", "6");
    Message again = client.waitFor(
        [&](const Message& m) {
            return qualityOf(m, "tankLevel") == "good" && m->getObject("signals")->getValue<double>("tankLevel") == 6;
        },
        kWait);
    ASSERT_TRUE(again);
    EXPECT_GT(stampOf(again, "tankLevel")->getValue<Poco::Int64>("time"), levelTime);
    EXPECT_EQ(qualityOf(again, "setpoint"), "stale");
}

TEST_F(MqttHostTest, AStalledBrokerIsSaidInTheHostsOwnWordsAndReconnectedOnceItAnswers) {
    startBroker();
    startHost(testModel("mqtt://127.0.0.1:" + std::to_string(broker->port)));
    ASSERT_TRUE(waitConnected()) << host->standardError();
    // The connection stays open and nothing reports an error, so the host can notice the silence
    // only through the keep-alive time.
    broker->pause();
    // Nothing in for one and a half keep-alive times (15 s): the link is given up.
    const bool noticed = eventually([&] {
        Message s = mqttStatus();
        return s && !s->getValue<bool>("connected");
    }, 60s);
    // Resumed before the assertion that may end the test, so that the broker can react when the
    // fixture stops it.
    broker->resume();
    ASSERT_TRUE(noticed) << host->standardError();
    const std::string said = mqttStatus()->getValue<std::string>("lastError");
    // The whole sentence is compared, with the broker's address in it, so the library's own
    // wording cannot slip in.
    EXPECT_EQ(said, "connection to mqtt://127.0.0.1:" + std::to_string(broker->port) +
                        " lost: the broker stopped answering (nothing within the keep-alive time)");
    EXPECT_EQ(host->standardError().find("Unknown error"), std::string::npos) << host->standardError();
    ASSERT_TRUE(waitConnected()) << host->standardError();
}

TEST(MqttLinkText, EveryErrorOfTheLibraryHasWordsOfItsOwn) {
    // Starts at 1 because 0 means success. The second argument stands for errno, which matters for
    // the code that refers to it.
    for (int rc = 1; rc <= 31; ++rc) {
        const std::string text = vxdemo::mqttLinkErrorText(rc, ENOENT);
        EXPECT_EQ(text.find("Unknown"), std::string::npos) << rc;
        EXPECT_FALSE(text.empty()) << rc;
    }
    // This code means that the reason is in errno, so the text must be the system's own for that
    // error.
    EXPECT_EQ(vxdemo::mqttLinkErrorText(MOSQ_ERR_ERRNO, ECONNREFUSED), std::strerror(ECONNREFUSED));
    // A number outside the library's list gets a general text that still names the code.
    EXPECT_EQ(vxdemo::mqttLinkErrorText(99, 0), "error 99 of the MQTT library");
}

TEST_F(MqttHostTest, TheHostServesWithoutABrokerAndReconnectsWhenItComesBack) {
    // The broker's port is known, but nothing listens there yet.
    startBroker();
    const int brokerPort = broker->port;
    // The broker was started only to obtain its port and configuration; stopping it leaves an
    // address where nothing listens.
    broker->stop();
    startHost(testModel("mqtt://127.0.0.1:" + std::to_string(brokerPort)));
    Message s = mqttStatus();
    ASSERT_TRUE(s);
    // Enabled says that a broker is configured, connected that the link is up. Here the first
    // holds without the second, and the host still answers requests.
    EXPECT_TRUE(s->getValue<bool>("enabled"));
    EXPECT_FALSE(s->getValue<bool>("connected"));
    EXPECT_EQ(s->getValue<std::string>("broker"), "mqtt://127.0.0.1:" + std::to_string(brokerPort));
    EXPECT_TRUE(vxdemo_test::httpGet(port, "/api/model").status == 200);

    broker->start();
    ASSERT_TRUE(broker->ready) << broker->log();
    ASSERT_TRUE(waitConnected()) << host->standardError();
    // Failed attempts are not counted: the host has been running without a broker, and the first
    // success makes 1.
    EXPECT_EQ(counter("connects"), 1);

    broker->stop();
    ASSERT_TRUE(waitConnected(false)) << "the host did not notice the broker going away";
    Message lost = mqttStatus();
    EXPECT_NE(lost->getValue<std::string>("lastError").find("lost"), std::string::npos);
    broker->start();
    ASSERT_TRUE(broker->ready) << broker->log();
    ASSERT_TRUE(waitConnected()) << host->standardError();
    EXPECT_EQ(counter("connects"), 2);
    // The subscriptions are back too.
    publish("test/level", "7");
    // The broker keeps nothing across a restart, so this message can arrive only if the host has
    // subscribed again after reconnecting.
    EXPECT_TRUE(eventually([&] { return counter("received") == 1; }));
    EXPECT_NE(host->standardError().find("lost"), std::string::npos) << host->standardError();
}

TEST_F(MqttHostTest, ATlsBrokerIsReachedWithTheCertificateGivenByMqttCa) {
    int status = -1;
    run("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + shellQuoted(dir.file("key.pem")) + " -out " +
            shellQuoted(dir.file("cert.pem")) +
            " -days 1 -subj /CN=localhost -addext subjectAltName=IP:127.0.0.1,DNS:localhost 2>&1",
        &status);
    ASSERT_EQ(status, 0) << "openssl could not make the test certificate";
    startBroker("allow_anonymous true\ncertfile " + dir.file("cert.pem") + "\nkeyfile " + dir.file("key.pem") + "\n");
    const std::string url = "mqtts://127.0.0.1:" + std::to_string(broker->port);
    // Without the test's certificate the broker is not trusted: no
    // connection, and the state says why.
    startHost(testModel(url));
    // The host starts without the certificate and keeps running; the failure has to be visible in
    // its state, with a text that mentions TLS.
    EXPECT_TRUE(eventually([&] {
        Message s = mqttStatus();
        return s && !s->isNull("lastError") && s->getValue<std::string>("lastError").find("TLS") != std::string::npos;
    })) << host->standardError();
    EXPECT_FALSE(mqttStatus()->getValue<bool>("connected"));
    // The first host is ended before the second one takes its place in the fixture.
    EXPECT_EQ(host->stop(SIGTERM, kWait), 0);
    host.reset();
    // The model names a plain broker; --mqtt overrides it.
    startHost(testModel("mqtt://127.0.0.1:1"), {"--mqtt", url, "--mqtt-ca", dir.file("cert.pem")});
    ASSERT_TRUE(waitConnected()) << host->standardError() << broker->log();
    // The model named a different address, so this shows that the command line won.
    EXPECT_EQ(mqttStatus()->getValue<std::string>("broker"), url);
    // The broker's single listener speaks TLS, so the publishing client needs the certificate as
    // well.
    publish("test/level", "12.5", dir.file("cert.pem"));
    EXPECT_TRUE(eventually([&] {
        Message m = parseObject(vxdemo_test::httpGet(port, "/api/model").body);
        return m && m->getObject("signals")->getValue<double>("tankLevel") == 12.5;
    }));
}

TEST_F(MqttHostTest, ThePasswordNeverShowsInTheProcessListLogsAnswersOrTheSavedModel) {
    // An unusual text with the process id in it, so that finding it in a listing or a log can only
    // mean the password itself.
    const std::string password = "Pw-" + std::to_string(::getpid()) + "-x9q";
    int status = -1;
    // The password is on this tool's command line, but the tool has ended before the process list
    // is examined.
    run("mosquitto_passwd -c -b " + shellQuoted(dir.file("passwords")) + " dash " + shellQuoted(password) + " 2>&1", &status);
    ASSERT_EQ(status, 0) << "mosquitto_passwd failed";
    startBroker("allow_anonymous false\npassword_file " + dir.file("passwords") + "\n");
    const std::string url = "mqtt://127.0.0.1:" + std::to_string(broker->port);
    const std::string model = testModel(url, "dash");
    // The password goes only to the --mqtt broker; this one is plain TCP.
    const std::vector<std::string> toBroker = {"--mqtt", url, "--mqtt-allow-plain-password"};

    // Runs the same checks for each way of passing the password, and ends the host so that the
    // next way can start its own.
    auto checkNoLeak = [&](const std::string& how) {
        SCOPED_TRACE(how);
        // Connected: the broker took the password, so the host had it.
        ASSERT_TRUE(waitConnected()) << host->standardError() << broker->log();
        const std::string pid = std::to_string(host->pid());
        // The first listing covers the arguments of all processes; the second adds the environment
        // of the host.
        const std::string ps = run("ps -ww -eo pid,args 2>&1") + run("ps eww -p " + pid + " 2>&1");
        // Guards against an empty or failed listing, in which the password would be absent for the
        // wrong reason.
        EXPECT_NE(ps.find("vx_hmi_server"), std::string::npos) << "ps shows no host:\n" << ps;
        EXPECT_EQ(ps.find(password), std::string::npos) << "the password shows in ps";
        // This file shows the environment area the process started with, so in the run that uses
        // VX_MQTT_PASSWORD the host must have cleared the value there and not just ignored it.
        EXPECT_EQ(readFile("/proc/" + pid + "/environ").find(password), std::string::npos);
        EXPECT_EQ(readFile("/proc/" + pid + "/cmdline").find(password), std::string::npos);
        vxdemo_test::HttpReply status = vxdemo_test::httpGet(port, "/api/mqtt");
        EXPECT_EQ(status.body.find(password), std::string::npos);
        auto saved = vxdemo_test::postScript(port, "{\"call\":\"save\"}");
        EXPECT_EQ(saved.first, 200) << saved.second;
        const std::string file = readFile(dir.file("saved.json"));
        // The user name belongs in the saved model. Finding it also proves that the file was
        // written before the password is looked for.
        EXPECT_NE(file.find("\"username\": \"dash\""), std::string::npos) << file;
        EXPECT_EQ(file.find(password), std::string::npos);
        // The host is stopped first, so that the output searched below includes what it writes
        // while ending.
        EXPECT_EQ(host->stop(SIGTERM, kWait), 0);
        EXPECT_EQ(host->standardError().find(password), std::string::npos) << host->standardError();
        EXPECT_EQ(host->standardOutput().find(password), std::string::npos);
        host.reset();
    };

    // The file ends in a newline. The connection succeeds, so the newline is not taken as part of
    // the password.
    writeFile(dir.file("password.txt"), password + "\n");
    ::chmod(dir.file("password.txt").c_str(), 0600);
    auto with = [&](std::vector<std::string> args) {
        // The options for the broker are added after the ones that give the password.
        args.insert(args.end(), toBroker.begin(), toBroker.end());
        return args;
    };
    startHost(model, with({"--mqtt-password-file", dir.file("password.txt")}));
    checkNoLeak("--mqtt-password-file");

    ::setenv("VX_MQTT_PASSWORD", password.c_str(), 1);
    // The variable is set just around the start and removed right after it. The running host does
    // not see the removal, since it has an environment of its own.
    startHost(model, toBroker);
    ::unsetenv("VX_MQTT_PASSWORD");
    checkNoLeak("VX_MQTT_PASSWORD");

    // A wrong password is refused by the broker and said in the state.
    writeFile(dir.file("password.txt"), "wrong\n");
    startHost(model, with({"--mqtt-password-file", dir.file("password.txt")}));
    EXPECT_TRUE(eventually([&] {
        Message s = mqttStatus();
        // The broker can be reached here and turns the login down, so the state must speak of a
        // refusal.
        return s && !s->isNull("lastError") &&
               s->getValue<std::string>("lastError").find("refused") != std::string::npos;
    })) << host->standardError();
    EXPECT_FALSE(mqttStatus()->getValue<bool>("connected"));
}

TEST_F(MqttHostTest, APasswordForAModelsBrokerOrForPlainTcpIsRefusedAtStart) {
    startBroker();
    const std::string url = "mqtt://127.0.0.1:" + std::to_string(broker->port);
    writeFile(dir.file("password.txt"), "Pw-refused-7k\n");
    ::chmod(dir.file("password.txt").c_str(), 0600);
    writeFile(dir.file("model.json"), testModel(url, "dash"));
    // Options added to a common command line, and a part of the message that the host must give
    // when it refuses them.
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // The first case gives no --mqtt, so only the model names a broker. The second names it on the
    // command line but does not allow a password over plain TCP. The third puts the user name into
    // the URL, which does not lift that restriction.
    const Case cases[] = {
        // The model names the broker: the password is not drawn to it.
        {{}, "never to one a model file names"},
        {{"--mqtt", url}, "--mqtt-allow-plain-password"},
        {{"--mqtt", "mqtt://dash@127.0.0.1:" + std::to_string(broker->port)}, "over plain TCP"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--port", "0", "--model", dir.file("model.json"), "--mqtt-password-file",
                                         dir.file("password.txt")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(args.back());
        HostProcess refused(args);
        // The host must end by itself with status 2, before it serves anything.
        EXPECT_EQ(refused.waitForExit(kWait), 2) << refused.standardError();
        EXPECT_NE(refused.standardError().find(c.says), std::string::npos) << refused.standardError();
        EXPECT_EQ(refused.standardError().find("Pw-refused-7k"), std::string::npos);
        // The broker's log is the witness that no client logged in, so the password was not sent
        // before the refusal.
        EXPECT_EQ(broker->log().find("New client connected"), std::string::npos) << broker->log();
    }
}

TEST_F(MqttHostTest, AReloadedModelListensOnItsOwnTopics) {
    startBroker();
    const std::string broker_ = "mqtt://127.0.0.1:" + std::to_string(broker->port);
    startHost(testModel(broker_));
    ASSERT_TRUE(waitConnected()) << host->standardError();
    publish("test/level", "1");
    ASSERT_TRUE(eventually([&] { return counter("received") == 1; }));

    // The model is edited as text, which ties the test to the writer's spacing after the colon.
    // The assertion below reports a mismatch before replace() would throw on it.
    std::string changed = testModel(broker_);
    const std::string from = "\"topic\": \"test/level\"";
    ASSERT_NE(changed.find(from), std::string::npos) << changed;
    changed.replace(changed.find(from), from.size(), "\"topic\": \"test/level2\"");
    writeFile(dir.file("model.json"), changed);
    auto reloaded = vxdemo_test::postScript(port, "{\"call\":\"reload\"}");
    ASSERT_EQ(reloaded.first, 200) << reloaded.second;
    // The answer's body is checked as well as its status, since it carries the outcome of the
    // reload itself.
    ASSERT_NE(reloaded.second.find("\"ok\":true"), std::string::npos) << reloaded.second;

    // Retained: the host may subscribe a moment after reload has answered.
    publish("test/level2", "2", "", true);
    EXPECT_TRUE(eventually([&] {
        Message m = parseObject(vxdemo_test::httpGet(port, "/api/model").body);
        return m && m->getObject("signals")->getValue<double>("tankLevel") == 2;
    }));
    // The old topic is no longer the model's: not taken, not counted.
    publish("test/level", "3");
    // Sent after the message on the old topic, as a marker: once 4 has arrived, a message wrongly
    // taken from the old topic would normally have been counted.
    publish("test/level2", "4");
    EXPECT_TRUE(eventually([&] {
        Message m = parseObject(vxdemo_test::httpGet(port, "/api/model").body);
        return m && m->getObject("signals")->getValue<double>("tankLevel") == 4;
    }));
    // The messages 1, 2 and 4 were taken; the 3 on the old topic was not.
    EXPECT_EQ(counter("received"), 3);
}

TEST_F(MqttHostTest, TheExampleModelTakesItsTankLevelFromTheBroker) {
    const vxdemo::EmbeddedFile* f = vxdemo::findEmbeddedFile(vxdemo::demoModelFiles(), "mqtt-plant.json");
    ASSERT_TRUE(f) << "server/models/mqtt-plant.json is not embedded";
    startBroker();
    // The address in the example model is overridden, so the test does not depend on a broker at
    // that place.
    startHost(std::string(f->data, f->size), {"--mqtt", "mqtt://127.0.0.1:" + std::to_string(broker->port)});
    ASSERT_TRUE(waitConnected()) << host->standardError();
    EXPECT_EQ(retained("plant/pump/speed"), "1 50");
    publish("plant/tank/level", "95");
    // Beyond the value itself, the model's own signal highLevel must have become 1, so the level
    // from the broker also drives the calculated signals.
    EXPECT_TRUE(eventually([&] {
        Message m = parseObject(vxdemo_test::httpGet(port, "/api/model").body);
        return m && m->getObject("signals")->getValue<double>("tankLevel") == 95 &&
               m->getObject("signals")->getValue<double>("highLevel") == 1;
    }));
}

TEST_F(MqttHostTest, WithoutAnyBrokerTheStateSaysSo) {
    // Started directly, without a model file or a broker option, so the host runs on its defaults.
    host = std::make_unique<HostProcess>(std::vector<std::string>{"--port", "0"});
    port = host->waitForPort(kWait);
    ASSERT_GT(port, 0) << host->standardError();
    Message s = mqttStatus();
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->getValue<bool>("enabled"));
    EXPECT_FALSE(s->getValue<bool>("connected"));
    EXPECT_EQ(s->getValue<double>("received"), 0);
}

TEST_F(MqttHostTest, ValuesFromTheBrokerAppearInTheHistoryAsTheyCome) {
    startBroker();
    startHost(testModel("mqtt://127.0.0.1:" + std::to_string(broker->port)));
    ASSERT_TRUE(waitConnected()) << host->standardError();
    publish("test/level", "42.5");
    publish("test/setpoint/set", "65");
    // The signal and the subscribed parameter, in the history with every
    // later step holding them.
    Message answer;
    // Waits until the newest sample of both series holds the new value. A missing, empty or null
    // end means that the step has not been recorded yet.
    ASSERT_TRUE(eventually([&] {
        vxdemo_test::HttpReply r = vxdemo_test::httpGet(port, "/api/history?names=tankLevel,setpoint&points=10000");
        answer = parseObject(r.body);
        if (r.status != 200 || !answer) return false;
        for (unsigned i = 0; i < 2; ++i) {
            Poco::JSON::Array::Ptr values = answer->getArray("series")->getObject(i)->getArray("values");
            if (!values || values->size() == 0 || values->isNull(static_cast<unsigned>(values->size() - 1))) return false;
            const double last = values->get(static_cast<unsigned>(values->size() - 1)).convert<double>();
            if (last != (i == 0 ? 42.5 : 65)) return false;
        }
        return true;
    })) << (answer ? "last answer without both values" : "no answer");
    for (unsigned i = 0; i < 2; ++i) {
        Poco::JSON::Object::Ptr series = answer->getArray("series")->getObject(i);
        Poco::JSON::Array::Ptr values = series->getArray("values");
        const double expected = i == 0 ? 42.5 : 65;
        // A null sample becomes NaN, which compares unequal to everything, so the search below
        // passes over it.
        auto at = [&](std::size_t k) {
            return values->isNull(static_cast<unsigned>(k)) ? std::nan("")
                                                            : values->get(static_cast<unsigned>(k)).convert<double>();
        };
        // The search is bound to end: the wait above has already seen the expected value in the
        // last sample.
        std::size_t first = 0;
        while (at(first) != expected) ++first;
        EXPECT_GT(first, 0u) << "the value before the message is kept too";
        for (std::size_t k = first; k < values->size(); ++k) EXPECT_EQ(at(k), expected);
        // The signal had no reading before its first message: waiting, its
        // values null; the parameter had the model file's value, good.
        const std::string quality = vxdemo_test::compactJson(series->getArray("quality"));
        if (i == 0) {
            // The quality is a list of changes, each with the index of the first sample it applies
            // to. If the value arrived at sample 120, the list is [[0,"waiting"],[120,"good"]].
            EXPECT_EQ(quality, "[[0,\"waiting\"],[" + std::to_string(first) + ",\"good\"]]");
            for (std::size_t k = 0; k < first; ++k) EXPECT_TRUE(values->isNull(static_cast<unsigned>(k))) << k;
        } else {
            EXPECT_EQ(quality, "[[0,\"good\"]]");
        }
    }
}

}  // namespace

TEST_F(MqttHostTest, EachAlarmTransitionIsPublishedOnTheModelsAlarmTopic) {
    startBroker();
    // The finished test model is parsed again, so that the alarm and its topic can be added as
    // fields and not as text.
    vxdemo::ModelDescription m = vxdemo::parseModelFile(testModel("mqtt://127.0.0.1:" + std::to_string(broker->port)));
    m.mqtt.alarmTopic = "test/alarms";
    vxdemo::AlarmDefinition a;
    a.name = "throttleHigh";
    a.signal = "throttle";
    // The throttle starts at 20, below this limit, so the alarm is quiet until the test sets 95.
    a.high = 80;
    a.priority = 1;
    a.message = "Throttle above 80";
    m.alarms.push_back(a);
    startHost(vxdemo::writeModelFile(m), {"--alarm-db", dir.file("alarms.sqlite")});
    ASSERT_TRUE(waitConnected()) << host->standardError();

    // A subscriber of its own, ready once it has seen a probe on the topic.
    const std::string received = dir.file("alarms.txt");
    const std::string pidFile = dir.file("sub.pid");
    // The command is quoted twice: once for the file names within it and once as a whole for sh
    // -c. The subscriber's output goes to a file, so it does not hold the pipe that run() reads
    // until its end. Its process id is saved for the kill further down.
    run("sh -c " + shellQuoted(shellQuoted(mosquittoSub) + brokerOptions() + " -t test/alarms -W 60 > " +
                               shellQuoted(received) + " 2>&1 & echo $! > " + shellQuoted(pidFile)));
    // There is no other sign that the subscription is active, so a probe is sent again on each
    // pass until one shows up. Several probes may therefore be in the file.
    ASSERT_TRUE(eventually([&] {
        publish("test/alarms", "probe");
        return readFile(received).find("probe") != std::string::npos;
    }));

    host->writeStdin("set throttle 95\n");
    // The alarm must be seen as raised before it is acknowledged, or the acknowledgement could
    // come too early to count.
    ASSERT_TRUE(eventually([&] { return readFile(received).find("\"raised\"") != std::string::npos; }))
        << readFile(received);
    host->writeStdin("ack_alarm throttleHigh\nset throttle 20\n");
    ASSERT_TRUE(eventually([&] { return readFile(received).find("\"cleared\"") != std::string::npos; }))
        << readFile(received);
    // If the test ends earlier than this, the subscriber still stops by itself after its 60
    // seconds.
    run("kill $(cat " + shellQuoted(pidFile) + ") 2>/dev/null");

    std::vector<Message> transitions;
    std::istringstream lines(readFile(received));
    for (std::string line; std::getline(lines, line);) {
        // The probe lines are not JSON objects and give a null message, so they drop out here.
        if (Message t = parseObject(line)) transitions.push_back(t);
    }
    // Exactly three: had the alarm been published again without changing state, the count would be
    // higher.
    ASSERT_EQ(transitions.size(), 3u) << readFile(received);
    const char* events[] = {"raised", "acknowledged", "cleared"};
    const char* states[] = {"activeUnacknowledged", "activeAcknowledged", "normal"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(transitions[i]->getValue<std::string>("alarm"), "throttleHigh");
        EXPECT_EQ(transitions[i]->getValue<std::string>("event"), events[i]);
        EXPECT_EQ(transitions[i]->getValue<std::string>("to"), states[i]);
        EXPECT_EQ(transitions[i]->getValue<int>("priority"), 1);
    }
    // The value is given as text with the unit that the demo model assigns to the throttle.
    EXPECT_EQ(transitions[0]->getValue<std::string>("value"), "95 %");
    // The acknowledgement came through the host's standard input, so it is credited to the console
    // and not to a user of the page.
    EXPECT_EQ(transitions[1]->getValue<std::string>("user"), "console");
}
