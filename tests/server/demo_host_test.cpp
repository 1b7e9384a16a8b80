// Integration tests: the real vx_hmi_server binary on a free port, driven as a
// browser (WebSocket) and as a script (HTTP and standard input) would.
#include <algorithm>
#include "test_support.hpp"

#include "EmbeddedFiles.hpp"
#include "HttpRoutes.hpp"
#include "ModelFile.hpp"

#include <gtest/gtest.h>

#include <Poco/JSON/Array.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/WebSocket.h>

#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using vxdemo_test::blockNamed;
using vxdemo_test::HostProcess;
using vxdemo_test::kWait;
using vxdemo_test::ofType;
using vxdemo_test::readFile;
using vxdemo_test::startHost;
using vxdemo_test::stopHost;
using vxdemo_test::TempDir;
using vxdemo_test::typeOf;
using vxdemo_test::writeFile;
using vxdemo_test::Message;
using vxdemo_test::parseObject;
using vxdemo_test::postScript;
using vxdemo_test::WsClient;

namespace {

class DemoHostTest : public vxdemo_test::HostTest {
protected:
    Message hello(WsClient& client) {
        Message m = client.waitFor(ofType("hello"), kWait);
        EXPECT_TRUE(m) << "no hello message";
        return m;
    }

    static double handleOf(const Message& hello, const std::string& name) {
        Message b = blockNamed(hello, name);
        return b ? b->getValue<double>("handle") : -1;
    }

    /// POST /api/script; the parsed reply (null when it is no JSON object).
    Message script(const std::string& body) {
        auto reply = postScript(port, body);
        EXPECT_EQ(reply.first, 200) << reply.second;
        return parseObject(reply.second);
    }

    std::string configurationOf(double handle) {
        Message r = script("{\"call\":\"Kestrin.CustomWebBlocks.getConfiguration\",\"args\":[" + std::to_string(handle) + "]}");
        if (!r || !r->getValue<bool>("ok")) return "<call failed>";
        return r->getArray("outputs")->getElement<std::string>(0);
    }
};

// ---- the initial block list ---------------------------------------------------

TEST_F(DemoHostTest, HelloListsEveryBlockOfTheDemoModelWithItsProperties) {
    start();
    WsClient client(port);
    Message h = hello(client);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->getObject("model")->getValue<std::string>("name"), "demo");
    EXPECT_EQ(h->getObject("model")->getValue<double>("rate"), 50);

    struct Expected {
        const char* name;
        const char* kind;
        const char* customType;  // null: none
        const char* binding;
        const char* type;        // the document's "type"; null for the gauge
    };
    const Expected table[] = {
        {"speedGauge", "CustomWebBlock", "Circular Gauge", "signal", "CircularGauge"},
        {"levelGauge", "CustomWebBlock", "Vertical Gauge", "signal", "LinearGauge"},
        {"engineGauge", "CustomGaugeWebBlock", nullptr, "signal", nullptr},
        {"overspeedLamp", "CustomWebBlock", "Lamp", "signal", "Lamp"},
        {"throttleKnob", "CustomTuningWebBlock", "Knob", "parameter", "CircularGauge"},
        {"setpointSlider", "CustomTuningWebBlock", "Horizontal Slider", "parameter", "LinearGauge"},
        {"pumpSwitch", "CustomTuningWebBlock", "Switch", "variable", "Switch"},
        {"gearSwitch", "CustomTuningWebBlock", "Switch", "variable", "RotarySwitch"},
        {"hornButton", "CustomTuningWebBlock", "Push Button", "variable", "Button"},
        {"noteButton", "CustomStandaloneWebBlock", "Callback Button", "none", "Button"},
    };
    ASSERT_EQ(h->getArray("blocks")->size(), std::size(table));
    for (const Expected& e : table) {
        SCOPED_TRACE(e.name);
        Message b = blockNamed(h, e.name);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->getValue<std::string>("kind"), e.kind);
        if (e.customType) {
            EXPECT_EQ(b->getValue<std::string>("customType"), e.customType);
        } else {
            EXPECT_TRUE(b->isNull("customType"));
        }
        EXPECT_EQ(b->getObject("binding")->getValue<std::string>("kind"), e.binding);
        EXPECT_TRUE(b->isNull("error"));
        Message props = b->getObject("props");
        ASSERT_TRUE(props);
        EXPECT_FALSE(props->getValue<std::string>("instanceId").empty());
        EXPECT_EQ(props->getValue<double>("handle"), b->getValue<double>("handle"));
        if (e.type) {
            Message doc = parseObject(props->getValue<std::string>("Configuration"));
            ASSERT_TRUE(doc) << "Configuration is no JSON object";
            EXPECT_EQ(doc->getValue<std::string>("type"), e.type);
        } else {
            EXPECT_EQ(props->getValue<std::string>("gaugeMax"), "120");
        }
    }
    // The rotary switch takes its states from the model's enumerated type:
    // the block asked the engine and sent them; a browser that connects
    // later gets them in the block record.
    Message gear = blockNamed(h, "gearSwitch");
    EXPECT_EQ(gear->getObject("params")->getValue<std::string>("States"),
              "[{\"Label\":\"Park\",\"Value\":0},{\"Label\":\"Reverse\",\"Value\":1},"
              "{\"Label\":\"Neutral\",\"Value\":2},{\"Label\":\"Drive\",\"Value\":3}]");
    // The model state follows the hello.
    Message state = client.waitFor(ofType("model"), kWait);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->getObject("parameters")->getValue<double>("throttle"), 20);
}

TEST_F(DemoHostTest, HelloGivesTheUnitsAndEveryModelMessageTheQualityAndTimeOfEveryValue) {
    start();
    const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
    WsClient client(port);
    Message h = hello(client);
    ASSERT_TRUE(h);
    Message units = h->getObject("units");
    ASSERT_TRUE(units);
    EXPECT_EQ(units->getValue<std::string>("speed"), "km/h");
    EXPECT_EQ(units->getValue<std::string>("throttle"), "%");
    EXPECT_FALSE(units->has("gear"));
    // Two model messages: the one after the hello and a stepped one.
    ASSERT_TRUE(client.waitFor(ofType("model"), kWait));
    Message state = client.waitFor(ofType("model"), kWait);
    ASSERT_TRUE(state);
    const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch()).count();
    const Poco::Int64 now = state->getValue<Poco::Int64>("now");
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
    Message quality = state->getObject("quality");
    ASSERT_TRUE(quality);
    std::set<std::string> names;
    for (const char* group : {"parameters", "variables", "signals"}) {
        Message values = state->getObject(group);
        for (const std::string& n : values->getNames()) names.insert(n);
    }
    EXPECT_EQ(quality->size(), names.size());
    for (const std::string& n : names) {
        SCOPED_TRACE(n);
        Message q = quality->getObject(n);
        ASSERT_TRUE(q);
        // The demo model computes everything: good, with a time no later than now.
        EXPECT_EQ(q->getValue<std::string>("quality"), "good");
        EXPECT_GT(q->getValue<Poco::Int64>("time"), 0);
        EXPECT_LE(q->getValue<Poco::Int64>("time"), now);
        EXPECT_FALSE(q->has("reason"));
    }
    // A simulated signal is stamped at its step.
    EXPECT_GE(quality->getObject("engineReading")->getValue<Poco::Int64>("time"), before);

    // A script's write is good as of that write.
    const auto written = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch()).count();
    Message reply = script("{\"call\":\"set\",\"args\":[\"setpoint\",55]}");
    ASSERT_TRUE(reply && reply->getValue<bool>("ok"));
    Message next = client.waitFor(
        [](const Message& m) { return typeOf(m) == "model" && m->getObject("parameters")->getValue<double>("setpoint") == 55; },
        kWait);
    ASSERT_TRUE(next);
    EXPECT_GE(next->getObject("quality")->getObject("setpoint")->getValue<Poco::Int64>("time"), written);
}

// ---- tuning and publication --------------------------------------------------

TEST_F(DemoHostTest, TuningTheKnobChangesTheParameterAndTheSignalThatFollowsIt) {
    start();
    WsClient client(port);
    Message h = hello(client);
    ASSERT_TRUE(h);
    const double knob = handleOf(h, "throttleKnob");
    client.send("{\"type\":\"tuning\",\"handle\":" + std::to_string(knob) +
                ",\"event\":\"ValueChanged\",\"value\":\"90\"}");
    // The block echoes the value the model now holds...
    Message echo = client.waitFor(
        [&](const Message& m) {
            return typeOf(m) == "param" && m->getValue<double>("handle") == knob &&
                   m->getValue<std::string>("name") == "Value";
        },
        kWait);
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->getValue<std::string>("value"), "90");
    // ...and the speed, a lag behind the throttle, climbs from about 20 toward it.
    Message state = client.waitFor(
        [](const Message& m) {
            return typeOf(m) == "model" && m->getObject("parameters")->getValue<double>("throttle") == 90 &&
                   m->getObject("signals")->getValue<double>("speed") > 60;
        },
        kWait);
    ASSERT_TRUE(state) << "the speed did not follow the throttle";
    Message reply = script("{\"call\":\"model\"}");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->getArray("outputs")->getObject(0)->getObject("parameters")->getValue<double>("throttle"), 90);
}

TEST_F(DemoHostTest, PublishedValuesOfSignalBoundBlocksReachTheBrowser) {
    start();
    WsClient client(port);
    Message h = hello(client);
    ASSERT_TRUE(h);
    const std::string speedId = blockNamed(h, "speedGauge")->getObject("props")->getValue<std::string>("instanceId");
    const double knob = handleOf(h, "throttleKnob");
    client.send("{\"type\":\"tuning\",\"handle\":" + std::to_string(knob) +
                ",\"event\":\"ValueChanged\",\"value\":\"70\"}");
    Message pub = client.waitFor(
        [&](const Message& m) {
            if (typeOf(m) != "publish") return false;
            Message text = parseObject(m->getValue<std::string>("text"));
            return text && text->getObject("params")->getValue<std::string>("id") == speedId &&
                   text->getObject("params")->getValue<double>("value") > 30;
        },
        kWait);
    ASSERT_TRUE(pub) << "no publication of the speed gauge's value";
    EXPECT_EQ(pub->getValue<std::string>("channel"), "/vx_hmi");
    Message text = parseObject(pub->getValue<std::string>("text"));
    EXPECT_EQ(text->getValue<std::string>("action"), "update");
}

// ---- named values and scripts ------------------------------------------------

TEST_F(DemoHostTest, AConfigurationNamedValueIsStoredEitherWay) {
    start();
    WsClient client(port);
    Message h = hello(client);
    ASSERT_TRUE(h);
    const double gauge = handleOf(h, "speedGauge");
    struct Case {
        const char* label;
        std::string sent;      // the named value's text
        std::string stored;    // what the block must hold afterwards
    };
    const std::string base =
        "{\"components\":[{\"name\":\"CircularScaleComponent\",\"settings\":{\"bounds\":{\"max\":MAX,\"min\":0,"
        "\"tickInterval\":\"auto\"}}}],\"settings\":{\"BindingType\":\"signal\"},\"type\":\"CircularGauge\"}";
    auto doc = [&](const std::string& max) { return std::string(base).replace(base.find("MAX"), 3, max); };
    const Case cases[] = {
        // stored directly by the block
        {"silent", doc("150").insert(1, "\"silentUpdate\":true,"), doc("150")},
        // through the engine's set_param command
        {"set_param", doc("175"), doc("175")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Poco::JSON::Object msg;
        msg.set("type", "param");
        msg.set("handle", gauge);
        msg.set("name", "Configuration");
        msg.set("value", c.sent);
        std::ostringstream text;
        msg.stringify(text);
        client.send(text.str());
        Message echo = client.waitFor(
            [&](const Message& m) {
                return typeOf(m) == "param" && m->getValue<double>("handle") == gauge &&
                       m->getValue<std::string>("name") == "Configuration";
            },
            kWait);
        ASSERT_TRUE(echo);
        Message stored = parseObject(configurationOf(gauge));
        ASSERT_TRUE(stored);
        EXPECT_FALSE(stored->has("silentUpdate"));
        EXPECT_EQ(configurationOf(gauge), c.stored);
        // Browsers hear about the new block record too.
        Message block = client.waitFor(
            [&](const Message& m) {
                return typeOf(m) == "block" && m->getObject("block")->getValue<double>("handle") == gauge;
            },
            kWait);
        ASSERT_TRUE(block);
        // The record carries the stored document, unless the same text just
        // went out as the "param" message before it (sent once, not twice).
        const Message props = block->getObject("block")->getObject("props");
        if (props->has("Configuration")) {
            EXPECT_EQ(props->getValue<std::string>("Configuration"), c.stored);
        } else {
            EXPECT_EQ(echo->getValue<std::string>("value"), c.stored);
        }
    }
}

TEST_F(DemoHostTest, ScriptCallsReturnABlocksConfigurationOverHttpAndStandardInput) {
    start();
    WsClient client(port);
    Message h = hello(client);
    ASSERT_TRUE(h);
    const double lamp = handleOf(h, "overspeedLamp");
    const std::string expected = blockNamed(h, "overspeedLamp")->getObject("props")->getValue<std::string>("Configuration");
    EXPECT_EQ(configurationOf(lamp), expected);

    char line[128];
    std::snprintf(line, sizeof line, "call Kestrin.CustomWebBlocks.getConfiguration %.17g\n", lamp);
    host->writeStdin(line);
    std::string reply = host->waitForLine([](const std::string& l) { return l.rfind("{\"ok\"", 0) == 0; }, kWait);
    Message r = parseObject(reply);
    ASSERT_TRUE(r) << reply;
    ASSERT_TRUE(r->getValue<bool>("ok")) << reply;
    EXPECT_EQ(r->getArray("outputs")->getElement<std::string>(0), expected);

    // set_param and get_param through the engine and the descriptors.
    Message set = script("{\"call\":\"set_param\",\"args\":[" + std::to_string(handleOf(h, "engineGauge")) +
                         ",\"GaugeMax\",\"150\"]}");
    ASSERT_TRUE(set && set->getValue<bool>("ok"));
    Message got = script("{\"call\":\"get_param\",\"args\":[" + std::to_string(handleOf(h, "engineGauge")) +
                         ",\"GaugeMax\"]}");
    ASSERT_TRUE(got && got->getValue<bool>("ok"));
    EXPECT_EQ(got->getArray("outputs")->getElement<std::string>(0), "150");
}

TEST_F(DemoHostTest, ScriptRequestsThatCannotRunGetAClearError) {
    start();
    struct Case {
        const char* body;
        const char* error;  // a part of the error text
    };
    const Case cases[] = {
        {"{\"call\":\"Kestrin.CustomWebBlocks.noSuchMethod\",\"args\":[424242]}", "has no method 'noSuchMethod'"},
        // The library's prototypes have handles, but are no blocks of the model.
        {"{\"call\":\"Kestrin.CustomWebBlocks.getConfiguration\",\"args\":[1]}", "is not a block of the model"},
        {"{\"call\":\"set_param\",\"args\":[99999,\"ScaleMin\",\"5\"]}", "no block with handle 99999"},
        {"{\"call\":\"get_param\",\"args\":[1]}", "usage: get_param HANDLE NAME"},
        {"{\"call\":\"quit\"}", "standard input only"},
        {"{\"call\":\"frobnicate\"}", "unknown command 'frobnicate'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        Message r = script(c.body);
        ASSERT_TRUE(r);
        EXPECT_FALSE(r->getValue<bool>("ok"));
        EXPECT_NE(r->getValue<std::string>("error").find(c.error), std::string::npos) << r->getValue<std::string>("error");
    }
    // Bodies that are no request at all, and other content types.
    EXPECT_EQ(postScript(port, "{\"call\":").first, 400);
    EXPECT_EQ(postScript(port, "[1,2]").first, 400);
    EXPECT_EQ(postScript(port, "{\"call\":\"blocks\"}", {}, "text/plain").first, 415);
    EXPECT_EQ(postScript(port, "{\"call\":\"blocks\"}", {}, "application/x-www-form-urlencoded").first, 415);
    EXPECT_EQ(postScript(port, std::string((1 << 20) + 10, ' ')).first, 413);
    // And the host still answers.
    Message r = script("{\"call\":\"blocks\"}");
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->getValue<bool>("ok"));
}

TEST_F(DemoHostTest, DocumentsThatAreNoObjectAndNonFiniteWritesAreRefusedAndChangeNothing) {
    start();
    WsClient client(port);
    Message h = hello(client);
    ASSERT_TRUE(h);
    const double gauge = handleOf(h, "speedGauge");
    const double knob = handleOf(h, "throttleKnob");
    const std::string document = configurationOf(gauge);
    ASSERT_NE(document.find("CircularGauge"), std::string::npos);
    auto throttle = [&] {
        Message r = script("{\"call\":\"model\"}");
        return r ? r->getArray("outputs")->getObject(0)->getObject("parameters")->getValue<double>("throttle") : -1.0;
    };
    const double throttleBefore = throttle();
    const std::string g = std::to_string(gauge), k = std::to_string(knob);
    const std::string browserRequests[] = {
        "{\"type\":\"param\",\"handle\":" + g + ",\"name\":\"Configuration\",\"value\":\"\",\"id\":1}",
        "{\"type\":\"param\",\"handle\":" + g + ",\"name\":\"Configuration\",\"value\":\"[]\",\"id\":2}",
        "{\"type\":\"param\",\"handle\":" + g + ",\"name\":\"Configuration\",\"value\":\"{\\\"foo\\\\u0000bar\\\":42}\",\"id\":3}",
        "{\"type\":\"tuning\",\"handle\":" + k + ",\"event\":\"ValueChanged\",\"value\":\"NaN\",\"id\":4}",
        "{\"type\":\"tuning\",\"handle\":" + k + ",\"event\":\"ValueChanging\",\"value\":\"Infinity\",\"id\":5}",
        "{\"type\":\"tuning\",\"handle\":" + k + ",\"event\":\"ValueChanged\",\"value\":\"-Infinity\",\"id\":6}",
    };
    for (std::size_t i = 0; i < std::size(browserRequests); ++i) {
        SCOPED_TRACE(browserRequests[i]);
        client.send(browserRequests[i]);
        const double id = static_cast<double>(i + 1);
        Message error = client.waitFor(
            [&](const Message& m) { return typeOf(m) == "error" && m->has("id") && m->getValue<double>("id") == id; },
            kWait);
        ASSERT_TRUE(error) << "no error reply";
    }
    // Script writes of non-finite numbers are refused too.
    const std::string scripts[] = {
        "{\"call\":\"set\",\"args\":[\"throttle\",1e999]}",
        "{\"call\":\"Kestrin.CustomWebBlocks.notifyBlock\",\"args\":[" + k + ",\"ValueChanged\",\"NaN\"]}",
    };
    for (const std::string& body : scripts) {
        SCOPED_TRACE(body);
        auto reply = postScript(port, body);
        Message r = parseObject(reply.second);
        const bool refused = reply.first == 400 || (r && !r->getValue<bool>("ok"));
        EXPECT_TRUE(refused) << reply.first << " " << reply.second;
    }
    EXPECT_EQ(configurationOf(gauge), document);
    EXPECT_EQ(throttle(), throttleBefore);
    // A finite write still goes through.
    Message ok = script("{\"call\":\"set\",\"args\":[\"throttle\",33]}");
    ASSERT_TRUE(ok);
    EXPECT_TRUE(ok->getValue<bool>("ok"));
    EXPECT_EQ(throttle(), 33);
}

// ---- many viewers ---------------------------------------------------------------

/// Threads of a process (from /proc).
int threadsOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
    }
    return -1;
}

TEST_F(DemoHostTest, AHundredAndTwentyViewersAllReceiveWithoutAThreadEach) {
    start();
    const int before = threadsOf(host->pid());
    ASSERT_GT(before, 0);
    std::vector<std::unique_ptr<WsClient>> viewers;
    // From three addresses, as from three machines: one address may hold 64 feeds.
    for (int i = 0; i < 120; ++i) {
        viewers.push_back(std::make_unique<WsClient>(port, std::map<std::string, std::string>{},
                                                     "127.0.0." + std::to_string(1 + i % 3)));
    }
    Message h;
    for (auto& v : viewers) {
        h = hello(*v);
        ASSERT_TRUE(h);
    }
    // Each one keeps receiving the model as it steps.
    for (auto& v : viewers) {
        Message first = v->waitFor(ofType("model"), kWait);
        Message next = v->waitFor(ofType("model"), kWait);
        ASSERT_TRUE(first && next);
        EXPECT_GT(next->getValue<double>("time"), first->getValue<double>("time"));
    }
    // Idle viewers cost no thread of their own (the HTTP pool may keep a few
    // threads from the upgrades).
    EXPECT_LT(threadsOf(host->pid()) - before, 20);
    // A tuning event of one of them still reaches every other.
    viewers.front()->send("{\"type\":\"tuning\",\"handle\":" + std::to_string(handleOf(h, "throttleKnob")) +
                          ",\"event\":\"ValueChanged\",\"value\":\"33\"}");
    for (auto& v : viewers) {
        EXPECT_TRUE(v->waitFor(
            [](const Message& m) {
                return typeOf(m) == "model" && m->getObject("parameters")->getValue<double>("throttle") == 33;
            },
            kWait));
    }
}

/// The signals each thread of `pid` blocks (its SigBlk mask), by thread id.
std::map<std::string, unsigned long long> blockedSignalsOfThreads(pid_t pid) {
    std::map<std::string, unsigned long long> masks;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = ::opendir(tasks.c_str());
    if (!d) return masks;
    while (dirent* e = ::readdir(d)) {
        const std::string tid = e->d_name;
        if (tid == "." || tid == "..") continue;
        std::ifstream in(tasks + "/" + tid + "/status");
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("SigBlk:", 0) == 0) masks[tid] = std::stoull(line.substr(7), nullptr, 16);
        }
    }
    ::closedir(d);
    return masks;
}

TEST_F(DemoHostTest, EveryThreadLeavesTheStopSignalsToTheMainLoop) {
    // A thread that took SIGTERM or SIGHUP itself would end the host at once:
    // no orderly stop (the journal's last rows lost), no users file read again.
    TempDir dir;
    start({"--audit-db", dir.file("audit.sqlite")});  // with the journal's writer thread
    WsClient browser(port);
    ASSERT_TRUE(hello(browser));
    auto masks = blockedSignalsOfThreads(host->pid());
    // The main thread takes them: sigtimedwait unblocks them while it waits.
    ASSERT_EQ(masks.erase(std::to_string(host->pid())), 1u);
    ASSERT_GE(masks.size(), 4u);
    const unsigned long long stop = (1ull << (SIGHUP - 1)) | (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1));
    for (const auto& m : masks) EXPECT_EQ(m.second & stop, stop) << "thread " << m.first << " takes a stop signal";
}

/// A model of `blocks` gauges on signals that change at every step, and a
/// knob on the parameter "throttle".
std::string floodModel(int blocks, int rate) {
    std::ostringstream out;
    out << "{\"format\":\"vx-demo-model/1\",\"name\":\"flood\",\"rate\":" << rate
        << ",\"parameters\":{\"throttle\":20},\"variables\":{},\"signals\":[";
    for (int i = 0; i < blocks; ++i)
        out << (i ? "," : "") << "{\"name\":\"s" << i << "\",\"kind\":\"sine\",\"amplitude\":40,\"frequency\":0.5,"
            << "\"offset\":50,\"phase\":" << (i * 7) % 360 << "}";
    out << "],\"blocks\":[{\"name\":\"knob\",\"kind\":\"CustomTuningWebBlock\",\"binding\":{\"kind\":\"parameter\","
           "\"target\":\"throttle\"},\"layout\":{\"x\":0,\"y\":0,\"w\":1,\"h\":1},\"configuration\":{\"type\":"
           "\"CircularGauge\",\"settings\":{\"BindingType\":\"param\"},\"components\":[{\"name\":"
           "\"CircularScaleComponent\",\"settings\":{\"bounds\":{\"min\":0,\"max\":200}}}]}}";
    for (int i = 0; i < blocks; ++i)
        out << ",{\"name\":\"g" << i << "\",\"kind\":\"CustomWebBlock\",\"binding\":{\"kind\":\"signal\",\"target\":\"s"
            << i << "\"},\"layout\":{\"x\":" << i % 20 << ",\"y\":" << 1 + i / 20 << ",\"w\":1,\"h\":1}}";
    out << "]}";
    return out.str();
}

TEST_F(DemoHostTest, ABrowserThatStopsReadingAWhileGetsEveryValueInOrderAndCoalescedPublications) {
    TempDir dir;
    const std::string file = dir.path + "/flood.json";
    writeFile(file, floodModel(500, 100));  // 50 000 publications a second
    start({"--model", file});
    WsClient fast(port);
    Message h = hello(fast);
    ASSERT_TRUE(h);
    const std::string knob = std::to_string(handleOf(h, "knob"));

    // The slow browser: a raw socket that reads nothing for three seconds,
    // far more than the socket buffers hold.
    Poco::Net::HTTPClientSession session("127.0.0.1", static_cast<Poco::UInt16>(port));
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/ws", Poco::Net::HTTPMessage::HTTP_1_1);
    request.set("Origin", "http://127.0.0.1:" + std::to_string(port));
    Poco::Net::HTTPResponse response;
    Poco::Net::WebSocket slow(session, request, response);
    slow.setMaxPayloadSize(64 << 20);
    slow.setReceiveTimeout(Poco::Timespan(10, 0));
    // It joins on the block thread after its upgrade: wait until the host
    // counts it, or the first turn could be applied before it is there.
    bool joined = false;
    const auto joinBy = std::chrono::steady_clock::now() + kWait;
    while (!joined && std::chrono::steady_clock::now() < joinBy) {
        Message health = parseObject(vxdemo_test::httpGet(port, "/api/health").body);
        joined = health && health->getValue<int>("browsers") == 2;
        if (!joined) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(joined) << "the slow browser never joined";
    const std::size_t fastBefore = fast.received().size();
    // Meanwhile the operator turns the knob (0..200) twenty times: every
    // "Value" must reach the slow browser too, in order.
    const int turns = 20;
    for (int i = 0; i < turns; ++i) {
        fast.send("{\"type\":\"tuning\",\"handle\":" + knob + ",\"event\":\"ValueChanged\",\"value\":\"" +
                  std::to_string(100 + i) + "\"}");
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    std::vector<std::string> values;
    int slowPublications = 0;
    Poco::Buffer<char> buffer(0);
    // A hang guard only: publications never stop, so a lost Value would
    // otherwise keep this loop reading for ever.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (static_cast<int>(values.size()) < turns) {
        ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "only " << values.size() << " of " << turns
                                                            << " Value messages reached the slow browser";
        int flags = 0;
        buffer.resize(0);
        int n = 0;
        try {
            n = slow.receiveFrame(buffer, flags);
        } catch (const Poco::Exception& e) {
            FAIL() << "the slow browser lost its connection: " << e.displayText();
        }
        ASSERT_GT(n, 0) << "the host closed the slow browser's connection";
        Message frame = parseObject(std::string(buffer.begin(), buffer.size()));
        ASSERT_TRUE(frame);
        ASSERT_EQ(typeOf(frame), "batch");
        Poco::JSON::Array::Ptr list = frame->getArray("messages");
        std::set<std::string> published;  // a frame holds one publication per block
        for (std::size_t i = 0; i < list->size(); ++i) {
            Message m = list->getObject(static_cast<unsigned>(i));
            if (typeOf(m) == "publish") {
                ++slowPublications;
                Message text = parseObject(m->getValue<std::string>("text"));
                ASSERT_TRUE(text);
                EXPECT_TRUE(published.insert(text->getObject("params")->getValue<std::string>("id")).second);
            } else if (typeOf(m) == "param" && m->getValue<std::string>("name") == "Value") {
                values.push_back(m->getValue<std::string>("value"));
            }
        }
    }
    std::vector<std::string> expected;
    for (int i = 0; i < turns; ++i) expected.push_back(std::to_string(100 + i));
    EXPECT_EQ(values, expected);
    // The fast browser got every frame; the slow one the newest values instead.
    int fastPublications = 0;
    const std::vector<Message> got = fast.received();
    for (std::size_t i = fastBefore; i < got.size(); ++i) fastPublications += typeOf(got[i]) == "publish";
    EXPECT_LT(slowPublications, fastPublications);
    EXPECT_FALSE(fast.waitClosed(std::chrono::milliseconds(0)));
}

// ---- saving and loading ------------------------------------------------------

TEST_F(DemoHostTest, SaveAndReloadKeepWhatTheBrowserAndScriptsChanged) {
    TempDir dir;
    const std::string file = dir.path + "/model.json";
    writeFile(file, vxdemo::embeddedDemoModelText());
    start({"--model", file});
    std::string changed =
        "{\"components\":[{\"name\":\"LinearScaleComponent\",\"settings\":{\"bounds\":{\"max\":250,\"min\":-50,"
        "\"tickInterval\":25}}}],\"settings\":{\"BindingType\":\"signal\",\"orientation\":\"vertical\"},"
        "\"type\":\"LinearGauge\"}";
    {
        WsClient client(port);
        Message h = hello(client);
        ASSERT_TRUE(h);
        const double level = handleOf(h, "levelGauge");
        Poco::JSON::Object msg;
        msg.set("type", "param");
        msg.set("handle", level);
        msg.set("name", "Configuration");
        msg.set("value", changed);
        std::ostringstream text;
        msg.stringify(text);
        client.send(text.str());
        ASSERT_TRUE(client.waitFor(
            [&](const Message& m) { return typeOf(m) == "param" && m->getValue<std::string>("name") == "Configuration"; },
            kWait));
        client.send("{\"type\":\"tuning\",\"handle\":" + std::to_string(handleOf(h, "throttleKnob")) +
                    ",\"event\":\"ValueChanged\",\"value\":\"77\"}");
        ASSERT_TRUE(client.waitFor(
            [](const Message& m) {
                return typeOf(m) == "model" && m->getObject("parameters")->getValue<double>("throttle") == 77;
            },
            kWait));
        Message set = script("{\"call\":\"set_param\",\"args\":[" + std::to_string(handleOf(h, "engineGauge")) +
                             ",\"GaugeMax\",\"140\"]}");
        ASSERT_TRUE(set && set->getValue<bool>("ok"));
        client.send("{\"type\":\"save\",\"id\":7}");
        Message saved = client.waitFor(ofType("saved"), kWait);
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->getValue<int>("id"), 7);
        EXPECT_EQ(saved->getValue<std::string>("path"), file);
    }
    ASSERT_EQ(host->stop(SIGINT, kWait), 0) << host->standardError();
    host.reset();

    // Written in place: nothing else is left in the directory (the history's
    // database beside it is the host's state).
    EXPECT_EQ(dir.leftovers(), std::vector<std::string>{"model.json"});
    EXPECT_EQ(::access(dir.file("model.history.sqlite").c_str(), F_OK), 0);
    const std::string text = readFile(file);
    ASSERT_NO_THROW(vxdemo::parseModelFile(text)) << text;

    start({"--model", file});
    WsClient client(port);
    Message h = hello(client);
    ASSERT_TRUE(h);
    EXPECT_EQ(configurationOf(handleOf(h, "levelGauge")), changed);
    EXPECT_EQ(blockNamed(h, "levelGauge")->getValue<std::string>("customType"), "Vertical Gauge");
    Message state = client.waitFor(ofType("model"), kWait);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->getObject("parameters")->getValue<double>("throttle"), 77);
    Message got = script("{\"call\":\"get_param\",\"args\":[" + std::to_string(handleOf(h, "engineGauge")) +
                         ",\"GaugeMax\"]}");
    ASSERT_TRUE(got && got->getValue<bool>("ok"));
    EXPECT_EQ(got->getArray("outputs")->getElement<std::string>(0), "140");
}

TEST_F(DemoHostTest, ABurstOfSavesGetsOneReplyEachInOrderAndTheModelKeepsStepping) {
    TempDir dir;
    const std::string file = dir.path + "/model.json";
    writeFile(file, vxdemo::embeddedDemoModelText());
    start({"--model", file});
    WsClient client(port);
    ASSERT_TRUE(hello(client));
    const int saves = 40;  // more than a browser may have waiting at once is refused, not this
    for (int i = 0; i < saves; ++i) client.send("{\"type\":\"save\",\"id\":" + std::to_string(i) + "}");
    for (int i = 0; i < saves; ++i) {
        Message saved = client.waitFor(ofType("saved"), kWait);
        ASSERT_TRUE(saved) << "reply " << i;
        EXPECT_EQ(saved->getValue<int>("id"), i);
        EXPECT_EQ(saved->getValue<std::string>("path"), file);
    }
    EXPECT_FALSE(client.waitFor(ofType("error"), std::chrono::milliseconds(0)));
    // The simulation went on meanwhile, and the file is a whole model.
    Message first = client.waitFor(ofType("model"), kWait);
    Message later = client.waitFor(ofType("model"), kWait);
    ASSERT_TRUE(first && later);
    EXPECT_GT(later->getValue<double>("time"), first->getValue<double>("time"));
    EXPECT_NO_THROW(vxdemo::parseModelFile(readFile(file)));
    EXPECT_EQ(dir.leftovers(), std::vector<std::string>{"model.json"});
}

TEST_F(DemoHostTest, SavingWithoutAFileIsRefusedAndChangesNothing) {
    start();
    WsClient client(port);
    ASSERT_TRUE(hello(client));
    client.send("{\"type\":\"save\",\"id\":\"s1\"}");
    Message e = client.waitFor(ofType("error"), kWait);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->getValue<std::string>("id"), "s1");
    EXPECT_NE(e->getValue<std::string>("message").find("nothing to save to"), std::string::npos);
}

TEST_F(DemoHostTest, AModelFileThatCannotBeUsedStopsTheHostWithThePlaceNamed) {
    TempDir dir;
    struct Case {
        const char* label;
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"unknown kind", "{\"blocks\":[{\"name\":\"a\",\"kind\":\"Foo\"}]}",
         "blocks[0].kind: unknown block kind 'Foo'"},
        {"unknown parameter",
         "{\"blocks\":[{\"name\":\"a\",\"kind\":\"CustomWebBlock\",\"parameters\":{\"NoSuchParam\":\"1\"}}]}",
         "blocks[0].parameters.NoSuchParam: a CustomWebBlock has no parameter 'NoSuchParam'"},
        {"malformed", "{\"blocks\":[", "(file): malformed JSON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string file = dir.path + "/bad.json";
        writeFile(file, c.text);
        HostProcess bad({"--port", "0", "--model", file});
        EXPECT_EQ(bad.waitForExit(kWait), 1);
        EXPECT_NE(bad.standardError().find(file + ": " + c.message), std::string::npos) << bad.standardError();
        EXPECT_EQ(bad.standardOutput().find("Serving"), std::string::npos);
    }
}

// ---- refusals ------------------------------------------------------------------

TEST_F(DemoHostTest, MalformedAndOversizedMessagesAreRefusedAndTheHostKeepsServing) {
    start();
    Message h;
    std::string before;
    double gauge = -1;
    {
        WsClient client(port);
        h = hello(client);
        ASSERT_TRUE(h);
        gauge = handleOf(h, "speedGauge");
        before = configurationOf(gauge);
        const std::string g = std::to_string(gauge);
        struct Case {
            std::string text;
            const char* error;  // a part of the error text
        };
        const Case cases[] = {
            {"not json", "malformed JSON"},
            {"[1,2,3]", "a message must be a JSON object"},
            {"{\"id\":1}", "missing \"type\""},
            {"{\"id\":2,\"type\":\"launch\"}", "unknown message type \"launch\""},
            {"{\"id\":3,\"type\":\"param\",\"name\":\"Configuration\",\"value\":\"{}\"}", "missing \"handle\""},
            {"{\"id\":4,\"type\":\"param\",\"handle\":424242,\"name\":\"Configuration\",\"value\":\"{}\"}",
             "unknown block handle 424242"},
            {"{\"id\":5,\"type\":\"tuning\",\"handle\":" + g + ",\"event\":\"Wiggle\",\"value\":\"1\"}",
             "\"event\" must be"},
            {"{\"id\":6,\"type\":\"tuning\",\"handle\":" + std::to_string(handleOf(h, "throttleKnob")) +
                 ",\"event\":\"ValueChanged\",\"value\":\"abc\"}",
             "must be a finite number"},
            {std::string(100, '[') + std::string(100, ']'), "nested deeper than"},
            {"{\"id\":7,\"type\":\"param\",\"handle\":" + g + ",\"name\":\"Configuration\",\"value\":null}",
             "must not be null"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text.substr(0, 80));
            client.send(c.text);
            Message e = client.waitFor(ofType("error"), kWait);
            ASSERT_TRUE(e);
            EXPECT_NE(e->getValue<std::string>("message").find(c.error), std::string::npos)
                << e->getValue<std::string>("message");
        }
        // A binary frame is refused as well.
        client.sendFrame("\x01\x02", Poco::Net::WebSocket::FRAME_BINARY);
        Message e = client.waitFor(ofType("error"), kWait);
        ASSERT_TRUE(e);
        EXPECT_NE(e->getValue<std::string>("message").find("binary"), std::string::npos);
    }
    {
        // A frame over the limit: refused, and this connection is closed.
        WsClient client(port);
        ASSERT_TRUE(hello(client));
        std::string huge = "{\"type\":\"param\",\"handle\":" + std::to_string(gauge) +
                           ",\"name\":\"Configuration\",\"value\":\"" + std::string(1 << 20, 'x') + "\"}";
        try {
            client.send(huge);
        } catch (const Poco::Exception&) {
            // The host may close before it has read all of it.
        }
        EXPECT_TRUE(client.waitClosed(kWait));
    }
    // The host still serves, and the stored configuration is untouched.
    WsClient client(port);
    ASSERT_TRUE(hello(client));
    EXPECT_EQ(configurationOf(gauge), before);
}

TEST_F(DemoHostTest, AFloodOfTuningEventsLeavesTheHostAnsweringAndConsistent) {
    start();
    WsClient client(port);
    Message h = hello(client);
    ASSERT_TRUE(h);
    const std::string knob = std::to_string(handleOf(h, "throttleKnob"));
    const double gauge = handleOf(h, "speedGauge");
    const std::string before = configurationOf(gauge);
    for (int i = 0; i < 3000; ++i) {
        client.send("{\"type\":\"tuning\",\"handle\":" + knob + ",\"event\":\"ValueChanging\",\"value\":\"" +
                    std::to_string(i % 100) + "\"}");
    }
    // Whatever was dropped was answered with a reason.
    Message dropped = client.waitFor(ofType("error"), std::chrono::milliseconds(0));
    if (dropped) {
        EXPECT_NE(dropped->getValue<std::string>("message").find("message dropped"), std::string::npos);
    }
    Message r = script("{\"call\":\"blocks\"}");
    ASSERT_TRUE(r && r->getValue<bool>("ok"));
    // The final value gets through (sent again if it was dropped).
    bool settled = false;
    for (int attempt = 0; attempt < 20 && !settled; ++attempt) {
        const int id = 1000 + attempt;
        client.send("{\"type\":\"tuning\",\"id\":" + std::to_string(id) + ",\"handle\":" + knob +
                    ",\"event\":\"ValueChanged\",\"value\":\"55\"}");
        Message m = client.waitFor(
            [&](const Message& x) {
                return (typeOf(x) == "error" && x->has("id") && x->getValue<int>("id") == id) ||
                       (typeOf(x) == "model" && x->getObject("parameters")->getValue<double>("throttle") == 55);
            },
            kWait);
        ASSERT_TRUE(m);
        settled = typeOf(m) == "model";
    }
    EXPECT_TRUE(settled);
    EXPECT_EQ(configurationOf(gauge), before);
}

TEST_F(DemoHostTest, RequestsFromAnotherOriginOrHostAreRefused) {
    start();
    const std::string own = "127.0.0.1:" + std::to_string(port);
    struct Case {
        const char* label;
        std::map<std::string, std::string> headers;
        int status;
    };
    const Case cases[] = {
        {"own origin", {}, 101},
        {"no origin (a script)", {{"Origin", ""}}, 101},
        {"localhost", {{"Host", "localhost:" + std::to_string(port)}, {"Origin", "http://localhost:" + std::to_string(port)}}, 101},
        {"another site", {{"Origin", "http://evil.example"}}, 403},
        {"another port", {{"Origin", "http://127.0.0.1:1"}}, 403},
        {"null origin", {{"Origin", "null"}}, 403},
        {"rebound name", {{"Host", "evil.example:" + std::to_string(port)}, {"Origin", "http://evil.example:" + std::to_string(port)}}, 403},
        {"origin of the other loopback name", {{"Origin", "http://localhost:" + std::to_string(port)}}, 403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(vxdemo_test::upgradeStatus(port, c.headers), c.status);
    }
    EXPECT_EQ(postScript(port, "{\"call\":\"blocks\"}", {{"Origin", "http://evil.example"}}).first, 403);
    EXPECT_EQ(postScript(port, "{\"call\":\"blocks\"}", {{"Host", "evil.example"}}).first, 403);
    // Still serving the page's own origin.
    WsClient client(port);
    ASSERT_TRUE(hello(client));
}

TEST_F(DemoHostTest, EveryRouteOfTheTableAnswersAnotherMethodWith405AndItsAllowList) {
    start();
    for (const vxdemo::HttpRoute& route : vxdemo::httpRoutes()) {
        if (route.target == vxdemo::RouteTarget::WebSocket) continue;  // the upgrade answers for itself
        SCOPED_TRACE(route.path);
        const vxdemo_test::HttpReply r = vxdemo_test::httpRequest(port, "DELETE", route.path);
        EXPECT_EQ(r.status, 405) << r.body;
        EXPECT_EQ(r.allow, route.methods);
        EXPECT_NE(r.body.find(route.methodRefusal), std::string::npos) << r.body;
    }
    EXPECT_EQ(vxdemo_test::httpGet(port, "/api/nosuch").status, 404);
}

// ---- reload and files ---------------------------------------------------------

TEST_F(DemoHostTest, AReloadThatFailsLeavesTheRunningModelAndOneThatWorksReplacesIt) {
    TempDir dir;
    const std::string file = dir.path + "/model.json";
    const std::string original = vxdemo::embeddedDemoModelText();
    writeFile(file, original);
    start({"--model", file});
    WsClient client(port);
    Message h = hello(client);
    ASSERT_TRUE(h);
    const double lamp = handleOf(h, "overspeedLamp");
    const std::string before = configurationOf(lamp);

    // A model that names an unknown kind: refused, nothing changes.
    std::string bad = original;
    bad.replace(bad.find("\"CustomStandaloneWebBlock\""), 26, "\"NoSuchBlock\"");
    writeFile(file, bad);
    Message r = script("{\"call\":\"reload\"}");
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->getValue<bool>("ok"));
    EXPECT_NE(r->getValue<std::string>("error").find(file + ": blocks[9].kind: unknown block kind 'NoSuchBlock'"),
              std::string::npos)
        << r->getValue<std::string>("error");
    EXPECT_EQ(configurationOf(lamp), before);

    // A model with a renamed block: every browser gets the new block list.
    std::string renamed = original;
    renamed.replace(renamed.find("\"overspeedLamp\""), 15, "\"warningLamp\"");
    writeFile(file, renamed);
    r = script("{\"call\":\"reload\"}");
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->getValue<bool>("ok")) << r->getValue<std::string>("error");
    EXPECT_EQ(r->getArray("outputs")->getElement<int>(0), 10);
    Message again = client.waitFor(ofType("hello"), kWait);
    ASSERT_TRUE(again);
    EXPECT_TRUE(blockNamed(again, "warningLamp"));
    EXPECT_FALSE(blockNamed(again, "overspeedLamp"));
    // The old blocks are gone.
    Message gone = script("{\"call\":\"get_param\",\"args\":[" + std::to_string(lamp) + ",\"Configuration\"]}");
    ASSERT_TRUE(gone);
    EXPECT_FALSE(gone->getValue<bool>("ok"));
}

TEST_F(DemoHostTest, OnlyTheEmbeddedFrontEndFilesAreServed) {
    start();
    vxdemo_test::HttpReply page = vxdemo_test::httpGet(port, "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
    EXPECT_NE(page.body.find("<html"), std::string::npos);
    const vxdemo::EmbeddedFile* index = vxdemo::findEmbeddedFile(vxdemo::webFiles(), "index.html");
    if (index) {
        EXPECT_EQ(page.body, std::string(index->data, index->size));
    }
    for (const char* path : {"/../CMakeLists.txt", "/%2e%2e/CMakeLists.txt", "/etc/passwd", "/node_modules/axe-core/axe.js",
                             "/package.json", "/nothing.js"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(vxdemo_test::httpGet(port, path).status, 404);
    }
    for (const vxdemo::EmbeddedFile& f : vxdemo::webFiles()) {
        SCOPED_TRACE(f.path);
        vxdemo_test::HttpReply r = vxdemo_test::httpGet(port, std::string("/") + f.path);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body.size(), f.size);
    }
}


TEST_F(DemoHostTest, TheGridLayoutLibraryIsServedUnderVendorAndNothingElseOfTheNpmPackages) {
    // Edit mode loads the layout library's bundle and style sheet (served with
    // its licence texts); the rest of web/node_modules (the tests' packages,
    // the library's sources) stays out.
    int vendor = 0;
    for (const vxdemo::EmbeddedFile& f : vxdemo::webFiles()) {
        const std::string path = f.path;
        EXPECT_EQ(path.find("node_modules"), std::string::npos) << path;
        if (path.rfind("vendor/gridstack/", 0) == 0) ++vendor;
    }
    EXPECT_EQ(vendor, 4);
    start();
    const struct {
        const char* path;
        const char* type;
        const char* mark;
    } files[] = {
        {"/vendor/gridstack/gridstack-all.js", "text/javascript; charset=utf-8", "GridStack"},
        {"/vendor/gridstack/gridstack.min.css", "text/css; charset=utf-8", ".grid-stack"},
        {"/vendor/gridstack/gridstack-all.js.LICENSE.txt", "text/plain; charset=utf-8", "Copyright"},
        {"/vendor/gridstack/LICENSE.txt", "text/plain; charset=utf-8", "Permission is hereby granted"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.path);
        vxdemo_test::HttpReply r = vxdemo_test::httpGet(port, f.path);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.contentType, f.type);
        EXPECT_NE(r.body.find(f.mark), std::string::npos);
    }
    for (const char* path : {"/node_modules/gridstack/dist/gridstack-all.js", "/vendor/gridstack/gridstack.js",
                             "/vendor/gridstack/dd-draggable.js"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(vxdemo_test::httpGet(port, path).status, 404);
    }
}

TEST_F(DemoHostTest, DeveloperPagesOfTheFrontEndAreNotServed) {
    // The benchmark page and the in-page stand-in of the host are not part
    // of the dashboard; the tests serve them from web/dev/ themselves.
    for (const char* f : {"dev/bench.html", "dev/bench.js", "dev/fake-host.js", "dev/trend-bench.html", "dev/trend-bench.js"}) {
        SCOPED_TRACE(f);
        EXPECT_EQ(vxdemo::findEmbeddedFile(vxdemo::webFiles(), f), nullptr);
    }
    start();
    for (const char* path : {"/dev/bench.html", "/dev/bench.js", "/dev/fake-host.js", "/dev/trend-bench.html"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(vxdemo_test::httpGet(port, path).status, 404);
    }
}

// ---- health --------------------------------------------------------------------

TEST_F(DemoHostTest, HealthTellsUpTimeModelNameAndConnectedBrowsers) {
    start();
    auto health = [&] {
        vxdemo_test::HttpReply r = vxdemo_test::httpGet(port, "/api/health");
        EXPECT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.contentType, "application/json; charset=utf-8");
        return parseObject(r.body);
    };
    Message first = health();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getValue<std::string>("status"), "ok");
    EXPECT_EQ(first->getValue<std::string>("model"), "demo");
    EXPECT_EQ(first->getValue<int>("browsers"), 0);
    EXPECT_GE(first->getValue<double>("uptimeSeconds"), 0);

    auto browsersBecome = [&](int n) {
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        while (std::chrono::steady_clock::now() < deadline) {
            Message m = health();
            if (m && m->getValue<int>("browsers") == n) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    };
    {
        WsClient one(port), two(port);
        ASSERT_TRUE(hello(one));
        ASSERT_TRUE(hello(two));
        EXPECT_TRUE(browsersBecome(2));
    }
    EXPECT_TRUE(browsersBecome(0)) << "closed connections still counted";

    // The up time counts from the start, in whole seconds.
    std::this_thread::sleep_for(1100ms);
    Message later = health();
    ASSERT_TRUE(later);
    EXPECT_GE(later->getValue<double>("uptimeSeconds"), 1);
}

// ---- the state directory ----------------------------------------------------------

TEST_F(DemoHostTest, SaveWritesItsTemporaryFileInTheStateDirectory) {
    TempDir models, state;
    const std::string file = models.path + "/model.json";
    writeFile(file, vxdemo::embeddedDemoModelText());
    start({"--model", file, "--state-dir", state.path});
    {
        WsClient client(port);
        Message h = hello(client);
        ASSERT_TRUE(h);
        Message set = script("{\"call\":\"set_param\",\"args\":[" + std::to_string(handleOf(h, "engineGauge")) +
                             ",\"GaugeMax\",\"140\"]}");
        ASSERT_TRUE(set && set->getValue<bool>("ok"));
        client.send("{\"type\":\"save\",\"id\":1}");
        Message saved = client.waitFor(ofType("saved"), kWait);
        ASSERT_TRUE(saved) << host->standardError();
        EXPECT_EQ(saved->getValue<std::string>("path"), file);
        EXPECT_EQ(models.leftovers(), std::vector<std::string>{"model.json"});
        EXPECT_EQ(state.leftovers(), std::vector<std::string>{});
        const std::string text = readFile(file);
        EXPECT_NE(text.find("140"), std::string::npos);

        // Without its state directory the save is refused, not written elsewhere.
        state.removeHostState();
        ASSERT_EQ(::rmdir(state.path.c_str()), 0);
        client.send("{\"type\":\"save\",\"id\":2}");
        Message refused = client.waitFor(ofType("error"), kWait);
        ASSERT_TRUE(refused);
        EXPECT_NE(refused->getValue<std::string>("message").find("cannot create a temporary file in " + state.path),
                  std::string::npos)
            << refused->getValue<std::string>("message");
        EXPECT_EQ(models.leftovers(), std::vector<std::string>{"model.json"});
        EXPECT_EQ(readFile(file), text);
    }
}

TEST(DemoHostStateDirectory, AStateDirectoryThatCannotServeIsRefusedAtStart) {
    TempDir dir;
    const std::string plain = dir.path + "/plain";
    writeFile(plain, "x");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--state-dir", dir.path + "/none", "--save-to", dir.path + "/m.json"}, "--state-dir " + dir.path + "/none: does not exist"},
        {{"--state-dir", plain, "--save-to", dir.path + "/m.json"}, "--state-dir " + plain + ": is not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = {"--port", "0"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        HostProcess bad(args);
        EXPECT_EQ(bad.waitForExit(kWait), 2);
        EXPECT_NE(bad.standardError().find(c.message), std::string::npos) << bad.standardError();
        EXPECT_EQ(bad.standardOutput().find("Serving"), std::string::npos);
    }
}

}  // namespace
