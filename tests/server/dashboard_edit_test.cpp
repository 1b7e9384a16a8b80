// Building the dashboard while the host runs: the edit commands through
// POST /api/script, standard input and the browsers' "edit" messages, each
// refusal, and pages and layouts surviving a save and a restart. The real
// vx_hmi_server binary on a free port.
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Stringifier.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace std::chrono_literals;
using vxdemo_test::compactJson;
using vxdemo_test::HostProcess;
using vxdemo_test::kWait;
using vxdemo_test::typeOf;
using vxdemo_test::Message;
using vxdemo_test::parseObject;
using vxdemo_test::postScript;
using vxdemo_test::WsClient;

namespace {

// These tests start the real host process, change its dashboard with edit commands and read the
// result back by another call. Most go through script(), which posts a JSON command over HTTP;
// edit() reduces its reply to an error text, so comparing with "" means the edit was accepted.
// State is read back through the "blocks" command, the hello messages that browsers receive, and
// the HTTP model endpoints. Each test calls start() before it uses port, and looks blocks up again
// after an edit because a fetched block is only a snapshot.
class DashboardEditTest : public vxdemo_test::HostTest {
protected:
    // A refused command still arrives with status 200; the refusal is in the body's "ok" member.
    // The checks are EXPECT because gtest's ASSERT macros cannot be used in a function that
    // returns a value, so after a bad reply the caller can receive a null message.
    Message script(const std::string& body) {
        auto reply = postScript(port, body);
        EXPECT_EQ(reply.first, 200) << reply.second;
        Message m = parseObject(reply.second);
        EXPECT_TRUE(m) << reply.second;
        return m;
    }

    /// Runs an edit command; returns the error text (empty on success) and
    /// the first output.
    std::string edit(const std::string& call, const std::string& args, Poco::Dynamic::Var* output = nullptr) {
        // Both strings are pasted in unescaped: args must already be the text of a JSON array,
        // such as ["Pumps"], and call must need no escaping.
        Message r = script("{\"call\":\"" + call + "\",\"args\":" + args + "}");
        if (!r) return "<no reply>";
        if (!r->getValue<bool>("ok")) return r->getValue<std::string>("error");
        // Written only on success. After a refusal the caller's variable keeps the value of an
        // earlier edit, which is why the tests assert on the returned error before they look at
        // the output.
        if (output) *output = r->getArray("outputs")->get(0);
        return {};
    }

    // The command's first output is itself the list of blocks, hence an array taken out of the
    // outputs array.
    Poco::JSON::Array::Ptr blocks() {
        Message r = script("{\"call\":\"blocks\"}");
        return r->getArray("outputs")->getArray(0);
    }

    // Asks the host anew on every call, so the result shows the state after the last edit. It is
    // null when no block has the name, which the removal tests rely on.
    Message blockNamed(const std::string& name) { return vxdemo_test::blockIn(blocks(), name); }

    static Message helloWith(WsClient& client, const std::function<bool(const Message&)>& match) {
        // The type is tested first, so match runs on hello messages only and may read members that
        // other messages lack.
        return client.waitFor([&](const Message& m) { return typeOf(m) == "hello" && match(m); }, kWait);
    }
};

// ---- adding -----------------------------------------------------------------

TEST_F(DashboardEditTest, EveryKindAndCustomTypeCanBeAddedBoundAndReachesEveryBrowser) {
    start();
    WsClient watcher(port);
    // Taking the first hello before any edit proves that the watcher was connected all along, so
    // every new block has to reach it through a later message.
    ASSERT_TRUE(watcher.waitFor([](const Message& m) { return typeOf(m) == "hello"; }, kWait));
    // The type is what the command asks for, while expectedType is the name the block reports
    // afterwards; the two often differ.
    struct Case {
        const char* name;
        const char* kind;
        const char* type;  // empty: the kind's default (or none)
        const char* binding;
        const char* expectedType;  // the name the block reports for its type; empty for none
    };
    // What a type becomes depends on the kind: CircularGauge is reported as "Circular Gauge" on a
    // CustomWebBlock but as "Knob" on a CustomTuningWebBlock. Switch and RotarySwitch are both
    // reported as "Switch", so only the later look into the Configuration document tells them
    // apart.
    const Case cases[] = {
        {"newGauge", "CustomWebBlock", "CircularGauge", R"({"kind":"signal","target":"speed"})", "Circular Gauge"},
        {"newBar", "CustomWebBlock", "LinearGauge", R"({"kind":"signal","target":"level"})", "Vertical Gauge"},
        {"newLamp", "CustomWebBlock", "Lamp", R"({"kind":"signal","target":"overspeed"})", "Lamp"},
        {"newKnob", "CustomTuningWebBlock", "CircularGauge", R"({"kind":"parameter","target":"throttle"})", "Knob"},
        {"newSlider", "CustomTuningWebBlock", "LinearGauge", R"({"kind":"parameter","target":"setpoint"})", "Horizontal Slider"},
        {"newSwitch", "CustomTuningWebBlock", "Switch", R"({"kind":"variable","target":"pumpOn"})", "Switch"},
        {"newRotary", "CustomTuningWebBlock", "RotarySwitch", R"({"kind":"variable","target":"gear"})", "Switch"},
        {"newPush", "CustomTuningWebBlock", "Button", R"({"kind":"variable","target":"horn"})", "Push Button"},
        {"newCallback", "CustomStandaloneWebBlock", "", R"({"kind":"none"})", "Callback Button"},
        {"newCustomGauge", "CustomGaugeWebBlock", "", R"({"kind":"signal","target":"engineReading"})", ""},
    };
    // Each case gets its own row, because overlapping places are refused. The ten cases fill rows
    // 3 to 12, each in columns 1 and 2.
    int row = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty type leaves the member out altogether instead of sending an empty string, so
        // the host has to choose the default for the kind.
        std::string block = std::string("{\"name\":\"") + c.name + "\",\"kind\":\"" + c.kind + "\",\"binding\":" +
                            c.binding + ",\"layout\":{\"x\":1,\"y\":" + std::to_string(row++) + ",\"w\":2,\"h\":1}" +
                            (*c.type ? std::string(",\"type\":\"") + c.type + "\"" : std::string()) + "}";
        Poco::Dynamic::Var handle;
        ASSERT_EQ(edit("add_block", "[" + block + "]", &handle), "");
        ASSERT_TRUE(handle.isNumeric());

        Message listed = blockNamed(c.name);
        ASSERT_TRUE(listed);
        // The handle returned by add_block must be the one the list reports for the block, or a
        // caller could not address what it has just added.
        EXPECT_EQ(listed->getValue<double>("handle"), handle.convert<double>());
        EXPECT_EQ(listed->getValue<std::string>("kind"), c.kind);
        // Position 1 is directly behind the opening brace, so this holds only if the binding is an
        // object whose first printed member is "kind" with a text value.
        EXPECT_EQ(compactJson(listed->get("binding")).find(R"("kind":")"), 1u);
        EXPECT_EQ(listed->getObject("layout")->getValue<int>("w"), 2);
        // The layout was sent without a page, and at this point "Main" is the only one.
        EXPECT_EQ(listed->getObject("layout")->getValue<std::string>("page"), "Main");

        // The other browser gets the block whole, drawn from a working document.
        const std::string name = c.name;
        // Hellos that do not list the block yet are passed over. The qualified blockNamed searches
        // a given hello, whereas the fixture's function of the same name asks the host.
        Message h = helloWith(watcher, [&](const Message& m) { return vxdemo_test::blockNamed(m, name) != nullptr; });
        ASSERT_TRUE(h);
        Message b = vxdemo_test::blockNamed(h, name);
        EXPECT_TRUE(b->get("error").isEmpty()) << compactJson(b);
        if (*c.expectedType) {
            EXPECT_EQ(b->getValue<std::string>("customType"), c.expectedType);
            // Drawn from the host's starting document of the type asked for.
            const std::string doc = b->getObject("props")->getValue<std::string>("Configuration");
            // Only newCallback gets here without a type, so "Button" is the default expected of a
            // CustomStandaloneWebBlock.
            const std::string type = *c.type ? c.type : "Button";
            // The document carries the requested type, not the reported name: for newKnob the text
            // sought is "type":"CircularGauge", although customType says "Knob".
            EXPECT_NE(doc.find("\"type\":\"" + type + "\""), std::string::npos) << doc;
        } else {
            // Reached for newCustomGauge alone, whose kind has no custom type to report.
            EXPECT_TRUE(b->get("customType").isEmpty());
        }
    }
    // A knob bound to a parameter steers it like the model's own.
    Message knob = blockNamed("newKnob");
    ASSERT_TRUE(knob);
    WsClient operatorPage(port);
    ASSERT_TRUE(operatorPage.waitFor([](const Message& m) { return typeOf(m) == "hello"; }, kWait));
    char tuning[160];
    // Seventeen significant digits are enough for a double to be read back exactly, so the host
    // receives the same handle it gave out. The finished text stays below 100 characters, well
    // inside the buffer.
    std::snprintf(tuning, sizeof tuning, R"({"type":"tuning","handle":%.17g,"event":"ValueChanged","value":"63"})",
                  knob->getValue<double>("handle"));
    operatorPage.send(tuning);
    Message state = operatorPage.waitFor(
        [](const Message& m) {
            // The value was sent as the text "63" but is compared as a number, so this also shows
            // that the host converted it. The type test comes first because other messages need
            // not have a "parameters" member.
            return typeOf(m) == "model" && m->getObject("parameters")->getValue<double>("throttle") == 63;
        },
        kWait);
    EXPECT_TRUE(state);
}

// ---- removing ---------------------------------------------------------------

TEST_F(DashboardEditTest, ARemovedBlockIsDestroyedAndItsHandleNoLongerResolves) {
    start();
    Message lamp = blockNamed("overspeedLamp");
    ASSERT_TRUE(lamp);
    // Kept as JSON text, so it can be pasted into later argument lists just as the host printed
    // it, without a conversion to and from a number.
    const std::string handle = compactJson(lamp->get("handle"));
    ASSERT_EQ(edit("remove_block", "[\"overspeedLamp\"]"), "");
    EXPECT_FALSE(blockNamed("overspeedLamp"));
    EXPECT_NE(edit("get_param", "[" + handle + ",\"Value\"]").find("no block with handle"), std::string::npos);
    // The object system finds no block behind the handle any more.
    Message call = script("{\"call\":\"Kestrin.CustomWebBlocks.getConfiguration\",\"args\":[" + handle + "]}");
    // Unlike get_param, this call is not refused for a dead handle: it succeeds and its first
    // output is empty.
    ASSERT_TRUE(call->getValue<bool>("ok"));
    EXPECT_TRUE(call->getArray("outputs")->get(0).isEmpty()) << compactJson(call);
    // By handle too; and a name can be used again once it is free.
    Message knob = blockNamed("throttleKnob");
    // A number in the place of the name is taken as a handle.
    ASSERT_EQ(edit("remove_block", "[" + compactJson(knob->get("handle")) + "]"), "");
    EXPECT_FALSE(blockNamed("throttleKnob"));
    // Reuses the removed block's name. Success also shows that cell (3,0) is free, since an
    // overlap would be refused.
    EXPECT_EQ(edit("add_block", R"([{"name":"overspeedLamp","kind":"CustomWebBlock","type":"Lamp",
        "binding":{"kind":"signal","target":"overspeed"},"layout":{"x":3,"y":0,"w":1,"h":1}}])"), "");
    // The new block must not inherit the old handle, or a client still holding that one would
    // reach a different block than it meant.
    EXPECT_NE(compactJson(blockNamed("overspeedLamp")->get("handle")), handle);
}

// ---- layouts and pages ------------------------------------------------------

TEST_F(DashboardEditTest, BlocksMoveResizeAndChangePagesAndPagesAreAddedRenamedReorderedAndRemoved) {
    start();
    Poco::Dynamic::Var pages;
    // Page commands return the whole page list in its new order. Without a position the page goes
    // to the end.
    ASSERT_EQ(edit("add_page", "[\"Pumps\"]", &pages), "");
    EXPECT_EQ(compactJson(pages), R"(["Main","Pumps"])");
    // The second argument is the place to insert at, so 0 puts the page before "Main".
    ASSERT_EQ(edit("add_page", "[\"Overview\",0]", &pages), "");
    EXPECT_EQ(compactJson(pages), R"(["Overview","Main","Pumps"])");

    ASSERT_EQ(edit("set_layout", R"(["pumpSwitch",{"x":2,"y":4,"w":2,"h":3,"page":"Pumps"}])"), "");
    // The expected text starts with "h" although the command sent "x" first: Poco's JSON object
    // sorts its members by key unless told to keep their order.
    EXPECT_EQ(compactJson(blockNamed("pumpSwitch")->get("layout")), R"({"h":3,"page":"Pumps","w":2,"x":2,"y":4})");
    // Without a page the block stays where it is.
    ASSERT_EQ(edit("set_layout", R"(["pumpSwitch",{"x":0,"y":0,"w":1,"h":1}])"), "");
    EXPECT_EQ(blockNamed("pumpSwitch")->getObject("layout")->getValue<std::string>("page"), "Pumps");

    ASSERT_EQ(edit("rename_page", R"(["Pumps","Pump room"])", &pages), "");
    EXPECT_EQ(compactJson(pages), R"(["Overview","Main","Pump room"])");
    // Blocks refer to their page by name, so a rename has to be carried into each layout on that
    // page.
    EXPECT_EQ(blockNamed("pumpSwitch")->getObject("layout")->getValue<std::string>("page"), "Pump room");

    // The number is the place the page ends up at: the last of three moves to the front and the
    // other two keep their order.
    ASSERT_EQ(edit("move_page", R"(["Pump room",0])", &pages), "");
    EXPECT_EQ(compactJson(pages), R"(["Pump room","Overview","Main"])");

    // A page with blocks on it cannot be removed. Moving pumpSwitch to "Main" empties the page,
    // and the same command is then accepted.
    EXPECT_NE(edit("remove_page", R"(["Pump room"])").find("still holds 1 block"), std::string::npos);
    ASSERT_EQ(edit("set_layout", R"(["pumpSwitch",{"x":2,"y":1,"w":1,"h":1,"page":"Main"}])"), "");
    ASSERT_EQ(edit("remove_page", R"(["Pump room"])", &pages), "");
    ASSERT_EQ(edit("remove_page", R"(["Overview"])", &pages), "");
    EXPECT_EQ(compactJson(pages), R"(["Main"])");
    // "Main" holds pumpSwitch by now, yet the reason given is that it is the only page, so that
    // rule is reported ahead of the one about remaining blocks.
    EXPECT_NE(edit("remove_page", R"(["Main"])").find("the only page"), std::string::npos);

    // Browsers learn the pages in the hello.
    WsClient client(port);
    // This client connects after all the edits, so its very first hello has to carry their result.
    Message h = client.waitFor([](const Message& m) { return typeOf(m) == "hello"; }, kWait);
    ASSERT_TRUE(h);
    EXPECT_EQ(compactJson(h->get("pages")), R"(["Main"])");
}

// ---- refusals ---------------------------------------------------------------

TEST_F(DashboardEditTest, EveryRefusedEditNamesTheReasonAndChangesNothing) {
    start();
    // Several rows need a second page. With "Main" alone, remove_page would fail as the only page
    // instead of for its blocks, and rename_page would have no other name to collide with. Two
    // pages also fix the ranges: a new page may go to places 0 to 2, a moved one to 0 or 1.
    ASSERT_EQ(edit("add_page", "[\"Second\"]"), "");
    const std::string blocksBefore = compactJson(blocks());
    // The lambda is called on the spot. If the reply cannot be parsed it yields "?", which can
    // never equal the real text compared at the end, so the test fails instead of passing on two
    // missing states.
    const std::string stateBefore = [&] {
        auto r = vxdemo_test::httpGet(port, "/api/model");
        Message m = parseObject(r.body);
        return m ? compactJson(m->get("parameters")) + compactJson(m->get("variables")) : std::string("?");
    }();
    // Fragments without their outer braces, from which the rows below build a block. Both are
    // valid in themselves, so a row that uses them is refused for the one thing it gets wrong.
    const std::string lamp = R"("kind":"CustomWebBlock","type":"Lamp","binding":{"kind":"signal","target":"overspeed"})";
    const std::string grid = R"("layout":{"x":0,"y":5,"w":1,"h":1})";
    // Columns run from 0 to 3, so x 3 with w 2 would need a fifth one and is refused, as is x 4 by
    // itself. A name is looked up only under the kind given: "throttle" is a parameter, so binding
    // to it as a variable reports an unknown variable.
    const struct {
        const char* call;
        std::string args;
        const char* error;  // a part of the error text
    } cases[] = {
        {"add_block", R"([{"name":"x","kind":"FancyBlock","layout":{"x":0,"y":0,"w":1,"h":1}}])", "unknown block kind 'FancyBlock'"},
        {"add_block", "[{\"name\":\"speedGauge\"," + lamp + "," + grid + "}]", "a block named 'speedGauge' exists already"},
        {"add_block", "[{\"name\":\"\"," + lamp + "," + grid + "}]", "block.name: must not be empty"},
        {"add_block", R"([{"name":"x","kind":"CustomWebBlock","binding":{"kind":"parameter","target":"throttle"},)" + grid + "}]",
         "a CustomWebBlock binds to a signal, not to a parameter"},
        {"add_block", R"([{"name":"x","kind":"CustomTuningWebBlock","binding":{"kind":"signal","target":"speed"},)" + grid + "}]",
         "a CustomTuningWebBlock binds to a parameter or variable, not to a signal"},
        {"add_block", R"([{"name":"x","kind":"CustomTuningWebBlock","binding":{"kind":"none"},)" + grid + "}]",
         "binds to a parameter or variable, not to nothing"},
        {"add_block", R"([{"name":"x","kind":"CustomStandaloneWebBlock","binding":{"kind":"variable","target":"horn"},)" + grid + "}]",
         "a CustomStandaloneWebBlock binds to nothing"},
        {"add_block", R"([{"name":"x","kind":"CustomWebBlock","binding":{"kind":"signal","target":"nope"},)" + grid + "}]",
         "unknown signal 'nope'"},
        {"add_block", R"([{"name":"x","kind":"CustomTuningWebBlock","binding":{"kind":"variable","target":"throttle"},)" + grid + "}]",
         "unknown variable 'throttle'"},
        {"add_block", "[{\"name\":\"x\"," + lamp + "}]", "block.layout: missing"},
        {"add_block", "[{\"name\":\"x\"," + lamp + R"(,"layout":{"x":3,"y":0,"w":2,"h":1}}])", "beyond the grid's 4 columns"},
        {"add_block", "[{\"name\":\"x\"," + lamp + R"(,"layout":{"x":0,"y":0,"w":0,"h":1}}])", "block.layout.w: 0 is outside the grid"},
        {"add_block", "[{\"name\":\"x\"," + lamp + R"(,"layout":{"x":0.5,"y":0,"w":1,"h":1}}])", "whole number of grid cells"},
        {"add_block", "[{\"name\":\"x\"," + lamp + R"(,"layout":{"x":0,"y":-1,"w":1,"h":1}}])", "block.layout.y: -1 is outside"},
        {"add_block", "[{\"name\":\"x\"," + lamp + R"(,"layout":{"x":0,"y":0,"w":1,"h":1,"page":"Nowhere"}}])",
         "no page 'Nowhere'"},
        {"add_block", R"([{"name":"x","kind":"CustomWebBlock","type":"Switch","binding":{"kind":"signal","target":"speed"},)" + grid + "}]",
         "a CustomWebBlock cannot be a 'Switch'"},
        {"add_block", R"([{"name":"x","kind":"CustomGaugeWebBlock","type":"Lamp","binding":{"kind":"signal","target":"speed"},)" + grid + "}]",
         "has no custom type"},
        {"add_block", "[{\"name\":\"x\"," + lamp + "," + grid + R"(,"colour":1}])", "unknown member 'colour'"},
        {"add_block", "[\"not an object\"]", "block must be a JSON object"},
        {"add_block", "[]", "usage: add_block"},
        {"remove_block", "[\"noSuchBlock\"]", "no block named 'noSuchBlock'"},
        {"remove_block", "[424242]", "no block with handle 424242"},
        {"set_layout", R"(["noSuchBlock",{"x":0,"y":0,"w":1,"h":1}])", "no block named 'noSuchBlock'"},
        {"set_layout", R"(["speedGauge",{"x":4,"y":0,"w":1,"h":1}])", "layout.x: 4 is outside the grid"},
        {"set_layout", R"(["speedGauge",{"x":0,"y":0,"w":1,"h":9}])", "layout.h: 9 is outside the grid"},
        {"set_layout", R"(["speedGauge",{"x":0,"y":0,"w":1,"h":1,"page":"Third"}])", "no page 'Third'"},
        {"set_layout", R"(["speedGauge",{"x":0,"y":0,"w":1}])", "layout.h: missing"},
        {"set_layout", R"(["speedGauge",{"x":0,"y":0,"w":2,"h":1}])", "the place overlaps block 'levelGauge' on page 'Main'"},
        {"add_block", "[{\"name\":\"x\"," + lamp + R"(,"layout":{"x":1,"y":1,"w":1,"h":1}}])",
         "block.layout: the place overlaps block 'setpointSlider'"},
        {"add_page", R"(["Main"])", "a page named 'Main' exists already"},
        {"add_page", R"([""])", "a page name must not be empty"},
        {"add_page", R"(["Later",7])", "is not a place from 0 to 2"},
        {"remove_page", R"(["Nowhere"])", "no page 'Nowhere'"},
        {"remove_page", R"(["Main"])", "still holds"},
        {"rename_page", R"(["Nowhere","Else"])", "no page 'Nowhere'"},
        {"rename_page", R"(["Second","Main"])", "a page named 'Main' exists already"},
        {"move_page", R"(["Second",2])", "is not a place from 0 to 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + c.args);
        const std::string error = edit(c.call, c.args);
        // An edit that was wrongly accepted returns an empty text, in which no reason can be
        // found, so it fails here too. The check is not fatal, so the remaining rows still run.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    // The text includes the handles, so a block that was removed and created again during a
    // refusal would show up as well.
    EXPECT_EQ(compactJson(blocks()), blocksBefore);
    Poco::Dynamic::Var pages;
    // The block list does not show empty pages. Moving "Second" to the place it already has
    // changes nothing and returns the page list, which would reveal a page left behind by a
    // refused add_page.
    ASSERT_EQ(edit("move_page", R"(["Second",1])", &pages), "");
    EXPECT_EQ(compactJson(pages), R"(["Main","Second"])");
    auto r = vxdemo_test::httpGet(port, "/api/model");
    Message m = parseObject(r.body);
    ASSERT_TRUE(m);
    EXPECT_EQ(compactJson(m->get("parameters")) + compactJson(m->get("variables")), stateBefore);
}

// ---- standard input and browsers --------------------------------------------

TEST_F(DashboardEditTest, StandardInputTakesTheSameCommandsWithObjectArguments) {
    start();
    // On standard input the command word is followed by its arguments without the enclosing array.
    // The object contains spaces and still has to arrive as one argument.
    host->writeStdin(R"(add_block {"name":"stdinLamp", "kind":"CustomWebBlock", "type":"Lamp", "binding":{"kind":"signal","target":"overspeed"}, "layout":{"x":0,"y":6,"w":2,"h":1}})"
                     "\n");
    // rfind with position 0 tests for a prefix, so any other line the host prints is skipped until
    // one that starts like a reply.
    std::string reply = host->waitForLine([](const std::string& l) { return l.rfind("{\"ok\"", 0) == 0; }, kWait);
    Message r = parseObject(reply);
    ASSERT_TRUE(r && r->getValue<bool>("ok")) << reply;
    // A bare word is taken as a string, so the name needs no quotes here.
    host->writeStdin("set_layout stdinLamp {\"x\":2, \"y\":6, \"w\":2, \"h\":2}\n");
    reply = host->waitForLine([](const std::string& l) { return l.rfind("{\"ok\"", 0) == 0; }, kWait);
    ASSERT_TRUE(parseObject(reply) && parseObject(reply)->getValue<bool>("ok")) << reply;
    // Read over HTTP, which shows that standard input changed the same dashboard. No page was
    // given, so the block stays on "Main".
    EXPECT_EQ(compactJson(blockNamed("stdinLamp")->get("layout")), R"({"h":2,"page":"Main","w":2,"x":2,"y":6})");
    host->writeStdin("remove_block stdinLamp\n");
    reply = host->waitForLine([](const std::string& l) { return l.rfind("{\"ok\"", 0) == 0; }, kWait);
    ASSERT_TRUE(parseObject(reply) && parseObject(reply)->getValue<bool>("ok")) << reply;
    EXPECT_FALSE(blockNamed("stdinLamp"));
}

TEST_F(DashboardEditTest, ABrowsersEditIsAnsweredAndEveryOtherBrowserSeesIt) {
    start();
    WsClient editor(port), other(port);
    ASSERT_TRUE(editor.waitFor([](const Message& m) { return typeOf(m) == "hello"; }, kWait));
    ASSERT_TRUE(other.waitFor([](const Message& m) { return typeOf(m) == "hello"; }, kWait));
    // The id is chosen by the browser and comes back in the answer, which lets it match answers to
    // its edits.
    editor.send(R"({"type":"edit","id":7,"command":"add_page","args":["Tanks"]})");
    Message done = editor.waitFor([](const Message& m) { return typeOf(m) == "edited"; }, kWait);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->getValue<int>("id"), 7);
    // The answer holds the command's output directly under "result", without the outputs array of
    // a script reply.
    EXPECT_EQ(compactJson(done->get("result")), R"(["Main","Tanks"])");
    editor.send(R"({"type":"edit","id":8,"command":"set_layout","args":["levelGauge",{"x":0,"y":0,"w":2,"h":2,"page":"Tanks"}]})");
    // A hello that still shows levelGauge on another page is passed over, such as one sent for the
    // new page alone.
    Message seen = helloWith(other, [](const Message& m) {
        Message b = vxdemo_test::blockNamed(m, "levelGauge");
        return b && b->getObject("layout")->getValue<std::string>("page") == "Tanks";
    });
    ASSERT_TRUE(seen);
    EXPECT_EQ(compactJson(vxdemo_test::blockNamed(seen, "levelGauge")->get("layout")), R"({"h":2,"page":"Tanks","w":2,"x":0,"y":0})");

    // A refusal goes to the editor alone, with its id, and changes nothing.
    editor.send(R"({"type":"edit","id":9,"command":"set_layout","args":["levelGauge",{"x":9,"y":0,"w":1,"h":1}]})");
    Message refused = editor.waitFor([](const Message& m) { return typeOf(m) == "error"; }, kWait);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->getValue<int>("id"), 9);
    // The message puts the command and "refused:" in front of the same error text that a script
    // call returns.
    EXPECT_NE(refused->getValue<std::string>("message").find("set_layout refused: layout.x: 9 is outside the grid"),
              std::string::npos);
    // Sent without an id, so its error carries none either. The wait below uses that to tell it
    // from the refusal of edit 9.
    editor.send(R"({"type":"edit","command":"launch_rocket","args":[]})");
    Message unknown = editor.waitFor(
        [](const Message& m) { return typeOf(m) == "error" && !m->has("id"); }, kWait);
    ASSERT_TRUE(unknown);
    EXPECT_NE(unknown->getValue<std::string>("message").find("unknown edit command"), std::string::npos);
    // Still the x that edit 8 set; the refused edit 9 asked for 9.
    EXPECT_EQ(blockNamed("levelGauge")->getObject("layout")->getValue<int>("x"), 0);
}

// ---- saved ------------------------------------------------------------------

TEST_F(DashboardEditTest, PagesLayoutsAndNewBlocksSurviveASaveAndARestart) {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/vx_dashboard_edit_XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    const std::string file = dir + "/model.json";
    start({"--save-to", file});
    ASSERT_EQ(edit("add_page", "[\"Engine\"]"), "");
    ASSERT_EQ(edit("add_block", R"([{"name":"engineLamp","kind":"CustomWebBlock","type":"Lamp",
        "binding":{"kind":"signal","target":"overspeed"},"layout":{"x":1,"y":2,"w":3,"h":2,"page":"Engine"}}])"), "");
    // Takes column 0, rows 0 and 1, of the new page. engineLamp covers columns 1 to 3 in rows 2
    // and 3, so the two do not overlap.
    ASSERT_EQ(edit("set_layout", R"(["engineGauge",{"x":0,"y":0,"w":1,"h":2,"page":"Engine"}])"), "");
    ASSERT_EQ(edit("remove_block", R"(["noteButton"])"), "");
    // Taken as text while the first host is still running, because it is compared only after that
    // process has ended.
    const std::string before = compactJson(blocks());
    Message saved = script("{\"call\":\"save\"}");
    ASSERT_TRUE(saved && saved->getValue<bool>("ok"));
    // The exit status must be 0, so SIGTERM has to lead to an orderly end. The save was confirmed
    // before this, so the file does not depend on the shutdown.
    ASSERT_EQ(host->stop(SIGTERM, kWait), 0);
    host.reset();

    start({"--model", file});
    // Handles are new in a new process; everything else is as it was.
    auto withoutHandles = [](Poco::JSON::Array::Ptr list) {
        // Removes the members from the caller's own list, since the objects are held by shared
        // pointer. Both arguments below are parsed for this comparison alone, so nothing else sees
        // the change.
        for (std::size_t i = 0; i < list->size(); ++i) list->getObject(static_cast<unsigned>(i))->remove("handle");
        return compactJson(list);
    };
    // parseObject expects an object at the top, so the saved array is wrapped in one and taken out
    // again.
    Poco::JSON::Array::Ptr was = parseObject("{\"b\":" + before + "}")->getArray("b");
    EXPECT_EQ(withoutHandles(blocks()), withoutHandles(was));
    WsClient client(port);
    Message h = client.waitFor([](const Message& m) { return typeOf(m) == "hello"; }, kWait);
    ASSERT_TRUE(h);
    EXPECT_EQ(compactJson(h->get("pages")), R"(["Main","Engine"])");
    ::unlink(file.c_str());
    ::rmdir(dir.c_str());
}

// ---- export and import ------------------------------------------------------

TEST_F(DashboardEditTest, AnExportedFileImportsBackAndARefusedImportNamesThePlaceAndChangesNothing) {
    start();
    ASSERT_EQ(edit("add_page", "[\"Spare\"]"), "");
    // Gives the exported file something that differs from the starting model: a second page with a
    // block on it.
    ASSERT_EQ(edit("set_layout", R"(["hornButton",{"x":3,"y":3,"w":1,"h":2,"page":"Spare"}])"), "");
    auto exported = vxdemo_test::httpGet(port, "/api/model-file");
    ASSERT_EQ(exported.status, 200);
    EXPECT_NE(exported.body.find("\"vx-demo-model/2\""), std::string::npos);
    const std::string before = compactJson(blocks());

    WsClient client(port);
    ASSERT_TRUE(client.waitFor([](const Message& m) { return typeOf(m) == "hello"; }, kWait));
    // Refusals: not a model file, and one with a fault deep inside.
    const struct {
        std::string body;
        const char* error;
    } refused[] = {
        {"[1,2]", "not imported: (file): a model file must hold one JSON object"},
        {R"({"format":"vx-demo-model/2","pages":["A"],"blocks":[{"name":"b","kind":"Nope"}]})",
         "not imported: blocks[0].kind: unknown block kind 'Nope'"},
        {"{\"blocks\": [", "not imported: (file): malformed JSON"},
    };
    for (const auto& r : refused) {
        auto reply = vxdemo_test::postJson(port, "/api/model-file", r.body);
        EXPECT_EQ(reply.first, 422) << reply.second;
        EXPECT_NE(reply.second.find(r.error), std::string::npos) << reply.second;
    }
    // Handles are part of this text, so a refused import must leave the very same blocks in place,
    // not equal ones built again.
    EXPECT_EQ(compactJson(blocks()), before);

    // A model of its own, then the export back: every browser follows.
    auto small = vxdemo_test::postJson(port, "/api/model-file",
                                       R"({"format":"vx-demo-model/2","name":"small","pages":["Only"],"signals":[
        {"name":"s","kind":"sine","amplitude":1,"frequency":1,"offset":0,"phase":0}],"blocks":[
        {"name":"one","kind":"CustomWebBlock","binding":{"kind":"signal","target":"s"},"layout":{"x":0,"y":0,"w":2,"h":1,"page":"Only"}}]})");
    ASSERT_EQ(small.first, 200) << small.second;
    // The client has been connected since before the import, so this hello shows that an open
    // browser is told of the new model.
    Message h = helloWith(client, [](const Message& m) { return m->getObject("model")->getValue<std::string>("name") == "small"; });
    ASSERT_TRUE(h);
    EXPECT_EQ(compactJson(h->get("pages")), R"(["Only"])");
    // An import replaces the model instead of adding to it: only the block from the small file is
    // left.
    EXPECT_EQ(blocks()->size(), 1u);

    auto back = vxdemo_test::postJson(port, "/api/model-file", exported.body);
    ASSERT_EQ(back.first, 200) << back.second;
    auto withoutHandles = [](Poco::JSON::Array::Ptr list) {
        for (std::size_t i = 0; i < list->size(); ++i) list->getObject(static_cast<unsigned>(i))->remove("handle");
        return compactJson(list);
    };
    EXPECT_EQ(withoutHandles(blocks()), withoutHandles(parseObject("{\"b\":" + before + "}")->getArray("b")));
    // Exporting again must give the same text to the last byte, which covers the whole file and
    // not only the blocks compared above.
    EXPECT_EQ(vxdemo_test::httpGet(port, "/api/model-file").body, exported.body);
}

}  // namespace
