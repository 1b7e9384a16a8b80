// Undoing an import: the host keeps the dashboard an import replaced and
// undo_import (a script command, or a browser's edit) puts it back for every
// browser; a second undo_import brings the imported one again. The real
// vx_hmi_server binary on a free port.
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <Poco/JSON/Array.h>

using vxdemo_test::compactJson;
using vxdemo_test::kWait;
using vxdemo_test::Message;
using vxdemo_test::parseObject;
using vxdemo_test::postScript;
using vxdemo_test::typeOf;
using vxdemo_test::WsClient;

namespace {

// A complete model with one page, one signal and one block. Its name, "small", is what tells it
// from the running "demo" in the hello messages.
const char* const kSmallModel = R"({"format":"vx-demo-model/2","name":"small","pages":["Only"],"signals":[
    {"name":"s","kind":"sine","amplitude":1,"frequency":1,"offset":0,"phase":0}],"blocks":[
    {"name":"one","kind":"CustomWebBlock","binding":{"kind":"signal","target":"s"},"layout":{"x":0,"y":0,"w":2,"h":1,"page":"Only"}}]})";

class ImportUndoTest : public vxdemo_test::HostTest {
protected:
    // Drops the HTTP status and parses the answer's body, so a test sees a refused command by "ok"
    // being false.
    Message script(const std::string& body) { return parseObject(postScript(port, body).second); }
    // Passes over hellos for other models until one names the wanted model. On a timeout it
    // returns a text that cannot equal the wanted name, so the caller's EXPECT_EQ fails and prints
    // what was missing.
    std::string modelName(WsClient& client, const std::string& want) {
        Message h = client.waitFor(
            [&](const Message& m) { return typeOf(m) == "hello" && m->getObject("model")->getValue<std::string>("name") == want; },
            kWait);
        return h ? want : std::string("<no hello of ") + want + ">";
    }
};

TEST_F(ImportUndoTest, UndoImportBringsBackTheReplacedDashboardWithItsUnsavedEditsForEveryBrowser) {
    start();
    WsClient watcher(port);
    // The first hello shows that the browser is connected before anything changes, so it is there
    // to be told of the import.
    ASSERT_TRUE(watcher.waitFor([](const Message& m) { return typeOf(m) == "hello"; }, kWait));
    // An edit never saved: the undo brings back the running dashboard, not the file.
    Message moved = script(R"({"call":"set_layout","args":["hornButton",{"x":3,"y":4,"w":1,"h":2}]})");
    ASSERT_TRUE(moved && moved->getValue<bool>("ok"));
    // Exported after the move, so the text holds the unsaved edit. An undo that went back to the
    // saved file would differ from it.
    const std::string before = exported();

    auto imported = vxdemo_test::postJson(port, "/api/model-file", kSmallModel);
    ASSERT_EQ(imported.first, 200) << imported.second;
    EXPECT_EQ(modelName(watcher, "small"), "small");
    // The host's own export is kept for the later comparison, because kSmallModel's text need not
    // be spaced or ordered as the host writes it.
    const std::string small = exported();

    Message undone = script(R"({"call":"undo_import"})");
    ASSERT_TRUE(undone);
    ASSERT_TRUE(undone->getValue<bool>("ok")) << undone->getValue<std::string>("error");
    // The first output is the number of blocks in the dashboard put back: 10 for the demo, where
    // the imported one has 1.
    EXPECT_EQ(undone->getArray("outputs")->getElement<double>(0), 10.0);  // the demo's blocks
    EXPECT_EQ(modelName(watcher, "demo"), "demo");
    EXPECT_EQ(exported(), before);

    // Undone again: the imported dashboard is back (a redo).
    undone = script(R"({"call":"undo_import"})");
    ASSERT_TRUE(undone && undone->getValue<bool>("ok"));
    EXPECT_EQ(modelName(watcher, "small"), "small");
    EXPECT_EQ(exported(), small);
}

TEST_F(ImportUndoTest, ABrowsersUndoIsAnsweredAndWithoutAnImportItIsRefusedAndChangesNothing) {
    start();
    // Two browsers: one sends the edits, the other only listens and shows that the change reaches
    // more than the sender.
    WsClient editor(port), other(port);
    ASSERT_TRUE(editor.waitFor([](const Message& m) { return typeOf(m) == "hello"; }, kWait));
    ASSERT_TRUE(other.waitFor([](const Message& m) { return typeOf(m) == "hello"; }, kWait));
    const std::string before = exported();

    editor.send(R"({"type":"edit","id":5,"command":"undo_import","args":[]})");
    Message refused = editor.waitFor([](const Message& m) { return typeOf(m) == "error"; }, kWait);
    ASSERT_TRUE(refused);
    // The error carries the id of the edit it answers, which is how a browser matches it to its
    // request.
    EXPECT_EQ(refused->getValue<int>("id"), 5);
    EXPECT_NE(refused->getValue<std::string>("message").find("no import has replaced the dashboard"), std::string::npos)
        << refused->getValue<std::string>("message");
    Message scripted = script(R"({"call":"undo_import"})");
    ASSERT_TRUE(scripted);
    EXPECT_FALSE(scripted->getValue<bool>("ok"));
    EXPECT_EQ(exported(), before);

    // A refused import keeps nothing to undo to either.
    ASSERT_EQ(vxdemo_test::postJson(port, "/api/model-file", "[1,2]").first, 422);
    scripted = script(R"({"call":"undo_import"})");
    EXPECT_FALSE(scripted->getValue<bool>("ok"));

    ASSERT_EQ(vxdemo_test::postJson(port, "/api/model-file", kSmallModel).first, 200);
    EXPECT_EQ(modelName(other, "small"), "small");
    editor.send(R"({"type":"edit","id":6,"command":"undo_import","args":[]})");
    // The sender gets "edited" with its own id, 6 here, which cannot be mistaken for an answer to
    // the earlier edit 5. The other browser learns of the same change by a new hello.
    Message done = editor.waitFor([](const Message& m) { return typeOf(m) == "edited" && m->getValue<int>("id") == 6; }, kWait);
    ASSERT_TRUE(done);
    EXPECT_EQ(modelName(other, "demo"), "demo");
    EXPECT_EQ(exported(), before);
}

}  // namespace
