// The grid items beside blocks and trend panels (text, big value, image,
// table, button to a page) as the host keeps them: the edit commands, every
// refusal of each kind, set_layout and set_layouts with items among blocks,
// pages that hold items or are a button's target, the hello's "items", and
// the model file's "items" member over a save, a restart and an import. The
// real vx_hmi_server binary on a free port.
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <Poco/JSON/Array.h>

#include <csignal>
#include <unistd.h>

using vxdemo_test::compactJson;
using vxdemo_test::kWait;
using vxdemo_test::Message;
using vxdemo_test::parseObject;
using vxdemo_test::postScript;
using vxdemo_test::typeOf;
using vxdemo_test::WsClient;

namespace {

// Reads the kept items back through the exported model file, so a test compares what the host
// would store and not only what an edit call answered.
class GridItemTest : public vxdemo_test::HostTest {
protected:
    /// The items as the exported model file has them ("" when none).
    std::string savedItems() {
        // An export that does not parse gives a marker text, so a broken export can never pass for
        // a model without items, which gives the empty string.
        Message m = parseObject(exported());
        if (!m) return "<no model file>";
        return m->has("items") ? compactJson(m->get("items")) : "";
    }
};

// A name of the form the image item accepts: 64 lower-case hexadecimal digits and an ending. The
// tests here put no picture under it, and add_item takes it all the same. The refusal cases change
// one part each, to capital letters or to the ending .svg.
const std::string kImage = std::string(64, 'a') + ".png";

// One host goes through the whole life of the items, so the steps build on each other: places,
// titles and the page name set in one step are what later errors quote. The watcher is connected
// before the first edit and must learn of the additions and removals without asking again.
TEST_F(GridItemTest, EachKindIsAddedAsStoredChangedAndRemovedAndBrowsersFollow) {
    start();
    WsClient watcher(port);
    Message first = watcher.waitFor([](const Message& m) { return typeOf(m) == "hello"; }, kWait);
    ASSERT_TRUE(first);
    EXPECT_EQ(compactJson(first->get("items")), "[]");
    // The page has to exist before the items are added, because toPumps names it as its target and
    // a button to an unknown page is refused.
    ASSERT_EQ(edit("add_page", R"(["Pumps"])"), "");

    // Each kind answers as stored: its own members filled in, the others absent.
    const struct {
        // The edit's argument as a client writes it, and below it the full answer expected. No
        // layout here names a page, and the stored form has "Main" filled in; an absent title or
        // unit is stored as an empty text.
        std::string add;
        std::string stored;
    } kinds[] = {
        {R"({"name":"intro","kind":"text","title":"Plant","text":"**Tank 1**\nfilled by *P1*","layout":{"x":0,"y":3,"w":2,"h":1}})",
         R"({"kind":"text","layout":{"h":1,"page":"Main","w":2,"x":0,"y":3},"name":"intro","text":"**Tank 1**\nfilled by *P1*","title":"Plant"})"},
        {R"({"name":"big","kind":"value","value":"level","thresholds":[{"at":80,"level":"warning"},{"at":95,"level":"alarm"}],"layout":{"x":2,"y":3,"w":1,"h":1}})",
         R"({"kind":"value","layout":{"h":1,"page":"Main","w":1,"x":2,"y":3},"name":"big","thresholds":[{"at":80,"level":"warning"},{"at":95,"level":"alarm"}],"title":"","unit":"","value":"level"})"},
        {R"({"name":"pic","kind":"image","image":")" + kImage + R"(","alt":"the tank","layout":{"x":3,"y":3,"w":1,"h":1}})",
         R"({"alt":"the tank","image":")" + kImage + R"(","kind":"image","layout":{"h":1,"page":"Main","w":1,"x":3,"y":3},"name":"pic","title":""})"},
        {R"({"name":"tab","kind":"table","rows":["level","setpoint","pumpOn"],"layout":{"x":0,"y":4,"w":2,"h":1}})",
         R"({"kind":"table","layout":{"h":1,"page":"Main","w":2,"x":0,"y":4},"name":"tab","rows":["level","setpoint","pumpOn"],"title":""})"},
        {R"({"name":"toPumps","kind":"nav","title":"Pumps ▶","target":"Pumps","layout":{"x":2,"y":4,"w":1,"h":1}})",
         R"({"kind":"nav","layout":{"h":1,"page":"Main","w":1,"x":2,"y":4},"name":"toPumps","target":"Pumps","title":"Pumps ▶"})"},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.add);
        Poco::Dynamic::Var added;
        // edit returns the error text, empty on success, and puts the call's result into its last
        // argument. A refusal ends the test here, since the later steps need all five items.
        ASSERT_EQ(edit("add_item", "[" + k.add + "]", &added), "");
        // The whole text is compared, with its members in alphabetical order, so a member that
        // belongs to another kind would fail the test as surely as a missing one.
        EXPECT_EQ(compactJson(added), k.stored);
    }
    // The size condition passes over hellos that tell of fewer items, such as the empty one
    // received at the start.
    Message seen = watcher.waitFor(
        [](const Message& m) { return typeOf(m) == "hello" && m->getArray("items")->size() == 5; }, kWait);
    ASSERT_TRUE(seen);
    // Index 1 is "big", the second item added, so this also checks that the hello lists items in
    // the order they were added. Both sides go through compactJson, which leaves no difference in
    // spacing.
    EXPECT_EQ(compactJson(seen->getArray("items")->get(1)), compactJson(parseObject(kinds[1].stored)));

    // set_item changes the members given; the others stay.
    Poco::Dynamic::Var changed;
    // Title and unit were empty before; the value, both thresholds and the place must come back
    // unchanged.
    ASSERT_EQ(edit("set_item", R"(["big",{"unit":"m³","title":"Tank 1"}])", &changed), "");
    EXPECT_EQ(compactJson(changed),
              R"({"kind":"value","layout":{"h":1,"page":"Main","w":1,"x":2,"y":3},"name":"big","thresholds":[{"at":80,"level":"warning"},{"at":95,"level":"alarm"}],"title":"Tank 1","unit":"m³","value":"level"})");
    // A list is replaced as a whole, not merged: the three names given at first become the single
    // name "speed".
    ASSERT_EQ(edit("set_item", R"(["tab",{"rows":["speed"]}])"), "");
    EXPECT_NE(savedItems().find(R"("rows":["speed"])"), std::string::npos) << savedItems();

    // Items are placed like blocks, one at a time or several with blocks in one edit.
    ASSERT_EQ(edit("set_layout", R"(["pic",{"x":0,"y":0,"w":2,"h":2,"page":"Pumps"}])"), "");
    // The first two entries are good and the third names a panel that does not exist, so the whole
    // call must answer with an error. The next call repeats the two good entries alone and is
    // accepted.
    ASSERT_NE(edit("set_layouts", R"([{"item":"intro","x":0,"y":5,"w":2,"h":1},{"block":"speedGauge","x":0,"y":6,"w":1,"h":1},)"
                                  R"({"trend":"nope","x":0,"y":7,"w":1,"h":1}])")
                  .find("there is no trend panel named 'nope'"),
              std::string::npos);
    ASSERT_EQ(edit("set_layouts", R"([{"item":"intro","x":0,"y":5,"w":2,"h":1},{"block":"speedGauge","x":0,"y":6,"w":1,"h":1}])"), "");
    EXPECT_NE(savedItems().find(R"("name":"intro","text")"), std::string::npos);
    // Cell (2,4) belongs to toPumps. This message names both items by their titles, "Plant" for
    // intro and "Pumps ▶" for the button.
    EXPECT_NE(edit("set_layouts", R"([{"item":"intro","x":2,"y":4,"w":1,"h":1}])").find("'Plant' and 'Pumps ▶' would overlap"),
              std::string::npos);
    // The names are one name space with blocks and panels; places do not overlap.
    EXPECT_NE(edit("add_block", R"([{"name":"big","kind":"CustomWebBlock","type":"Lamp",)"
                                R"("binding":{"kind":"signal","target":"overspeed"},"layout":{"x":3,"y":9,"w":1,"h":1}}])")
                  .find("an item named 'big' exists already"),
              std::string::npos);
    // Cell (2,3) on Main is still held by "big". Here the message gives the item's name, although
    // its title is "Tank 1" by now.
    EXPECT_NE(edit("add_trend", R"([{"name":"x","series":["speed"],"layout":{"x":2,"y":3,"w":1,"h":1}}])")
                  .find("overlaps item 'big' on page 'Main'"),
              std::string::npos);

    // A page holding an item, or one a button goes to, stays; a rename carries both along.
    EXPECT_NE(edit("remove_page", R"(["Pumps"])").find("page 'Pumps' still holds 1 item;"), std::string::npos);
    // Moving the picture back to its old cell on Main empties the page, so the next refusal can
    // only come from the button that goes there. With the picture still in place, the count of
    // held items would be reported again.
    ASSERT_EQ(edit("set_layout", R"(["pic",{"x":3,"y":3,"w":1,"h":1,"page":"Main"}])"), "");
    EXPECT_NE(edit("remove_page", R"(["Pumps"])").find("page 'Pumps' is where button 'toPumps' goes"), std::string::npos);
    // The button is not edited itself: its target must follow the page's new name, or it would
    // point to a page that no longer exists.
    ASSERT_EQ(edit("rename_page", R"(["Pumps","Pump house"])"), "");
    EXPECT_NE(savedItems().find(R"("target":"Pump house")"), std::string::npos) << savedItems();

    Poco::Dynamic::Var listed;
    ASSERT_EQ(edit("items", "[]", &listed), "");
    // The edit call and the model file must give the same list, in the same order and with the
    // same members.
    EXPECT_EQ(compactJson(listed), savedItems());
    // Removing toPumps with the others also lifts the last hold on the renamed page, which is why
    // remove_page succeeds below.
    for (const char* n : {"intro", "big", "pic", "tab", "toPumps"}) ASSERT_EQ(edit("remove_item", std::string("[\"") + n + "\"]"), "");
    EXPECT_EQ(savedItems(), "");
    ASSERT_EQ(edit("remove_page", R"(["Pump house"])"), "");
    EXPECT_TRUE(watcher.waitFor([](const Message& m) { return typeOf(m) == "hello" && m->getArray("items")->size() == 0; }, kWait));
}

// Runs a table of bad calls against one host that holds a single item, and compares the exported
// model before and after. The cases share that host, so each must leave it as it was for the next
// one to meet the same state.
TEST_F(GridItemTest, EveryRefusedItemSettingNamesTheReasonAndChangesNothing) {
    start();
    // The item the cases collide with: its name is taken, its cell (0,5) is occupied, and the
    // set_item cases try to change it.
    ASSERT_EQ(edit("add_item", R"([{"name":"v","kind":"value","value":"level","layout":{"x":0,"y":5,"w":1,"h":1}}])"), "");
    const std::string before = exported();
    // A free place, one row below item v, so that a case using it fails for the member under test
    // and not for its layout.
    const std::string at = R"("layout":{"x":0,"y":6,"w":1,"h":1})";
    // Limits are tried one step beyond: 4001 bytes of text where 4000 are allowed, 33 bytes of
    // unit where 32 are. Thresholds must rise strictly, so a second one at 5 after a first at 5 is
    // refused. For set_item, name and layout are unknown members, as a place is changed through
    // set_layout.
    const struct {
        std::string call, args;
        const char* error;
    } cases[] = {
        {"add_item", R"([{"kind":"text",)" + at + "}]", "item.name: missing"},
        {"add_item", R"([{"name":"t",)" + at + "}]", "item.kind: missing"},
        {"add_item", R"([{"name":"t","kind":"video",)" + at + "}]", "item.kind: unknown item kind 'video' (known: text, value, image, table, nav)"},
        {"add_item", R"([{"name":"speedGauge","kind":"text",)" + at + "}]", "item.name: a block named 'speedGauge' exists already"},
        {"add_item", R"([{"name":"v","kind":"text",)" + at + "}]", "item.name: an item named 'v' exists already"},
        {"add_item", R"([{"name":"t","kind":"text"}])", "item.layout: missing"},
        {"add_item", R"([{"name":"t","kind":"text","layout":{"x":0,"y":5,"w":1,"h":1}}])", "item.layout: the place overlaps item 'v'"},
        {"add_item", R"([{"name":"t","kind":"text","rows":["level"],)" + at + "}]", "item: unknown member 'rows' (a text item takes no such setting)"},
        {"add_item", R"([{"name":"t","kind":"text","text":7,)" + at + "}]", "item.text: must be a text"},
        {"add_item", R"([{"name":"t","kind":"text","text":")" + std::string(4001, 'x') + "\"," + at + "}]", "item.text: has at most 4000 bytes"},
        {"add_item", R"([{"name":"t","kind":"text","title":"a\nb",)" + at + "}]", "item.title: must not hold control characters"},
        {"add_item", R"([{"name":"t","kind":"value",)" + at + "}]", "item.value: missing"},
        {"add_item", R"([{"name":"t","kind":"value","value":"nope",)" + at + "}]", "item.value: unknown name 'nope'"},
        {"add_item", R"([{"name":"t","kind":"value","value":"level","unit":")" + std::string(33, 'u') + "\"," + at + "}]", "item.unit: has at most 32 bytes"},
        {"add_item", R"([{"name":"t","kind":"value","value":"level","thresholds":[{"at":5,"level":"alarm"},{"at":5,"level":"warning"}],)" + at + "}]",
         "item.thresholds[1].at: must be above the level before it"},
        {"add_item", R"([{"name":"t","kind":"value","value":"level","thresholds":[{"at":5,"level":"red"}],)" + at + "}]",
         "item.thresholds[0].level: 'red' is no level (normal, warning, alarm)"},
        {"add_item", R"([{"name":"t","kind":"value","value":"level","thresholds":[{"level":"alarm"}],)" + at + "}]", "item.thresholds[0].at: must be a number"},
        {"add_item", R"([{"name":"t","kind":"image",)" + at + "}]", "item.image: missing"},
        {"add_item", R"([{"name":"t","kind":"image","image":"../../etc/passwd",)" + at + "}]", "item.image: '../../etc/passwd' is no stored image's name"},
        {"add_item", R"([{"name":"t","kind":"image","image":")" + std::string(64, 'a') + R"(.svg",)" + at + "}]", "is no stored image's name"},
        {"add_item", R"([{"name":"t","kind":"image","image":")" + std::string(64, 'A') + R"(.png",)" + at + "}]", "is no stored image's name"},
        {"add_item", R"([{"name":"t","kind":"table","rows":[],)" + at + "}]", "item.rows: give 1 to 20 names (0 given)"},
        {"add_item", R"([{"name":"t","kind":"table","rows":["level","level"],)" + at + "}]", "item.rows[1]: 'level' is listed already"},
        {"add_item", R"([{"name":"t","kind":"table","rows":["level","x"],)" + at + "}]", "item.rows[1]: unknown name 'x'"},
        {"add_item", R"([{"name":"t","kind":"nav","title":"Go",)" + at + "}]", "item.target: missing"},
        {"add_item", R"([{"name":"t","kind":"nav","target":"Elsewhere",)" + at + "}]", "item.target: no page 'Elsewhere'"},
        {"set_item", R"(["nope",{"title":"x"}])", "no item named 'nope' in the model"},
        {"set_item", R"(["v",{"value":"nope"}])", "item.value: unknown name 'nope'"},
        {"set_item", R"(["v",{"name":"w"}])", "item: unknown member 'name'"},
        {"set_item", R"(["v",{"layout":{"x":1,"y":1,"w":1,"h":1}}])", "item: unknown member 'layout'"},
        {"remove_item", R"(["speedGauge"])", "no item named 'speedGauge' in the model"},
    };
    for (const auto& c : cases) {
        // Cut to 200 characters, because the case with the overlong text would otherwise fill the
        // failure output with thousands of letters.
        SCOPED_TRACE(c.args.substr(0, 200));
        const std::string error = edit(c.call, c.args);
        // The expected text is a part of the message, so a case may leave out its beginning or its
        // end. EXPECT lets the remaining cases run after a failure.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    // Compared once after all cases, on the whole model and not only its items, so a partial
    // change to a page or block would show too.
    EXPECT_EQ(exported(), before);
}

// Takes the items through both ways a model file enters the host: read at start with --model, and
// posted to a running host. The first half needs a save before the stop; the second half then
// works on the restarted host.
TEST_F(GridItemTest, ItemsSurviveASaveARestartAndAnImportAndABadOneIsRefusedNamingThePlace) {
    // mkdtemp writes the chosen name over the six X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/vx_grid_item_XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    const std::string file = dir + "/model.json";
    start({"--save-to", file});
    ASSERT_EQ(edit("add_page", R"(["Two"])"), "");
    ASSERT_EQ(edit("add_item", R"([{"name":"note","kind":"text","text":"*hello*","layout":{"x":0,"y":0,"w":2,"h":1,"page":"Two"}}])"), "");
    ASSERT_EQ(edit("add_item", R"([{"name":"back","kind":"nav","title":"Main","target":"Main","layout":{"x":2,"y":0,"w":1,"h":1,"page":"Two"}}])"), "");
    // A negative threshold with a fraction, so that the number's sign and decimals have to survive
    // the file as well.
    ASSERT_EQ(edit("add_item", R"([{"name":"v","kind":"value","value":"speed","thresholds":[{"at":-1.5,"level":"normal"}],"layout":{"x":0,"y":5,"w":1,"h":1}}])"), "");
    const std::string items = savedItems();
    // Without this, two empty texts would compare equal after the restart and the test would pass
    // with no items kept.
    ASSERT_NE(items, "");
    ASSERT_EQ(postScript(port, R"({"call":"save"})").first, 200);
    ASSERT_EQ(host->stop(SIGTERM, kWait), 0);
    // The old process has ended with code 0 by now; its handle is dropped before start makes a new
    // one that reads the saved file.
    host.reset();

    start({"--model", file});
    EXPECT_EQ(savedItems(), items);
    WsClient client(port);
    Message h = client.waitFor([](const Message& m) { return typeOf(m) == "hello"; }, kWait);
    ASSERT_TRUE(h);
    EXPECT_EQ(compactJson(h->get("items")), items);

    // A model that is complete but for its end: each case appends its value for "items" and the
    // closing brace. Block b on page A, signal s and the pages A and B are the names the cases
    // collide with or miss.
    const std::string head = R"({"format":"vx-demo-model/2","pages":["A","B"],"parameters":{"p":1},"signals":[)"
                             R"({"name":"s","kind":"sine","amplitude":1,"frequency":1}],"blocks":[{"name":"b",)"
                             R"("kind":"CustomWebBlock","binding":{"kind":"signal","target":"s"},)"
                             R"("layout":{"x":0,"y":0,"w":1,"h":1,"page":"A"}}],"items":)";
    // The cell beside block b, which holds (0,0), so the place itself gives no reason to refuse.
    const std::string at = R"("layout":{"x":1,"y":0,"w":1,"h":1})";
    const struct {
        std::string items;
        const char* error;
    } cases[] = {
        {R"({"name":"t"})", "items: must be a JSON array"},
        {"[7]", "items[0]: must be a JSON object"},
        {R"([{"name":"b","kind":"text",)" + at + "}]", "items[0].name: the name 'b' is used by another block, panel or item"},
        {R"([{"name":"t","kind":"gif",)" + at + "}]", "items[0].kind: unknown item kind 'gif'"},
        {R"([{"name":"t","kind":"table","rows":["s","q"],)" + at + "}]", "items[0].rows[1]: unknown name 'q'"},
        {R"([{"name":"t","kind":"nav","target":"C",)" + at + "}]", "items[0].target: no page 'C'"},
        {R"([{"name":"t","kind":"value",)" + at + "}]", "items[0].value: missing"},
        {R"([{"name":"t","kind":"text"}])", "items[0].layout: missing"},
        {R"([{"name":"t","kind":"text","layout":{"x":1,"y":0,"w":1,"h":1,"page":"Z"}}])", "items[0].layout.page: no page 'Z'"},
    };
    const std::string before = exported();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.items);
        // A refused import answers 422 and names the faulty place by its path in the file: the
        // list [7] gives "not imported: items[0]: must be a JSON object".
        auto reply = vxdemo_test::postJson(port, "/api/model-file", head + c.items + "}");
        EXPECT_EQ(reply.first, 422) << reply.second;
        EXPECT_NE(reply.second.find(std::string("not imported: ") + c.error), std::string::npos) << reply.second;
    }
    // A refused file must not replace any part of the running model, which is still the one with
    // the pages and items from the restart.
    EXPECT_EQ(exported(), before);
    // The button case again with page B, which exists, in place of C. Its success shows that the
    // shared head is valid and that the refusals above came from the items.
    auto good = vxdemo_test::postJson(port, "/api/model-file", head + R"([{"name":"t","kind":"nav","target":"B",)" + at + "}]}");
    EXPECT_EQ(good.first, 200) << good.second;
    EXPECT_NE(savedItems().find(R"("target":"B")"), std::string::npos);
    ::unlink(file.c_str());
    ::rmdir(dir.c_str());
}

}  // namespace
