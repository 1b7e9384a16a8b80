// What a script or the model sets on a block ("Limits", "ScaleColors",
// "States") reaches the block's stored document through the host itself:
// with no browser open it is saved, and with several open it is stored once.
#include "test_support.hpp"

#include "EmbeddedFiles.hpp"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using vxdemo_test::blockNamed;
using vxdemo_test::compactJson;
using vxdemo_test::kWait;
using vxdemo_test::Message;
using vxdemo_test::ofType;
using vxdemo_test::parseObject;
using vxdemo_test::postScript;
using vxdemo_test::TempDir;
using vxdemo_test::typeOf;
using vxdemo_test::writeFile;
using vxdemo_test::WsClient;

namespace {

using Poco::JSON::Array;
using Poco::JSON::Object;

// Drives a running host by its script calls and by WebSocket clients. The helpers find a block's
// handle, change the block, then read its stored document back for comparison as compact JSON
// text.
class DocumentMessagesHostTest : public vxdemo_test::HostTest {
protected:
    // A failed call is recorded with EXPECT, not ASSERT, because ASSERT returns without a value
    // and can't be used in a function that returns one.
    Message script(const std::string& body) {
        auto reply = postScript(port, body);
        EXPECT_EQ(reply.first, 200) << reply.second;
        Message r = parseObject(reply.second);
        EXPECT_TRUE(r && r->getValue<bool>("ok")) << body << " -> " << reply.second;
        return r;
    }

    /// The block's handle by name (the "blocks" script command).
    double handleOf(const std::string& name) {
        Message r = script(R"({"call":"blocks"})");
        // The first output of the call is itself the list of blocks, hence the array inside the
        // array.
        Array::Ptr blocks = r->getArray("outputs")->getArray(0);
        Message b = vxdemo_test::blockIn(blocks, name);
        EXPECT_TRUE(b) << name;
        // A missing name has already failed the test above; -1 lets the caller go on without
        // reading through a null pointer.
        return b ? b->getValue<double>("handle") : -1;
    }

    // The first output is a string that holds JSON, so the document takes a second parse after the
    // one that script() made of the reply.
    Message documentOf(double handle) {
        Message r = script("{\"call\":\"Kestrin.CustomWebBlocks.getConfiguration\",\"args\":[" + number(handle) + "]}");
        return r ? parseObject(r->getArray("outputs")->getElement<std::string>(0)) : nullptr;
    }

    /// Waits until the block's stored document satisfies `ok`; the last one read.
    Message documentWhen(double handle, const std::function<bool(const Message&)>& ok) {
        const auto until = std::chrono::steady_clock::now() + kWait;
        Message doc;
        // The document is read at least once, even if the time is already up. On a timeout the
        // last one read is returned, so that the caller's comparison fails with the actual content
        // and not just with a timeout.
        do {
            doc = documentOf(handle);
            if (doc && ok(doc)) return doc;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < until);
        return doc;
    }

    // Seventeen significant digits are enough for any double to survive the trip through text, so
    // the handle sent is exactly the handle received. The stream's default of six digits would
    // round a large handle to another number.
    static std::string number(double v) {
        std::ostringstream out;
        out.precision(17);
        out << v;
        return out.str();
    }

    // Lets the JSON writer do the escaping: the text goes into an array of one element and the
    // outer brackets are cut off. For example, say "hi" becomes ["say \"hi\""], and without its
    // first and last characters it is a quoted JSON string.
    static std::string quoted(const std::string& text) {
        Poco::JSON::Array a;
        a.add(text);
        const std::string t = compactJson(Poco::Dynamic::Var(Array::Ptr(new Array(a))));
        return t.substr(1, t.size() - 2);
    }

    /// notifyWebFrontEnd: the block sends `name` with `text` to its front end.
    void notify(double handle, const std::string& name, const std::string& text) {
        script("{\"call\":\"Kestrin.CustomWebBlocks.notifyWebFrontEnd\",\"args\":[" + number(handle) + "," +
               quoted(name) + "," + quoted(text) + "]}");
    }

    // Gives the settings of the first component with that name, or null if the document, its list
    // or the component is missing.
    static Object::Ptr settingsOf(const Message& doc, const std::string& component) {
        Array::Ptr list = doc ? doc->getArray("components") : nullptr;
        for (unsigned i = 0; list && i < list->size(); ++i) {
            Object::Ptr c = list->getObject(i);
            if (c && c->optValue<std::string>("name", "") == component) return c->getObject("settings");
        }
        return nullptr;
    }

    // The fallback is not valid JSON, so a missing setting can't be mistaken for a stored value.
    // The expected texts in the tests name their keys in alphabetical order, and the comparison is
    // by exact text.
    static std::string member(const Message& doc, const std::string& component, const std::string& name) {
        Object::Ptr s = settingsOf(doc, component);
        return s && s->has(name) ? compactJson(s->get(name)) : std::string("<none>");
    }
};

/// The demo model with the rotary switch on its own states (not an enumerated type's).
std::string modelWithPlainRotarySwitch() {
    // Poco hands out nested objects as shared pointers, so the set() at the end of the chain
    // changes the tree under model, and nothing has to be put back before it is written out.
    Poco::JSON::Parser parser;
    Object::Ptr model = parser.parse(vxdemo::embeddedDemoModelText()).extract<Object::Ptr>();
    Message gear = vxdemo_test::blockIn(model->getArray("blocks"), "gearSwitch");
    gear->getObject("configuration")->getObject("settings")->set("useEnumDataType", false);
    return compactJson(model);
}

// Written as a script may send it: capitalised keys and two colour scales. The first test expects
// lower-case keys in the document, [0,204,0] kept as it is and [1,0,0] stored as [255,0,0].
const char* const kBands = R"([{"Min":0,"Max":60,"Color":[0,204,0]},{"Min":60,"Max":100,"Color":[1,0,0]}])";
const char* const kStates = R"([{"label":"Park","value":0},{"label":"Low","value":1},{"label":"High","value":2}])";

}  // namespace

// Checks the stored documents twice, first in the running host and then in a second one started
// from the saved file.
TEST_F(DocumentMessagesHostTest, WhatAScriptSetsWithNoBrowserOpenIsStoredAndSaved) {
    TempDir dir;
    const std::string file = dir.file("model.json");
    writeFile(file, modelWithPlainRotarySwitch());
    start({"--model", file});
    const double gauge = handleOf("speedGauge");
    const double gear = handleOf("gearSwitch");

    // The three limits are minimum, tick interval and maximum, in that order: [0,25,200] has to
    // become min 0, tickInterval 25 and max 200.
    script("{\"call\":\"set_param\",\"args\":[" + number(gauge) + ",\"Limits\",[0,25,200]]}");
    notify(gauge, "ScaleColors", kBands);
    notify(gear, "States", kStates);
    const std::string bounds = R"({"max":200,"min":0,"tickInterval":25})";
    const std::string bands =
        R"([{"color":[0,204,0],"max":60,"min":0},{"color":[255,0,0],"max":100,"min":60}])";
    const std::string states = R"([{"label":"Park","value":0},{"label":"Low","value":1},{"label":"High","value":2}])";
    // The wait is for the colours because they were sent to the gauge after the limits; the bounds
    // are then checked in the same document.
    Message g = documentWhen(gauge, [&](const Message& d) {
        return member(d, "CircularScaleComponent", "scaleColors") == bands;
    });
    EXPECT_EQ(member(g, "CircularScaleComponent", "bounds"), bounds);
    EXPECT_EQ(member(g, "CircularScaleComponent", "scaleColors"), bands);
    // The copies sent to browsers carry this mark, as the next test shows; the stored document
    // must not.
    EXPECT_FALSE(g && g->has("silentUpdate"));
    Message s = documentWhen(gear, [&](const Message& d) { return member(d, "RotarySwitchComponent", "states") == states; });
    EXPECT_EQ(member(s, "RotarySwitchComponent", "states"), states);

    // The save has to come before the stop, since the second host gets its model from this file.
    script(R"({"call":"save"})");
    ASSERT_EQ(host->stop(SIGINT, kWait), 0) << host->standardError();
    // The stopped host is let go before start() is called for the next one.
    host.reset();

    start({"--model", file});
    Message after = documentOf(handleOf("speedGauge"));
    EXPECT_EQ(member(after, "CircularScaleComponent", "bounds"), bounds);
    EXPECT_EQ(member(after, "CircularScaleComponent", "scaleColors"), bands);
    EXPECT_EQ(member(documentOf(handleOf("gearSwitch")), "RotarySwitchComponent", "states"), states);
}

// All three browsers see the same change, so the danger is that it is stored or sent more than
// once. Each browser must get a single Configuration, equal to what the host stored.
TEST_F(DocumentMessagesHostTest, WithThreeBrowsersOpenTheDocumentChangesOnceAndNoBrowserWritesIt) {
    start();
    std::vector<std::unique_ptr<WsClient>> browsers;
    for (int i = 0; i < 3; ++i) {
        browsers.push_back(std::make_unique<WsClient>(port));
        // The hello shows that the connection is being served. A change made before it could pass
        // a browser by, and the count at the end would be wrong.
        ASSERT_TRUE(browsers.back()->waitFor(ofType("hello"), kWait));
    }
    const double gauge = handleOf("speedGauge");
    // Builds a filter for messages about one block and one name. The inner lambda copies both, so
    // it can outlive the call that made it.
    auto isParam = [](double handle, const char* name) {
        return [handle, name](const Message& m) {
            return typeOf(m) == "param" && m->getValue<double>("handle") == handle &&
                   m->getValue<std::string>("name") == name;
        };
    };
    script("{\"call\":\"set_param\",\"args\":[" + number(gauge) + ",\"Limits\",[-10,10,90]]}");
    for (auto& b : browsers) {
        Message limits = b->waitFor(isParam(gauge, "Limits"), kWait);
        ASSERT_TRUE(limits) << "the block's own message still reaches the browsers";
        Message configuration = b->waitFor(isParam(gauge, "Configuration"), kWait);
        ASSERT_TRUE(configuration);
        Message doc = parseObject(configuration->getValue<std::string>("value"));
        // Here too the order is minimum, tick interval, maximum: [-10,10,90] gives min -10,
        // tickInterval 10 and max 90.
        EXPECT_EQ(member(doc, "CircularScaleComponent", "bounds"), R"({"max":90,"min":-10,"tickInterval":10})");
    }
    // Another turn or two, then count: one Configuration per browser, the one the host stored.
    script(R"({"call":"blocks"})");
    // A surplus message can't be waited for, only given time to arrive. Counting at once could
    // pass before a second Configuration came in.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string stored = compactJson(documentOf(gauge));
    for (auto& b : browsers) {
        int configurations = 0;
        for (const Message& m : b->received()) {
            if (!isParam(gauge, "Configuration")(m)) continue;
            ++configurations;
            Message doc = parseObject(m->getValue<std::string>("value"));
            ASSERT_TRUE(doc);
            EXPECT_TRUE(doc->has("silentUpdate"));
            // The mark is the one permitted difference. Once it is taken off, the browser's copy
            // must equal the stored document character for character.
            doc->remove("silentUpdate");
            EXPECT_EQ(compactJson(doc), stored);
        }
        EXPECT_EQ(configurations, 1);
    }
}
