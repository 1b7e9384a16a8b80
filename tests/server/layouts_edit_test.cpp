// set_layouts: a drag that pushed its neighbours aside arrives as one edit
// placing every item it moved; the list is checked as a whole and refused in
// a sentence naming the items. The real vx_hmi_server binary on a free port.
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <Poco/JSON/Array.h>

#include <chrono>
#include <thread>

using vxdemo_test::compactJson;
using vxdemo_test::kWait;
using vxdemo_test::Message;
using vxdemo_test::parseObject;
using vxdemo_test::postScript;
using vxdemo_test::typeOf;
using vxdemo_test::WsClient;

namespace {

class LayoutsEditTest : public vxdemo_test::HostTest {
protected:
    /// Runs a script command; the error text (empty on success).
    std::string run(const std::string& call, const std::string& args) {
        auto reply = postScript(port, "{\"call\":\"" + call + "\",\"args\":" + args + "}");
        EXPECT_EQ(reply.first, 200) << reply.second;
        Message r = parseObject(reply.second);
        if (!r) return "<no reply>";
        return r->getValue<bool>("ok") ? std::string() : r->getValue<std::string>("error");
    }
    Poco::JSON::Array::Ptr list(const char* call) {
        Message r = parseObject(postScript(port, std::string("{\"call\":\"") + call + "\"}").second);
        return r->getArray("outputs")->getArray(0);
    }
    std::string layoutOf(const std::string& name) {
        Message b = vxdemo_test::blockIn(list("blocks"), name);
        return b ? compactJson(b->get("layout")) : std::string("<none>");
    }
    /// Every block's and panel's place: what a refusal must leave as it was.
    std::string allPlaces() { return compactJson(list("blocks")) + compactJson(list("trends")); }
};

// The demo's Main page: row 0 speedGauge levelGauge engineGauge overspeedLamp,
// row 1 throttleKnob setpointSlider pumpSwitch gearSwitch, row 2 hornButton noteButton.

TEST_F(LayoutsEditTest, ADragThatPushedTwoNeighboursIsOneEditSeenWholeByAnotherBrowser) {
    start();
    WsClient editor(port), other(port);
    ASSERT_TRUE(editor.waitFor([](const Message& m) { return typeOf(m) == "hello"; }, kWait));
    ASSERT_TRUE(other.waitFor([](const Message& m) { return typeOf(m) == "hello"; }, kWait));
    // engineGauge goes where overspeedLamp was; the lamp and gearSwitch below it are pushed down a row.
    // Checked one at a time each place would overlap a neighbour's old one.
    editor.send(R"({"type":"edit","id":3,"command":"set_layouts","args":[)"
                R"({"block":"engineGauge","x":3,"y":0,"w":1,"h":1},)"
                R"({"block":"overspeedLamp","x":3,"y":1,"w":1,"h":1},)"
                R"({"block":"gearSwitch","x":3,"y":2,"w":1,"h":1,"page":"Main"}]})");
    Message done = editor.waitFor([](const Message& m) { return typeOf(m) == "edited"; }, kWait);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->getValue<int>("id"), 3);
    Message seen = other.waitFor(
        [](const Message& m) {
            Message b = typeOf(m) == "hello" ? vxdemo_test::blockNamed(m, "engineGauge") : nullptr;
            return b && b->getObject("layout")->getValue<int>("x") == 3;
        },
        kWait);
    ASSERT_TRUE(seen);
    // The same greeting has all three at their new places: no half-made drag is ever shown.
    EXPECT_EQ(compactJson(vxdemo_test::blockNamed(seen, "engineGauge")->get("layout")), R"({"h":1,"page":"Main","w":1,"x":3,"y":0})");
    EXPECT_EQ(compactJson(vxdemo_test::blockNamed(seen, "overspeedLamp")->get("layout")), R"({"h":1,"page":"Main","w":1,"x":3,"y":1})");
    EXPECT_EQ(compactJson(vxdemo_test::blockNamed(seen, "gearSwitch")->get("layout")), R"({"h":1,"page":"Main","w":1,"x":3,"y":2})");
    EXPECT_EQ(compactJson(vxdemo_test::blockNamed(seen, "pumpSwitch")->get("layout")), R"({"h":1,"page":"Main","w":1,"x":2,"y":1})");
}

TEST_F(LayoutsEditTest, ATrendPanelAndBlocksMoveTogetherFromTheScript) {
    start();
    ASSERT_EQ(run("add_trend", R"([{"name":"speeds","title":"Speed trend","series":["speed"],"layout":{"x":0,"y":3,"w":2,"h":2}}])"), "");
    // The panel grows to the right over where hornButton's row ends; noteButton moves out of its way.
    ASSERT_EQ(run("set_layouts", R"([{"trend":"speeds","x":0,"y":2,"w":3,"h":2},{"block":"hornButton","x":3,"y":2,"w":1,"h":1},)"
                                 R"({"block":"noteButton","x":3,"y":3,"w":1,"h":1}])"),
              "");
    Message t = vxdemo_test::blockIn(list("trends"), "speeds");
    ASSERT_TRUE(t);
    EXPECT_EQ(compactJson(t->get("layout")), R"({"h":2,"page":"Main","w":3,"x":0,"y":2})");
    EXPECT_EQ(layoutOf("hornButton"), R"({"h":1,"page":"Main","w":1,"x":3,"y":2})");
    EXPECT_EQ(layoutOf("noteButton"), R"({"h":1,"page":"Main","w":1,"x":3,"y":3})");
    // Standard input takes the places as object arguments.
    host->writeStdin("set_layouts {\"block\":\"noteButton\",\"x\":3,\"y\":4,\"w\":1,\"h\":1}\n");
    bool moved = false;
    for (int i = 0; i < 100 && !moved; ++i) {
        moved = layoutOf("noteButton") == R"({"h":1,"page":"Main","w":1,"x":3,"y":4})";
        if (!moved) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(moved) << layoutOf("noteButton");
}

TEST_F(LayoutsEditTest, ARefusedListSaysWhyInPlainWordsAndMovesNothing) {
    start();
    ASSERT_EQ(run("add_page", R"(["Spare"])"), "");
    ASSERT_EQ(run("add_trend", R"([{"name":"speeds","title":"Speed trend","series":["speed"],"layout":{"x":0,"y":0,"w":2,"h":2,"page":"Spare"}}])"), "");
    const std::string before = allPlaces();
    const std::string ok = R"({"block":"speedGauge","x":0,"y":4,"w":1,"h":1})";  // a free place: the list fails on the other entry
    const struct {
        std::string args;
        const char* error;  // the whole text
    } cases[] = {
        // Overlap with an item not in the list, and between two listed items.
        {R"([{"block":"speedGauge","x":1,"y":0,"w":1,"h":1}])", "Not moved: 'speedGauge' and 'levelGauge' would overlap on page 'Main'."},
        {R"([{"block":"hornButton","x":2,"y":3,"w":2,"h":1},{"block":"noteButton","x":3,"y":3,"w":1,"h":1}])",
         "Not moved: 'hornButton' and 'noteButton' would overlap on page 'Main'."},
        // Out of the grid, each edge.
        {"[" + ok + R"(,{"block":"levelGauge","x":3,"y":5,"w":2,"h":1}])", "Not moved: 'levelGauge' would reach column 5, past the grid's 4 columns."},
        {R"([{"block":"levelGauge","x":-1,"y":5,"w":1,"h":1}])", "Not moved: 'levelGauge' would start left of or above the grid."},
        {R"([{"block":"levelGauge","x":0,"y":5,"w":5,"h":1}])", "Not moved: 'levelGauge' would be 5 columns wide; the grid has 1 to 4."},
        {R"([{"block":"levelGauge","x":0,"y":5,"w":1,"h":9}])", "Not moved: 'levelGauge' would be 9 rows tall; an item is 1 to 8."},
        {R"([{"block":"levelGauge","x":0,"y":199,"w":1,"h":2}])", "Not moved: 'levelGauge' would reach row 201, past the grid's 200 rows."},
        {R"([{"block":"levelGauge","x":0.5,"y":5,"w":1,"h":1}])", "Not moved: 'levelGauge' has x 0.5, not a whole number of grid cells."},
        {R"([{"block":"levelGauge","x":0,"y":5,"w":1}])", "Not moved: 'levelGauge' has no h (a whole number of grid cells)."},
        {R"([{"block":"levelGauge","x":0,"y":5,"w":1,"h":1,"colour":2}])", "Not moved: 'levelGauge' has an unknown member 'colour'."},
        // Unknown and duplicate items.
        {"[" + ok + R"(,{"block":"noSuchBlock","x":0,"y":5,"w":1,"h":1}])", "Not moved: there is no block named 'noSuchBlock'."},
        {R"([{"trend":"noSuchPanel","x":0,"y":5,"w":1,"h":1}])", "Not moved: there is no trend panel named 'noSuchPanel'."},
        {R"([{"block":"levelGauge","x":0,"y":5,"w":1,"h":1},{"block":"levelGauge","x":0,"y":6,"w":1,"h":1}])",
         "Not moved: 'levelGauge' is listed twice."},
        {R"([{"x":0,"y":5,"w":1,"h":1}])", "Not moved: place 1 names no block, trend panel or item (give \"block\", \"trend\" or \"item\", one of them)."},
        // Another page: named in the place, or items of two pages in one list.
        {R"([{"block":"levelGauge","x":0,"y":5,"w":1,"h":1,"page":"Spare"}])",
         "Not moved: 'levelGauge' is on page 'Main', not on 'Spare' (moving to another page is done one item at a time)."},
        {"[" + ok + R"(,{"trend":"speeds","x":0,"y":4,"w":2,"h":2}])",
         "Not moved: 'Speed trend' is on page 'Spare' and 'speedGauge' on 'Main'; one edit arranges one page."},
        // Not a list of places.
        {R"(["levelGauge"])", "Not moved: place 1 is not an object {\"block\"|\"trend\"|\"item\": NAME, \"x\", \"y\", \"w\", \"h\"}."},
        {"[]", "usage: set_layouts {PLACE} {PLACE} ... (each {\"block\"|\"trend\"|\"item\": NAME, \"x\", \"y\", \"w\", \"h\"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(run("set_layouts", c.args), c.error);
    }
    EXPECT_EQ(allPlaces(), before);
}

TEST_F(LayoutsEditTest, ABrowserHearsTheRefusalAsTheSentenceWithItsIdAlone) {
    start();
    WsClient editor(port);
    ASSERT_TRUE(editor.waitFor([](const Message& m) { return typeOf(m) == "hello"; }, kWait));
    editor.send(R"({"type":"edit","id":11,"command":"set_layouts","args":[{"block":"throttleKnob","x":0,"y":0,"w":1,"h":1}]})");
    Message refused = editor.waitFor([](const Message& m) { return typeOf(m) == "error"; }, kWait);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->getValue<int>("id"), 11);
    EXPECT_EQ(refused->getValue<std::string>("message"), "Not moved: 'throttleKnob' and 'speedGauge' would overlap on page 'Main'.");
    EXPECT_EQ(layoutOf("throttleKnob"), R"({"h":1,"page":"Main","w":1,"x":0,"y":1})");
}

}  // namespace
