// Saving against the real host: what killed saves left is swept at start,
// and a save taken while the model is being changed is a whole model that
// loads back as it was.
#include "EmbeddedFiles.hpp"
#include "ModelFile.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

using vxdemo_test::kWait;
using vxdemo_test::blockNamed;
using vxdemo_test::httpGet;
using vxdemo_test::Message;
using vxdemo_test::parseObject;
using vxdemo_test::postScript;
using vxdemo_test::ofType;
using vxdemo_test::readFile;
using vxdemo_test::TempDir;
using vxdemo_test::writeFile;
using vxdemo_test::WsClient;

namespace {

class SaveHostTest : public vxdemo_test::HostTest {};

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

TEST_F(SaveHostTest, LeftoversOfKilledSavesAreGoneAfterAStartAndLookAlikesStay) {
    TempDir models, state;
    const std::string file = models.path + "/model.json";
    writeFile(file, vxdemo::embeddedDemoModelText());
    // What saves killed half-way left: in the state directory, where saves
    // write their temporary files.
    const std::vector<std::string> leftovers = {state.path + "/.model.json.tmp-Ab12Cd",
                                                state.path + "/.model.json.tmp-000000"};
    for (const std::string& f : leftovers) writeFile(f, std::string(100000, '{'));
    const std::vector<std::string> foreign = {state.path + "/.model.json.tmp-Ab12",
                                              state.path + "/.other.json.tmp-Ab12Cd",
                                              state.path + "/notes.txt", models.path + "/.model.json.tmp-Xy98Zw"};
    for (const std::string& f : foreign) writeFile(f, "keep me");

    start({"--model", file, "--state-dir", state.path});
    for (const std::string& f : leftovers) EXPECT_FALSE(exists(f)) << f;
    for (const std::string& f : foreign) EXPECT_EQ(readFile(f), "keep me") << f;
    EXPECT_NE(host->standardError().find("removed 2 temporary file(s)"), std::string::npos) << host->standardError();

    // The next save has room and leaves nothing behind.
    WsClient client(port);
    ASSERT_TRUE(client.waitFor(ofType("hello"), kWait));
    client.send("{\"type\":\"save\",\"id\":1}");
    ASSERT_TRUE(client.waitFor(ofType("saved"), kWait)) << host->standardError();
    std::vector<std::string> kept = state.leftovers();
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{".model.json.tmp-Ab12", ".other.json.tmp-Ab12Cd", "notes.txt"}));
    EXPECT_NO_THROW(vxdemo::parseModelFile(readFile(file)));
}

TEST_F(SaveHostTest, ASaveTakenWhileTheModelIsChangedIsAWholeModelThatLoadsBackAsSaved) {
    TempDir models;
    const std::string file = models.path + "/model.json";
    writeFile(file, vxdemo::embeddedDemoModelText());
    start({"--model", file});
    WsClient operatorPage(port);
    Message hello = operatorPage.waitFor(ofType("hello"), kWait);
    ASSERT_TRUE(hello);
    const std::string knob = std::to_string(blockNamed(hello, "throttleKnob")->getValue<double>("handle"));
    const std::string gauge = std::to_string(blockNamed(hello, "engineGauge")->getValue<double>("handle"));

    // The operator turns the knob and a script changes a gauge's range
    // all the while.
    std::atomic<bool> stop{false};
    std::atomic<int> turned{0};
    std::thread changes([&] {
        for (int i = 1; !stop; ++i) {
            operatorPage.send("{\"type\":\"tuning\",\"handle\":" + knob + ",\"event\":\"ValueChanged\",\"value\":\"" +
                              std::to_string(30 + i % 60) + "\"}");
            if (i % 10 == 0) {
                postScript(port, "{\"call\":\"set_param\",\"args\":[" + gauge + ",\"GaugeMax\",\"" +
                                     std::to_string(100 + i % 50) + "\"]}");
            }
            turned = i;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // The file holds 20: once the knob has moved, no answer may come before
    // a file with the knob's value is there.
    ASSERT_TRUE(operatorPage.waitFor(
        [](const Message& m) {
            return vxdemo_test::typeOf(m) == "model" && m->getObject("parameters")->getValue<double>("throttle") >= 30;
        },
        kWait));
    for (int save = 0; save < 15; ++save) {
        const auto reply = postScript(port, R"({"call":"save"})");
        ASSERT_EQ(reply.first, 200);
        Message answer = parseObject(reply.second);
        ASSERT_TRUE(answer && answer->getValue<bool>("ok")) << reply.second;
        // Answered once the file is there: a whole model whose throttle is
        // one the knob was turned to.
        vxdemo::ModelDescription saved;
        ASSERT_NO_THROW(saved = vxdemo::parseModelFile(readFile(file))) << "save " << save;
        double throttle = -1;
        for (const auto& p : saved.parameters) {
            if (p.first == "throttle") throttle = p.second;
        }
        EXPECT_TRUE(throttle >= 30 && throttle < 90 && throttle == static_cast<int>(throttle)) << throttle;
    }
    stop = true;
    changes.join();
    EXPECT_GT(turned.load(), 15);

    // Nothing changes any more: the last save is the model as the host has it.
    const auto last = postScript(port, R"({"call":"save"})");
    ASSERT_NE(last.second.find("\"ok\":true"), std::string::npos) << last.second;
    const std::string text = readFile(file);
    EXPECT_EQ(httpGet(port, "/api/model-file").body, text);
    EXPECT_EQ(models.leftovers(), std::vector<std::string>{"model.json"});

    // ... and a host started on it has the same model.
    vxdemo_test::stopHost(host);
    host.reset();
    start({"--model", file});
    EXPECT_EQ(httpGet(port, "/api/model-file").body, text);
}

TEST_F(SaveHostTest, AScriptsSaveThatCannotBeWrittenAnswersWithTheReason) {
    TempDir models, state;
    const std::string file = models.path + "/model.json";
    writeFile(file, vxdemo::embeddedDemoModelText());
    start({"--model", file, "--state-dir", state.path});
    state.removeHostState();
    ASSERT_EQ(::rmdir(state.path.c_str()), 0);
    const auto reply = postScript(port, R"({"call":"save"})");
    Message answer = parseObject(reply.second);
    ASSERT_TRUE(answer) << reply.second;
    EXPECT_FALSE(answer->getValue<bool>("ok"));
    EXPECT_NE(reply.second.find("cannot create a temporary file in " + state.path), std::string::npos) << reply.second;
    EXPECT_EQ(readFile(file), vxdemo::embeddedDemoModelText());
    ::mkdir(state.path.c_str(), 0700);  // for the TempDir to remove
}

}  // namespace
