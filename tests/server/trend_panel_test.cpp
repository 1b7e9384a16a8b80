// Trend panels as the host keeps them: the edit commands through
// POST /api/script, standard input and the browsers' "edit" messages, every
// refusal, the hello's "trends", and the model file's "trends" member over a
// save, a restart, an export and an import. The real vx_hmi_server binary on
// a free port.
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Stringifier.h>

#include <csignal>
#include <sstream>
#include <unistd.h>

using vxdemo_test::compactJson;
using vxdemo_test::HostProcess;
using vxdemo_test::kWait;
using vxdemo_test::Message;
using vxdemo_test::parseObject;
using vxdemo_test::postScript;
using vxdemo_test::typeOf;
using vxdemo_test::WsClient;

namespace {

// Runs trend panel edits against a real host and checks the result from two sides: the exported
// model file and the hello messages a connected client receives. Tests call start() first, since
// port stays -1 until then, and the base fixture stops the host afterwards. Edits go through
// edit(), whose return value is the error text, so an empty string means success and the refusal
// table searches that text for the expected reason. savedTrends() and compactJson() turn panels
// into text, which lets stored, listed and broadcast panels be compared as plain strings.
class TrendPanelTest : public vxdemo_test::HostTest {
protected:
    /// The panels as the exported model file has them ("" when none).
    std::string savedTrends() {
        auto r = vxdemo_test::httpGet(port, "/api/model-file");
        Message m = parseObject(r.body);
        // The failure travels in the returned text, so the comparison in the test fails and prints
        // the body.
        if (!m) return "<no model file: " + r.body + ">";
        // An absent member gives "" while an empty list would give "[]", so a test that expects ""
        // also checks that the file leaves the member out.
        return m->has("trends") ? compactJson(m->get("trends")) : "";
    }

    // Waits for a hello that also satisfies `match`. The type is tested first, so `match` may read
    // hello members such as "trends" without checking that they are there.
    static Message helloWith(WsClient& client, const std::function<bool(const Message&)>& match) {
        return client.waitFor([&](const Message& m) { return typeOf(m) == "hello" && match(m); }, kWait);
    }
};

// One panel object, not an argument list: callers put the brackets around it. It fills all 4
// columns of rows 10 to 12, and since it names no page it lands on Main; the overlap case at row
// 11 relies on that.
const char* const kLevelTrend =
    R"({"name":"levelTrend","title":"Tank level","series":["level","setpoint","pumpOn"],"window":120,)"
    R"("layout":{"x":0,"y":10,"w":4,"h":3}})";

// One panel goes through its whole life here, and each step builds on the one before: the rename
// needs the page just added, and the page can be removed only after the panel is gone.
TEST_F(TrendPanelTest, APanelIsAddedChangedPlacedAndRemovedAndEveryBrowserFollows) {
    start();
    // Connected before the first edit, so the hellos that follow the changes reach this client.
    WsClient watcher(port);
    Message first = watcher.waitFor([](const Message& m) { return typeOf(m) == "hello"; }, kWait);
    ASSERT_TRUE(first);
    // Without panels the hello still carries an empty list, unlike the model file, which drops the
    // member.
    EXPECT_EQ(compactJson(first->get("trends")), "[]");

    // The answer is the panel as stored: the page and the defaults filled in.
    Poco::Dynamic::Var added;
    ASSERT_EQ(edit("add_trend", R"([{"name":"speedTrend","series":["speed"],"layout":{"x":0,"y":10,"w":2,"h":2}}])",
                   &added),
              "");
    // Comparing text works because Poco's JSON object writes its members sorted by name unless
    // told to keep insertion order; the expected strings must therefore list them alphabetically.
    EXPECT_EQ(compactJson(added),
              R"({"layout":{"h":2,"page":"Main","w":2,"x":0,"y":10},"name":"speedTrend","series":["speed"],)"
              R"("title":"","window":60})");
    // The panel count tells the hello sent after the add from the opening one, which had none.
    Message seen = helloWith(watcher, [](const Message& m) { return m->getArray("trends")->size() == 1; });
    ASSERT_TRUE(seen);
    EXPECT_EQ(compactJson(seen->getArray("trends")->get(0)), compactJson(added));

    Poco::Dynamic::Var changed;
    // The second argument holds just the members to change. The layout is not among them, so the
    // answer must still show the place given at the add.
    ASSERT_EQ(edit("set_trend", R"(["speedTrend",{"title":"Engine","series":["speed","throttle","engineTemp"],"window":3600}])",
                   &changed),
              "");
    EXPECT_EQ(compactJson(changed),
              R"({"layout":{"h":2,"page":"Main","w":2,"x":0,"y":10},"name":"speedTrend",)"
              R"("series":["speed","throttle","engineTemp"],"title":"Engine","window":3600})");
    // Members left out stay as they were.
    ASSERT_EQ(edit("set_trend", R"(["speedTrend",{"window":30}])", &changed), "");
    // extract() throws when the value is not an object pointer, so an answer of another kind fails
    // the test here.
    EXPECT_EQ(compactJson(changed.extract<Poco::JSON::Object::Ptr>()->get("series")), R"(["speed","throttle","engineTemp"])");
    EXPECT_EQ(changed.extract<Poco::JSON::Object::Ptr>()->getValue<std::string>("title"), "Engine");

    // Placed like a block, and carried along by the page it is on.
    ASSERT_EQ(edit("add_page", R"(["Trends"])"), "");
    // Takes columns 1 to 3 of rows 0 to 3 on the new page, leaving column 0 free. The overlap
    // check further down depends on this place.
    ASSERT_EQ(edit("set_layout", R"(["speedTrend",{"x":1,"y":0,"w":3,"h":4,"page":"Trends"}])"), "");
    // Nobody edits the panel here, yet its stored layout must name the new page; otherwise it
    // would point to a page that no longer exists.
    ASSERT_EQ(edit("rename_page", R"(["Trends","History"])"), "");
    EXPECT_NE(savedTrends().find(R"("layout":{"h":4,"page":"History","w":3,"x":1,"y":0})"), std::string::npos)
        << savedTrends();
    // The page is refused while the panel is on it. The same command succeeds at the end of the
    // test, once the panel is removed.
    EXPECT_NE(edit("remove_page", R"(["History"])").find("page 'History' still holds 1 trend panel;"), std::string::npos);
    // A block may not take the panel's place or name.
    EXPECT_NE(edit("add_block", R"([{"name":"speedTrend","kind":"CustomWebBlock","type":"Lamp",)"
                                R"("binding":{"kind":"signal","target":"overspeed"},"layout":{"x":0,"y":9,"w":1,"h":1}}])")
                  .find("a trend panel named 'speedTrend' exists already"),
              std::string::npos);
    // The block asks for columns 0 and 1 of row 0 and the panel holds columns 1 to 3 of rows 0 to
    // 3, so they share the cell at column 1, row 0.
    EXPECT_NE(edit("set_layout", R"(["speedGauge",{"x":0,"y":0,"w":2,"h":1,"page":"History"}])")
                  .find("overlaps trend panel 'speedTrend' on page 'History'"),
              std::string::npos);

    // "trends" lists the panels as the hello has them.
    Poco::Dynamic::Var listed;
    ASSERT_EQ(edit("trends", "[]", &listed), "");
    const std::string list = compactJson(listed);
    // Hellos from the earlier steps differ in title, window or layout, so only one sent after the
    // page rename can equal the list.
    EXPECT_TRUE(helloWith(watcher, [&](const Message& m) { return compactJson(m->get("trends")) == list; }));
    EXPECT_EQ(list, savedTrends());
    EXPECT_NE(edit("trends", R"(["x"])").find("usage: trends"), std::string::npos);

    ASSERT_EQ(edit("remove_trend", R"(["speedTrend"])"), "");
    EXPECT_EQ(savedTrends(), "");
    ASSERT_EQ(edit("trends", "[]", &listed), "");
    EXPECT_EQ(compactJson(listed), "[]");
    ASSERT_TRUE(helloWith(watcher, [](const Message& m) { return m->getArray("trends")->size() == 0; }));
    ASSERT_EQ(edit("remove_page", R"(["History"])"), "");
}

// The cases share one host and one existing panel, levelTrend, which serves as the duplicate name,
// the obstacle for overlaps and the target of the refused changes.
TEST_F(TrendPanelTest, EveryRefusedPanelSettingNamesTheReasonAndChangesNothing) {
    start();
    ASSERT_EQ(edit("add_trend", std::string("[") + kLevelTrend + "]"), "");
    // Taken after the one valid add, so the comparison at the end covers that panel as well as the
    // rest of the model.
    const std::string before = exported();
    // A free place below levelTrend, so that the fault under test is the only reason to refuse the
    // panel.
    const std::string place = R"("layout":{"x":0,"y":20,"w":2,"h":2})";
    // One name over the limit of 10. All are different, so the count is the reason and not a
    // repeated name.
    const std::string eleven = R"(["speed","overspeed","levelTarget","level","heat","engineTemp","engineReading",)"
                               R"("throttle","setpoint","pumpOn","gear"])";
    // `args` owns its text because many rows are joined at run time; `error` can point to a
    // literal. Several rows sit just past a limit: 9.5 and 86401 for the window, 201 bytes for the
    // title, and x 3 with w 2, which ends at 5 in a grid of 4 columns.
    const struct {
        const char* call;
        std::string args;
        const char* error;  // a part of the error text
    } cases[] = {
        {"add_trend", R"([{"name":"t","series":["speed","nope"],)" + place + "}]",
         "trend.series[1]: unknown name 'nope' (not a signal, parameter or variable)"},
        {"add_trend", R"([{"name":"t","series":[],)" + place + "}]", "trend.series: give 1 to 10 names (0 given)"},
        {"add_trend", R"([{"name":"t","series":)" + eleven + "," + place + "}]", "give 1 to 10 names (11 given)"},
        {"add_trend", R"([{"name":"t","series":["speed","speed"],)" + place + "}]", "'speed' is shown already"},
        {"add_trend", R"([{"name":"t","series":"speed",)" + place + "}]", "trend.series: must be a JSON array"},
        {"add_trend", R"([{"name":"t","series":[3],)" + place + "}]", "trend.series[0]: must be a text"},
        {"add_trend", R"([{"name":"t",)" + place + "}]", "trend.series: missing"},
        {"add_trend", R"([{"name":"t","series":["speed"],"window":9.5,)" + place + "}]",
         "trend.window: 9.5 is outside 10 to 86400 seconds"},
        {"add_trend", R"([{"name":"t","series":["speed"],"window":86401,)" + place + "}]", "86401 is outside 10 to 86400"},
        {"add_trend", R"([{"name":"t","series":["speed"],"window":"long",)" + place + "}]",
         "trend.window: must be a number of seconds"},
        {"add_trend", R"([{"name":"t","series":["speed"],"title":7,)" + place + "}]", "trend.title: must be a text"},
        {"add_trend", R"([{"name":"t","series":["speed"],"title":")" + std::string(201, 'x') + "\"," + place + "}]",
         "trend.title: has at most 200 bytes"},
        {"add_trend", R"([{"name":"speedGauge","series":["speed"],)" + place + "}]",
         "trend.name: a block named 'speedGauge' exists already"},
        {"add_trend", R"([{"name":"levelTrend","series":["speed"],)" + place + "}]",
         "trend.name: a trend panel named 'levelTrend' exists already"},
        {"add_trend", R"([{"name":"","series":["speed"],)" + place + "}]", "trend.name: must not be empty"},
        {"add_trend", R"([{"series":["speed"],)" + place + "}]", "trend.name: missing"},
        {"add_trend", R"([{"name":"t","series":["speed"]}])", "trend.layout: missing"},
        {"add_trend", R"([{"name":"t","series":["speed"],"layout":{"x":3,"y":20,"w":2,"h":2}}])",
         "trend.layout: x + w is 5, beyond the grid's 4 columns"},
        {"add_trend", R"([{"name":"t","series":["speed"],"layout":{"x":0,"y":20,"w":2,"h":9}}])",
         "trend.layout.h: 9 is outside the grid (1 to 8)"},
        {"add_trend", R"([{"name":"t","series":["speed"],"layout":{"x":0,"y":20,"w":2,"h":2,"page":"Nowhere"}}])",
         "trend.layout.page: no page 'Nowhere'"},
        {"add_trend", R"([{"name":"t","series":["speed"],"layout":{"x":0,"y":11,"w":1,"h":1}}])",
         "trend.layout: the place overlaps trend panel 'levelTrend' on page 'Main'"},
        {"add_trend", R"([{"name":"t","series":["speed"],"layout":{"x":0,"y":0,"w":1,"h":1}}])",
         "trend.layout: the place overlaps block 'speedGauge'"},
        {"add_trend", R"([{"name":"t","series":["speed"],"colour":"red",)" + place + "}]", "trend: unknown member 'colour'"},
        {"add_trend", "[]", "usage: add_trend"},
        {"set_trend", R"(["noSuchTrend",{"window":60}])", "no trend panel named 'noSuchTrend'"},
        {"set_trend", R"(["speedGauge",{"window":60}])", "no trend panel named 'speedGauge'"},
        {"set_trend", R"(["levelTrend",{"series":["level","ghost"]}])", "trend.series[1]: unknown name 'ghost'"},
        {"set_trend", R"(["levelTrend",{"series":[]}])", "give 1 to 10 names (0 given)"},
        {"set_trend", R"(["levelTrend",{"window":5}])", "trend.window: 5 is outside 10 to 86400 seconds"},
        // One bad member refuses the whole change: the good one is not applied either.
        {"set_trend", R"(["levelTrend",{"title":"New","window":0}])", "trend.window: 0 is outside"},
        {"set_trend", R"(["levelTrend",{"name":"renamed"}])", "trend: unknown member 'name'"},
        {"set_trend", R"(["levelTrend",{"layout":{"x":0,"y":0,"w":1,"h":1}}])", "trend: unknown member 'layout'"},
        {"set_trend", R"(["levelTrend"])", "usage: set_trend"},
        {"remove_trend", R"(["noSuchTrend"])", "no trend panel named 'noSuchTrend'"},
        {"set_layout", R"(["levelTrend",{"x":0,"y":0,"w":1,"h":1}])", "layout: the place overlaps block 'speedGauge'"},
        {"set_layout", R"(["levelTrend",{"x":0,"y":199,"w":1,"h":2}])", "layout.y: 199 is outside the grid (0 to 198)"},
        {"set_layout", R"(["levelTrend",{"x":0,"y":20,"w":1,"h":1,"page":"Nowhere"}])", "layout.page: no page 'Nowhere'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + c.args);
        // An accepted command returns "", which contains none of the expected texts, so a wrongly
        // accepted case fails as well.
        const std::string error = edit(c.call, c.args);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    // Checked once after all cases: a refusal that had applied even a part of its change would
    // show up here.
    EXPECT_EQ(exported(), before);
}

TEST_F(TrendPanelTest, StandardInputAndBrowsersTakeTheSameCommands) {
    start();
    // On standard input the command name is followed by the bare argument, without the list
    // brackets used over HTTP, and the newline ends the command.
    host->writeStdin(R"(add_trend {"name":"stdinTrend", "series":["heat"], "layout":{"x":0,"y":12,"w":1,"h":2}})"
                     "\n");
    // rfind with position 0 is a prefix test, which picks the reply out of the other lines the
    // host prints.
    std::string reply = host->waitForLine([](const std::string& l) { return l.rfind("{\"ok\"", 0) == 0; }, kWait);
    Message r = parseObject(reply);
    ASSERT_TRUE(r && r->getValue<bool>("ok")) << reply;

    // Both clients connect after the panel was added, so their opening hello already holds it with
    // the series "heat" alone.
    WsClient editor(port), other(port);
    ASSERT_TRUE(editor.waitFor([](const Message& m) { return typeOf(m) == "hello"; }, kWait));
    ASSERT_TRUE(other.waitFor([](const Message& m) { return typeOf(m) == "hello"; }, kWait));
    editor.send(R"({"type":"edit","id":3,"command":"set_trend","args":["stdinTrend",{"series":["heat","engineTemp"]}]})");
    Message done = editor.waitFor([](const Message& m) { return typeOf(m) == "edited"; }, kWait);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->getValue<int>("id"), 3);
    EXPECT_EQ(compactJson(done->getObject("result")->get("series")), R"(["heat","engineTemp"])");
    // The count would already match in the opening hello, so the new series has to be compared
    // too. The size test comes first so that the first panel is read only when there is one.
    Message seen = helloWith(other, [](const Message& m) {
        auto t = m->getArray("trends");
        return t->size() == 1 && compactJson(t->getObject(0)->get("series")) == R"(["heat","engineTemp"])";
    });
    EXPECT_TRUE(seen);

    // A refusal goes to the editor alone, with its id.
    editor.send(R"({"type":"edit","id":4,"command":"set_trend","args":["stdinTrend",{"window":1}]})");
    Message refused = editor.waitFor([](const Message& m) { return typeOf(m) == "error"; }, kWait);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->getValue<int>("id"), 4);
    // To a browser the reason comes with the command's name in front; the reason itself reads as
    // it does over HTTP.
    EXPECT_NE(refused->getValue<std::string>("message").find("set_trend refused: trend.window: 1 is outside"),
              std::string::npos);
    // The add gave no window and the accepted change did not touch it, so 60 is still the default
    // after the refused 1.
    EXPECT_NE(savedTrends().find(R"("window":60)"), std::string::npos);
}

// Follows the same two panels through the saved file into a second host, then out through an
// export and back in after another model has replaced them.
TEST_F(TrendPanelTest, PanelsSurviveASaveARestartAnExportAndAnImport) {
    // mkdtemp writes the real name over the X's in place, so it needs a writable array and not a
    // literal.
    char tmpl[] = "/tmp/vx_trend_panel_XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    const std::string file = dir + "/model.json";
    start({"--save-to", file});
    ASSERT_EQ(edit("add_page", R"(["Trends"])"), "");
    ASSERT_EQ(edit("add_trend", std::string("[") + kLevelTrend + "]"), "");
    // Uses the upper limits, a window of 86400 and a height of 8 rows, and sits on the second
    // page, so the page of a panel must survive as well.
    ASSERT_EQ(edit("add_trend", R"([{"name":"second","series":["gear"],"window":86400,"layout":{"x":0,"y":0,"w":4,"h":8,"page":"Trends"}}])"),
              "");
    const std::string trends = savedTrends();
    ASSERT_NE(trends, "");
    auto saved = postScript(port, R"({"call":"save"})");
    ASSERT_EQ(saved.first, 200) << saved.second;
    ASSERT_NE(vxdemo_test::readFile(file).find("\"levelTrend\""), std::string::npos);
    // Stopped by hand so that this host's exit status is checked before start() replaces it;
    // TearDown then sees only the second host.
    ASSERT_EQ(host->stop(SIGTERM, kWait), 0);
    host.reset();

    start({"--model", file});
    // Equal text covers the order of the panels as well as their members.
    EXPECT_EQ(savedTrends(), trends);
    WsClient client(port);
    Message h = client.waitFor([](const Message& m) { return typeOf(m) == "hello"; }, kWait);
    ASSERT_TRUE(h);
    EXPECT_EQ(compactJson(h->get("trends")), trends);

    // Import: a file without panels drops them; the export brings them back.
    const std::string exportedFile = exported();
    auto small = vxdemo_test::postJson(port, "/api/model-file",
                                       R"({"format":"vx-demo-model/2","name":"small","pages":["Only"],"signals":[
        {"name":"s","kind":"sine","amplitude":1,"frequency":1}]})");
    ASSERT_EQ(small.first, 200) << small.second;
    EXPECT_EQ(savedTrends(), "");
    // The export is sent back unchanged, so this also checks that the host accepts its own output.
    auto back = vxdemo_test::postJson(port, "/api/model-file", exportedFile);
    ASSERT_EQ(back.first, 200) << back.second;
    EXPECT_EQ(savedTrends(), trends);
    ::unlink(file.c_str());
    ::rmdir(dir.c_str());
}

// Here the panels arrive inside a whole model, so the errors carry the index in the list,
// "trends[0]", where the edit commands say "trend".
TEST_F(TrendPanelTest, AModelFileWithABadPanelIsRefusedNamingThePlace) {
    start();
    const std::string before = exported();
    // A complete model cut off right after "trends": each case appends its value and the closing
    // brace. The rest is valid, with signal s, parameter p and block b on page A, so a refusal can
    // come only from the panels.
    const std::string head = R"({"format":"vx-demo-model/2","pages":["A"],"parameters":{"p":1},"signals":[)"
                             R"({"name":"s","kind":"sine","amplitude":1,"frequency":1}],"blocks":[{"name":"b",)"
                             R"("kind":"CustomWebBlock","binding":{"kind":"signal","target":"s"},)"
                             R"("layout":{"x":0,"y":0,"w":1,"h":1,"page":"A"}}],"trends":)";
    // The cell to the right of block b. No page is named, and the accepted import at the end shows
    // that this is allowed.
    const std::string at = R"("layout":{"x":1,"y":0,"w":1,"h":1})";
    // In the case with two panels named t both also claim the same cell, yet the expected error is
    // about the name, so the name has to be checked before the place.
    const struct {
        std::string trends;
        const char* error;
    } cases[] = {
        {R"({"name":"t"})", "trends: must be a JSON array"},
        {"[7]", "trends[0]: must be a JSON object"},
        {R"([{"name":"t","series":["s","q"],)" + at + "}]", "trends[0].series[1]: unknown name 'q'"},
        {R"([{"name":"b","series":["s"],)" + at + "}]", "trends[0].name: the name 'b' is used by another block or panel"},
        {R"([{"name":"t","series":["s"],)" + at + R"(},{"name":"t","series":["p"],)" + at + "}]",
         "trends[1].name: the name 't' is used by another block or panel"},
        {R"([{"name":"t","series":["s"],"window":3,)" + at + "}]", "trends[0].window: 3 is outside 10 to 86400"},
        {R"([{"name":"t","series":[],)" + at + "}]", "trends[0].series: give 1 to 10 names (0 given)"},
        {R"([{"name":"t","series":["s"]}])", "trends[0].layout: missing"},
        {R"([{"name":"t","series":["s"],"layout":{"x":1,"y":0,"w":1,"h":1,"page":"B"}}])",
         "trends[0].layout.page: no page 'B'"},
        {R"([{"name":"t","series":["s"],"layout":{"x":1.5,"y":0,"w":1,"h":1}}])",
         "trends[0].layout.x: must be a whole number of grid cells"},
        {R"([{"name":"t","series":["s"],"shape":"round",)" + at + "}]", "trends[0]: unknown member 'shape'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trends);
        auto reply = vxdemo_test::postJson(port, "/api/model-file", head + c.trends + "}");
        EXPECT_EQ(reply.first, 422) << reply.second;
        // The prefix pins the start of the reason, so the place named must be the full one from
        // "trends" on.
        EXPECT_NE(reply.second.find(std::string("not imported: ") + c.error), std::string::npos) << reply.second;
    }
    EXPECT_EQ(exported(), before);
    // The same file with a good panel is taken.
    auto good = vxdemo_test::postJson(port, "/api/model-file",
                                      head + R"([{"name":"t","series":["s","p"],)" + at + "}]}");
    // The series mixes signal s with parameter p, so this also shows that a parameter can be
    // plotted in an imported panel.
    EXPECT_EQ(good.first, 200) << good.second;
    EXPECT_NE(savedTrends().find(R"("series":["s","p"])"), std::string::npos);
}

TEST_F(TrendPanelTest, TheHostServesTheChartLibrarysTwoFilesAndNothingElseOfThePackage) {
    start();
    // The refused paths are another build of the library, a path that steps through "..", and the
    // package's own directory, so serving the two files must not open up the rest.
    const struct {
        const char* path;
        int status;
        const char* type;  // a part of the Content-Type; empty: not checked
    } cases[] = {
        {"/vendor/uplot/uPlot.esm.js", 200, "javascript"},
        {"/vendor/uplot/uPlot.min.css", 200, "text/css"},
        {"/vendor/uplot/uPlot.iife.js", 404, ""},
        {"/vendor/uplot/../uplot/package.json", 404, ""},
        {"/node_modules/uplot/dist/uPlot.esm.js", 404, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto r = vxdemo_test::httpGet(port, c.path);
        EXPECT_EQ(r.status, c.status);
        if (c.status == 200) {
            EXPECT_NE(r.contentType.find(c.type), std::string::npos) << r.contentType;
            // The size keeps an empty or nearly empty body from passing on its status and type
            // alone.
            EXPECT_GT(r.body.size(), 1000u);
        }
    }
    // The page loads it: bundled into the page's one style sheet.
    const std::string page = vxdemo_test::httpGet(port, "/index.html").body;
    // The rest of the style sheet's name is not fixed, so its address is read from the page.
    const std::size_t at = page.find("href=\"/assets/index-");
    ASSERT_NE(at, std::string::npos) << page;
    // `at` is where href=" begins, and those 6 characters are skipped. With `at` 100 and the
    // closing quote at 130, the address starts at 106 and is 130 - 100 - 6 = 24 characters long.
    const std::string sheet = page.substr(at + 6, page.find('"', at + 6) - at - 6);
    EXPECT_NE(vxdemo_test::httpGet(port, sheet).body.find(".uplot"), std::string::npos) << sheet;
}

}  // namespace
