// Operating values against the real host: what an operator, a script or a
// source set outlives a restart without a save, stamped with the time it was
// set, unless the model file changed meanwhile (then the file wins and the
// hello says so, once).
#include "EmbeddedFiles.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>

using vxdemo_test::httpGet;
using vxdemo_test::kWait;
using vxdemo_test::Message;
using vxdemo_test::ofType;
using vxdemo_test::parseObject;
using vxdemo_test::postScript;
using vxdemo_test::readFile;
using vxdemo_test::TempDir;
using vxdemo_test::typeOf;
using vxdemo_test::writeFile;
using vxdemo_test::WsClient;

namespace {

// Wall-clock milliseconds since the Unix epoch. The bounds taken here are compared with time
// stamps made by the host, which is another process, so system_clock is used rather than
// steady_clock, whose zero point has no fixed meaning.
std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// GoogleTest builds a new fixture for each test, so each one gets its own directory with its own
// model file and its own values.sqlite. Values kept by one test therefore cannot turn up in the
// next.
class KeptValuesHostTest : public vxdemo_test::HostTest {
protected:
    // Only the file is prepared here. The tests call start() themselves, because some of them
    // change the file between two runs of the host.
    void SetUp() override { writeFile(file(), vxdemo::embeddedDemoModelText()); }
    std::string file() const { return dir.path + "/model.json"; }

    /// The operator moves the setpoint slider to `value` and waits to see it.
    void operate(const std::string& value) {
        WsClient ws(port);
        Message hello = ws.waitFor(ofType("hello"), kWait);
        ASSERT_TRUE(hello);
        // A tuning message addresses the slider by the handle found in the greeting, so the hello
        // has to be read before anything is sent. The handle is a double, and std::to_string
        // writes 12 as 12.000000, which is still a JSON number.
        const double slider = vxdemo_test::blockNamed(hello, "setpointSlider")->getValue<double>("handle");
        ws.send("{\"type\":\"tuning\",\"handle\":" + std::to_string(slider) +
                ",\"event\":\"ValueChanged\",\"value\":\"" + value + "\"}");
        // Waiting for the model message proves that the host has taken the change before the test
        // goes on to stop it. The comparison is on text, so `value` must be spelled as the host
        // prints it: "90", not "90.0".
        ASSERT_TRUE(ws.waitFor([&](const Message& m) {
            return typeOf(m) == "model" && m->getObject("parameters")->get("setpoint").toString() == value;
        }, kWait));
    }
    /// A script sets `name`.
    void script(const std::string& name, const std::string& value) {
        // The name gets its quotes here but the value is pasted in as it is, so callers pass a
        // JSON literal such as 31.
        const auto reply = postScript(port, "{\"call\":\"set\",\"args\":[\"" + name + "\"," + value + "]}");
        ASSERT_EQ(reply.first, 200) << reply.second;
    }
    // ASSERT macros only compile in functions returning void, so a bad reply is recorded with
    // EXPECT and the message is still returned for the caller to check.
    Message modelState() {
        Message m = parseObject(httpGet(port, "/api/model").body);
        EXPECT_TRUE(m);
        return m;
    }
    // Opens a new connection on every call, so the greeting describes the host as it is now,
    // including whether it has a notice to give.
    Message hello() {
        WsClient ws(port);
        return ws.waitFor(ofType("hello"), kWait);
    }
    void restart() {
        // The old process must have exited, with status 0, before the new one starts on the same
        // directory.
        ASSERT_EQ(host->stop(SIGTERM, kWait), 0) << host->standardError();
        host.reset();
        start({"--model", file()});
    }

    TempDir dir{"vx_kept_values"};
};

TEST_F(KeptValuesHostTest, WhatOperatorsAndScriptsSetOutlivesARestartWithoutASaveStampedWhenItWasSet) {
    const std::string original = readFile(file());
    start({"--model", file()});
    // Both bounds are read while the first host runs. A value stamped again at the restart would
    // be later than `after` and fail the upper check below.
    const std::int64_t before = nowMs();
    operate("90");
    script("throttle", "31");
    script("gear", "2");
    const std::int64_t after = nowMs();
    restart();

    EXPECT_EQ(readFile(file()), original) << "nothing was saved";
    struct stat st{};
    ASSERT_EQ(::stat(dir.file("values.sqlite").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string err = vxdemo_test::waitForStandardError(*host, "operating value(s) kept from before the restart");
    // The three are setpoint, throttle and gear, two parameters and one variable.
    EXPECT_NE(err.find("3 operating value(s) kept from before the restart"), std::string::npos) << err;
    Message m = modelState();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->getObject("parameters")->getValue<double>("setpoint"), 90);
    EXPECT_EQ(m->getObject("parameters")->getValue<double>("throttle"), 31);
    EXPECT_EQ(m->getObject("variables")->getValue<double>("gear"), 2);
    EXPECT_EQ(m->getObject("variables")->getValue<double>("pumpOn"), 1) << "a value nobody set stays the file's";
    // Good, as of the write before the restart, not of the start.
    Message q = m->getObject("quality")->getObject("setpoint");
    ASSERT_TRUE(q);
    EXPECT_EQ(q->getValue<std::string>("quality"), "good");
    EXPECT_GE(q->getValue<std::int64_t>("time"), before);
    EXPECT_LE(q->getValue<std::int64_t>("time"), after);
    // The slider shows it, and no notice: the file did not change.
    Message h = hello();
    ASSERT_TRUE(h);
    EXPECT_FALSE(h->has("notice"));
    Message slider = vxdemo_test::blockNamed(h, "setpointSlider");
    ASSERT_TRUE(slider);
    std::ostringstream record;
    slider->stringify(record);
    // The slider holds its value as text. Searching with the quotes included keeps a longer number
    // such as 190 from matching.
    EXPECT_NE(record.str().find("\"90\""), std::string::npos) << record.str();
}

TEST_F(KeptValuesHostTest, AChangedModelFileWinsAndTheHelloSaysSoOnlyOnTheStartItHappened) {
    start({"--model", file()});
    operate("90");
    // Stopped by hand instead of with restart(), because the edit has to fall between the two
    // runs.
    ASSERT_EQ(host->stop(SIGTERM, kWait), 0) << host->standardError();
    host.reset();
    // An engineer edits the file while the host is down: its setpoint is 45 now.
    std::string text = readFile(file());
    const std::string from = "\"setpoint\": 40";
    // Without this check a model text spelled differently would make find() return npos, and
    // replace() would throw instead of giving a readable failure.
    ASSERT_NE(text.find(from), std::string::npos) << text.substr(0, 200);
    text.replace(text.find(from), from.size(), "\"setpoint\": 45");
    writeFile(file(), text);
    start({"--model", file()});
    Message m = modelState();
    ASSERT_TRUE(m);
    // 45 tells the three possible sources apart: 40 would be the original file and 90 the kept
    // value.
    EXPECT_EQ(m->getObject("parameters")->getValue<double>("setpoint"), 45);
    Message h = hello();
    ASSERT_TRUE(h);
    ASSERT_TRUE(h->has("notice"));
    EXPECT_EQ(h->getObject("notice")->getValue<std::string>("code"), "model-file-changed");
    EXPECT_NE(h->getObject("notice")->getValue<std::string>("text").find("1 operating value"), std::string::npos);
    // The next start has nothing to say, and the file's value stands.
    restart();
    Message again = hello();
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->has("notice"));
    // If the operator's 90 had only been set aside on the previous start, it would show up here.
    EXPECT_EQ(modelState()->getObject("parameters")->getValue<double>("setpoint"), 45);
}

TEST_F(KeptValuesHostTest, AfterASaveTheKeptValuesBelongToTheSavedFileAndWhatCameLaterStillComesBack) {
    start({"--model", file()});
    operate("90");
    const auto saved = postScript(port, R"({"call":"save"})");
    ASSERT_EQ(saved.first, 200) << saved.second;
    ASSERT_NE(readFile(file()).find("90"), std::string::npos);
    // Set after the save, so 70 exists nowhere in the model file. The save itself changed that
    // file, and a host still comparing with the file it started from would take this for an
    // outside edit, drop the 70 and send a notice.
    operate("70");
    restart();
    EXPECT_EQ(modelState()->getObject("parameters")->getValue<double>("setpoint"), 70);
    Message h = hello();
    ASSERT_TRUE(h);
    EXPECT_FALSE(h->has("notice")) << "the saved file is the one the values belong to";
}

TEST_F(KeptValuesHostTest, AReloadedFileIsWhatTheNextStartTakes) {
    start({"--model", file()});
    operate("90");
    const auto reloaded = postScript(port, R"({"call":"reload"})");
    ASSERT_EQ(reloaded.first, 200) << reloaded.second;
    // The reload discards the operator's 90 in the running host. The restart that follows checks
    // that the kept copy went with it.
    EXPECT_EQ(modelState()->getObject("parameters")->getValue<double>("setpoint"), 40);
    restart();
    EXPECT_EQ(modelState()->getObject("parameters")->getValue<double>("setpoint"), 40)
        << "the value from before the reload came back";
}

}  // namespace
