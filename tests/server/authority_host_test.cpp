// The host decides what is written, against the real host: every kind of
// block refuses values outside its bounds and takes its edge values, from a
// browser and from a script; every applied change reaches the audit
// journal, a drag as one entry however it ends; a flood of refusals costs
// the journal about a row a second.

#include "test_support.hpp"

#include "JsonText.hpp"

#include <gtest/gtest.h>

#include <Poco/JSON/Array.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using vxdemo_test::blockNamed;
using vxdemo_test::httpGet;
using vxdemo_test::kWait;
using vxdemo_test::Message;
using vxdemo_test::ofType;
using vxdemo_test::parseObject;
using vxdemo_test::postScript;
using vxdemo_test::TempDir;
using vxdemo_test::typeOf;
using vxdemo_test::WsClient;

namespace {

// Drives a running host over its WebSocket and HTTP interfaces. A test starts the host, connects a
// client and calls hello() to learn the block handles; only then can h() and tuning() address a
// block. answerTo() waits for the host's verdict on a request, and values() and journal() read
// back what it changed and recorded.
class AuthorityHostTest : public vxdemo_test::HostTest {
protected:
    // Tests that read the journal start the host this way; the database lies in the fixture's own
    // temporary directory, so each test begins with an empty journal.
    void startJournaled() { start({"--audit-db", dir.file("audit.sqlite")}); }

    // Has to run before h() or tuning(), since it fills the handles map. On a timeout it records a
    // failure and returns a null message, so callers wrap it in ASSERT_TRUE to stop there.
    Message hello(WsClient& client) {
        Message m = client.waitFor(ofType("hello"), kWait);
        EXPECT_TRUE(m) << "no hello message";
        if (m) {
            Poco::JSON::Array::Ptr blocks = m->getArray("blocks");
            for (std::size_t i = 0; i < blocks->size(); ++i) {
                Message b = blocks->getObject(static_cast<unsigned>(i));
                handles[b->getValue<std::string>("name")] = b->getValue<double>("handle");
            }
        }
        return m;
    }

    // at() throws std::out_of_range for a block that hello did not list, so a misspelt name ends
    // the test instead of sending handle 0, as operator[] would.
    std::string h(const std::string& block) { return vxdemo::formatNumber(handles.at(block)); }

    // The value goes out as quoted text and without escaping, so it keeps its spelling: 1e12 is
    // sent as "1e12", and the refusals expected below quote it the same way.
    std::string tuning(const std::string& block, const std::string& event, const std::string& value, int id) {
        return "{\"type\":\"tuning\",\"handle\":" + h(block) + ",\"event\":\"" + event + "\",\"value\":\"" + value +
               "\",\"id\":" + std::to_string(id) + "}";
    }

    /// The host's refusal of request `id`, or "" when it took it: a marker
    /// request sent after it is refused in order, so its error comes last.
    std::string answerTo(WsClient& client, int id) {
        // The offset keeps marker ids apart from request ids, which stay far below it in these
        // tests: request 3 gets marker 100003.
        const int marker = id + 100000;
        client.send("{\"type\":\"tuning\",\"handle\":-7,\"event\":\"ValueChanged\",\"value\":\"1\",\"id\":" +
                    std::to_string(marker) + "}");
        std::string refusal;
        for (;;) {
            Message m = client.waitFor(ofType("error"), kWait);
            // A text that is neither empty nor a real refusal, so silence from the host fails the
            // comparison both where a value should be taken and where it should be refused.
            if (!m) return "<no answer>";
            // Errors without an id become -1, which matches neither the request nor the marker, so
            // they are passed over.
            const int got = m->has("id") ? m->getValue<int>("id") : -1;
            // The refusal is kept, not returned at once: reading goes on up to the marker, so the
            // marker's own error is used up in this call.
            if (got == id) refusal = m->getValue<std::string>("message");
            if (got == marker) return refusal;
        }
    }

    /// The model's parameters and variables, as "name=value" texts.
    std::string values() {
        auto reply = postScript(port, "{\"call\":\"model\"}");
        Message m = parseObject(reply.second);
        if (!m) return "<no model>";
        Message state = m->getArray("outputs")->getObject(0);
        std::string out;
        for (const char* group : {"parameters", "variables"}) {
            Message g = state->getObject(group);
            // Each pair ends with a space, and searches include it: "gear=3 " cannot match a
            // longer number such as gear=30.
            for (const std::string& name : g->getNames()) out += name + "=" + g->get(name).toString() + " ";
        }
        return out;
    }

    /// The journal's entries for `block`, newest first.
    Poco::JSON::Array::Ptr journal(const std::string& block) {
        vxdemo_test::HttpReply r = httpGet(port, "/api/audit?limit=1000&block=" + block);
        EXPECT_EQ(r.status, 200) << r.body;
        Message m = parseObject(r.body);
        // A reply that does not parse gives an empty array instead of a null pointer, so callers
        // can ask for size() without a check.
        return m ? m->getArray("entries") : Poco::JSON::Array::Ptr(new Poco::JSON::Array);
    }

    /// Waits until the journal holds `n` entries for `block`.
    Poco::JSON::Array::Ptr journalOf(const std::string& block, std::size_t n) {
        const auto until = std::chrono::steady_clock::now() + kWait;
        Poco::JSON::Array::Ptr entries = journal(block);
        // Entries reach the journal some time after the change, hence the polling. At the deadline
        // the loop returns whatever is there, and it may also return more than n, so callers
        // assert the exact size themselves.
        while (entries->size() < n && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(50ms);
            entries = journal(block);
        }
        return entries;
    }

    // Index 0 is the newest entry. Callers check the size first or loop up to it, so i is in
    // range.
    static std::string field(const Poco::JSON::Array::Ptr& entries, std::size_t i, const std::string& name) {
        return entries->getObject(static_cast<unsigned>(i))->getValue<std::string>(name);
    }

    TempDir dir{"vx_authority"};
    // Block name to handle, as given by the last hello; a second connection's hello overwrites the
    // entries.
    std::map<std::string, double> handles;
};

// ---- bounds ----------------------------------------------------------------------

struct BoundCase {
    // The block's name, used to look up its handle. Refusals mostly start with the name of the
    // bound variable instead: throttleKnob is refused as "throttle", while noteButton, which has
    // none, is refused under its own name.
    const char* block;
    const char* message;  ///< "tuning" (ValueChanged), "changing" (ValueChanging) or "index" (SelectedStateIndex)
    const char* value;
    std::string refusal;  ///< empty: taken
};

TEST_F(AuthorityHostTest, EveryKindOfBlockRefusesValuesBeyondItsBoundsAndTakesItsEdges) {
    start();
    WsClient client(port);
    ASSERT_TRUE(hello(client));
    const BoundCase cases[] = {
        // knob 0..100 on throttle
        {"throttleKnob", "tuning", "1e12", "throttle: 1e12 is above the scale's maximum 100"},
        {"throttleKnob", "tuning", "-5e9", "throttle: -5e9 is below the scale's minimum 0"},
        {"throttleKnob", "changing", "100.5", "throttle: 100.5 is above the scale's maximum 100"},
        {"throttleKnob", "tuning", "-0.001", "throttle: -0.001 is below the scale's minimum 0"},
        {"throttleKnob", "tuning", "100", ""},
        {"throttleKnob", "changing", "0", ""},
        // horizontal slider 0..100 on setpoint
        {"setpointSlider", "tuning", "101", "setpoint: 101 is above the scale's maximum 100"},
        {"setpointSlider", "tuning", "100", ""},
        // switch 0/1 on pumpOn
        {"pumpSwitch", "tuning", "5", "pumpOn: 5 is not one of the switch's 2 states (0 or 1)"},
        {"pumpSwitch", "tuning", "0.5", "pumpOn: 0.5 is not one of the switch's 2 states (0 or 1)"},
        {"pumpSwitch", "tuning", "0", ""},
        // rotary switch of the enumerated type Gear (0..3) on gear
        {"gearSwitch", "tuning", "99", "gear: 99 is not one of the switch's 4 states (0..3)"},
        {"gearSwitch", "tuning", "-1", "gear: -1 is not one of the switch's 4 states (0..3)"},
        {"gearSwitch", "tuning", "2.5", "gear: 2.5 is not one of the switch's 4 states (0..3)"},
        {"gearSwitch", "tuning", "3", ""},
        {"gearSwitch", "index", "99", "gear: state index 99 is not one of the switch's 4 states (0..3)"},
        {"gearSwitch", "index", "-1", "gear: state index -1 is not one of the switch's 4 states (0..3)"},
        {"gearSwitch", "index", "1.5", "gear: state index 1.5 is not a whole number; the switch has 4 states (0..3)"},
        {"gearSwitch", "index", "3", ""},
        {"gearSwitch", "index", "0", ""},
        // push button 0/1 on horn, the standalone callback button
        {"hornButton", "tuning", "7", "horn: 7 is not one of the button's values (0 or 1)"},
        {"hornButton", "tuning", "1", ""},
        {"hornButton", "tuning", "0", ""},
        {"noteButton", "tuning", "9", "noteButton: 9 is not one of the button's values (0 or 1)"},
        {"noteButton", "tuning", "1", ""},
        // a knob takes no state index
        {"throttleKnob", "index", "0", "throttle: this block has no states to select"},
    };
    // Each case gets its own id on the shared connection, so answerTo() cannot take one case's
    // refusal for another's.
    int id = 1;
    for (const BoundCase& c : cases) {
        // Taken again for every case, because the edge values that are accepted change the model:
        // throttle goes to 100 and then to 0 along the way.
        const std::string before = values();
        const std::string what = std::string(c.block) + " " + c.message + " " + c.value;
        const std::string m = std::string(c.message);
        // A state index is a block parameter and travels as a "param" message; the other two kinds
        // are "tuning" messages that differ only in the event.
        if (m == "index") {
            client.send("{\"type\":\"param\",\"handle\":" + h(c.block) + ",\"name\":\"SelectedStateIndex\",\"value\":\"" +
                        c.value + "\",\"id\":" + std::to_string(id) + "}");
        } else {
            client.send(tuning(c.block, m == "tuning" ? "ValueChanged" : "ValueChanging", c.value, id));
        }
        // Also a barrier: once the marker sent after the request has been answered, the request
        // itself has been dealt with, so values() below sees the result.
        EXPECT_EQ(answerTo(client, id), c.refusal) << what;
        if (!c.refusal.empty()) {
            EXPECT_EQ(values(), before) << what << ": nothing changes";
        }
        ++id;
    }
    // The edges taken are what the model holds.
    const std::string now = values();
    for (const char* expected : {"throttle=0 ", "setpoint=100 ", "pumpOn=0 ", "gear=3 ", "horn=0 "}) {
        EXPECT_NE(now.find(expected), std::string::npos) << now;
    }
}

TEST_F(AuthorityHostTest, ANewScaleInTheDocumentIsTheBoundFromTheNextWriteOn) {
    start();
    WsClient client(port);
    ASSERT_TRUE(hello(client));
    // 80 fits the scale 0..100 but not 10..50, so taking it now and refusing it below shows that
    // the bound moved, not the value.
    client.send(tuning("throttleKnob", "ValueChanged", "80", 1));
    EXPECT_EQ(answerTo(client, 1), "");
    // The operator's own page narrows the knob's scale to 10..50.
    const std::string doc =
        R"({\"type\":\"CircularGauge\",\"settings\":{\"BindingType\":\"param\"},\"components\":[{\"name\":\"CircularScaleComponent\",\"settings\":{\"bounds\":{\"min\":10,\"max\":50}}}]})";
    // The document is itself JSON carried inside a JSON string. That is why the raw literal above
    // holds backslashes before its quotes; they reach the host as escapes.
    client.send("{\"type\":\"param\",\"handle\":" + h("throttleKnob") + ",\"name\":\"Configuration\",\"value\":\"" + doc +
                "\",\"id\":2}");
    EXPECT_EQ(answerTo(client, 2), "");
    client.send(tuning("throttleKnob", "ValueChanged", "80", 3));
    EXPECT_EQ(answerTo(client, 3), "throttle: 80 is above the scale's maximum 50");
    // 9 lies just under the new minimum yet well within the old scale, so the lower bound is
    // proven to have moved as well.
    client.send(tuning("throttleKnob", "ValueChanged", "9", 4));
    EXPECT_EQ(answerTo(client, 4), "throttle: 9 is below the scale's minimum 10");
    client.send(tuning("throttleKnob", "ValueChanged", "50", 5));
    EXPECT_EQ(answerTo(client, 5), "");
    EXPECT_NE(values().find("throttle=50 "), std::string::npos);
}

TEST_F(AuthorityHostTest, AScriptIsHeldToTheSameBounds) {
    start();
    WsClient client(port);
    ASSERT_TRUE(hello(client));
    const std::string before = values();
    // Covers three ways in: set by variable name, notifyBlock with both events, and set_param. A
    // refused set adds the block whose bounds applied, because the script named only a variable;
    // calls that pass a handle get the bare text.
    const struct {
        std::string body;
        std::string refusal;
    } cases[] = {
        {R"({"call":"set","args":["throttle",1e12]})", "throttle: 1e12 is above the scale's maximum 100 (block 'throttleKnob')"},
        {R"({"call":"set","args":["gear",99]})", "gear: 99 is not one of the switch's 4 states (0..3) (block 'gearSwitch')"},
        {R"({"call":"Kestrin.CustomWebBlocks.notifyBlock","args":[)" + h("throttleKnob") + R"(,"ValueChanged","-5e9"]})",
         "throttle: -5e9 is below the scale's minimum 0"},
        {R"({"call":"Kestrin.CustomWebBlocks.notifyBlock","args":[)" + h("gearSwitch") + R"(,"ValueChanging","7"]})",
         "gear: 7 is not one of the switch's 4 states (0..3)"},
        {R"({"call":"set_param","args":[)" + h("gearSwitch") + R"(,"SelectedStateIndex","99"]})",
         "gear: state index 99 is not one of the switch's 4 states (0..3)"},
    };
    for (const auto& c : cases) {
        auto reply = postScript(port, c.body);
        Message m = parseObject(reply.second);
        // Has to be an ASSERT, since the lines below dereference the message.
        ASSERT_TRUE(m) << reply.second;
        EXPECT_FALSE(m->getValue<bool>("ok")) << c.body;
        // optValue gives "" when the reply has no error text, so a missing one shows as a mismatch
        // and does not throw.
        EXPECT_EQ(m->optValue<std::string>("error", ""), c.refusal) << c.body;
    }
    // One comparison after the loop is enough: none of the five calls may have changed anything,
    // so the model must still equal the state before the first.
    EXPECT_EQ(values(), before) << "nothing changed";
    // The edges are taken.
    for (const char* body : {R"({"call":"set","args":["throttle",100]})", R"({"call":"set","args":["gear",3]})"}) {
        Message m = parseObject(postScript(port, body).second);
        ASSERT_TRUE(m);
        EXPECT_TRUE(m->getValue<bool>("ok")) << body;
    }
    EXPECT_NE(values().find("throttle=100 "), std::string::npos);
}

// ---- every applied change journaled ------------------------------------------------

TEST_F(AuthorityHostTest, ADragIsOneEntryWithTheFirstOldValueTheFinalNewValueAndTheCount) {
    startJournaled();
    WsClient client(port);
    ASSERT_TRUE(hello(client));
    // Sends 21 to 70, one step at a time, starting from the throttle's initial 20. The
    // ValueChanged that follows repeats 70 and closes the drag.
    for (int i = 1; i <= 50; ++i) client.send(tuning("throttleKnob", "ValueChanging", std::to_string(20 + i), i));
    client.send(tuning("throttleKnob", "ValueChanged", "70", 51));
    EXPECT_EQ(answerTo(client, 51), "");
    Poco::JSON::Array::Ptr entries = journalOf("throttleKnob", 1);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ(field(entries, 0, "action"), "tuning");
    // The value from before the drag, not 69, the one before the last step.
    EXPECT_EQ(field(entries, 0, "oldValue"), "20");
    EXPECT_EQ(field(entries, 0, "newValue"), "70");
    EXPECT_EQ(field(entries, 0, "outcome"), "done");
    // Only the ValueChanging messages are counted: 50 of them, without the closing ValueChanged.
    EXPECT_EQ(field(entries, 0, "detail"), "50 values while dragging");
    // A click after it is an entry of its own, from the value the drag left.
    client.send(tuning("throttleKnob", "ValueChanged", "30", 52));
    EXPECT_EQ(answerTo(client, 52), "");
    entries = journalOf("throttleKnob", 2);
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ(field(entries, 0, "oldValue"), "70");
    EXPECT_EQ(field(entries, 0, "newValue"), "30");
    // An empty detail marks a plain write: no dragged values went before it, so the count did not
    // carry over from the closed drag.
    EXPECT_EQ(field(entries, 0, "detail"), "");
}

TEST_F(AuthorityHostTest, ADragEndedByTheConnectionsEndIsJournaledWithItsLastValue) {
    startJournaled();
    {
        // The client lives in this inner scope, and its destruction at the brace ends the
        // connection while the drag is still open. No ValueChanged is ever sent.
        WsClient client(port);
        ASSERT_TRUE(hello(client));
        client.send(tuning("throttleKnob", "ValueChanging", "77", 1));
        // Waits until the host has handled the 77; otherwise the connection could end before the
        // value was applied.
        EXPECT_EQ(answerTo(client, 1), "");
    }
    Poco::JSON::Array::Ptr entries = journalOf("throttleKnob", 1);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ(field(entries, 0, "oldValue"), "20");
    EXPECT_EQ(field(entries, 0, "newValue"), "77");
    EXPECT_EQ(field(entries, 0, "detail"), "1 value while dragging; ended by the connection's end");
    // The next write starts from what the drag left, not from before it.
    WsClient next(port);
    ASSERT_TRUE(hello(next));
    // 20 is the value from before the drag, chosen so that the old value tells the two cases
    // apart: 77 if the drag's result was kept, 20 if it was lost.
    next.send(tuning("throttleKnob", "ValueChanged", "20", 2));
    EXPECT_EQ(answerTo(next, 2), "");
    entries = journalOf("throttleKnob", 2);
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ(field(entries, 0, "oldValue"), "77");
    EXPECT_EQ(field(entries, 0, "newValue"), "20");
}

TEST_F(AuthorityHostTest, ADragThatGoesQuietIsJournaledAfterTheQuietTime) {
    startJournaled();
    WsClient client(port);
    ASSERT_TRUE(hello(client));
    // Sends 41 to 45 from the slider's initial 40, with no ValueChanged to close the drag, so only
    // the quiet time can end it.
    for (int i = 1; i <= 5; ++i) client.send(tuning("setpointSlider", "ValueChanging", std::to_string(40 + i), i));
    EXPECT_EQ(answerTo(client, 5), "");
    // Taken after the answer, so the last value reached the host slightly earlier. The wait seen
    // from here can fall a little short of 2 s, which is why the check below asks for 1900 ms.
    const auto sent = std::chrono::steady_clock::now();
    // A single read without polling: it must happen within the quiet time, before the host writes
    // the entry.
    EXPECT_EQ(journal("setpointSlider")->size(), 0u) << "a drag under way is not an entry yet";
    Poco::JSON::Array::Ptr entries = journalOf("setpointSlider", 1);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 1900ms) << "not before its quiet time";
    EXPECT_EQ(field(entries, 0, "oldValue"), "40");
    EXPECT_EQ(field(entries, 0, "newValue"), "45");
    EXPECT_EQ(field(entries, 0, "detail"), "5 values while dragging; ended after 2 s without a further value");
    // The ValueChanged that comes late is an entry of its own.
    client.send(tuning("setpointSlider", "ValueChanged", "46", 6));
    EXPECT_EQ(answerTo(client, 6), "");
    entries = journalOf("setpointSlider", 2);
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ(field(entries, 0, "oldValue"), "45");
    EXPECT_EQ(field(entries, 0, "newValue"), "46");
}

TEST_F(AuthorityHostTest, ARefusedValueIsJournaledAsRefusedWithTheBound) {
    startJournaled();
    WsClient client(port);
    ASSERT_TRUE(hello(client));
    client.send(tuning("gearSwitch", "ValueChanged", "99", 1));
    EXPECT_EQ(answerTo(client, 1), "gear: 99 is not one of the switch's 4 states (0..3)");
    Poco::JSON::Array::Ptr entries = journalOf("gearSwitch", 1);
    ASSERT_EQ(entries->size(), 1u);
    // The journal's action depends on the kind of block: the gear switch is recorded as "switch",
    // whereas the knob's writes above are "tuning".
    EXPECT_EQ(field(entries, 0, "action"), "switch");
    EXPECT_EQ(field(entries, 0, "outcome"), "refused");
    EXPECT_EQ(field(entries, 0, "newValue"), "99");
    // The journal holds the same text that the client was sent, bound included.
    EXPECT_EQ(field(entries, 0, "detail"), "gear: 99 is not one of the switch's 4 states (0..3)");
}

// ---- refusals at most once a second per connection -----------------------------------------

std::size_t countIn(const std::string& detail) {
    // The multiplication sign takes two bytes in UTF-8, and size() counts bytes, so substr() below
    // starts exactly at the first digit.
    const std::string mark = "refused \u00d7";
    // Tells how many refusals one row stands for: a detail starting with the mark and 37 gives 37,
    // as stoul stops at the first character that is not a digit. A detail without the mark is a
    // single refusal and gives 1.
    return detail.rfind(mark, 0) == 0 ? std::stoul(detail.substr(mark.size())) : 1;
}

TEST_F(AuthorityHostTest, AFloodOfRefusedValuesIsAboutOneJournalRowASecondWithTheRightCount) {
    startJournaled();
    const auto began = std::chrono::steady_clock::now();
    std::size_t refused = 0;
    {
        WsClient client(port);
        ASSERT_TRUE(hello(client));
        // 25 rounds of 200 make 5000 messages, and the pauses stretch them over at least 2.5 s, so
        // the flood spans several one-second windows. They carry no id, so answerTo() passes over
        // their errors on the way to its marker.
        for (int round = 0; round < 25; ++round) {
            for (int i = 0; i < 200; ++i) {
                client.send("{\"type\":\"tuning\",\"handle\":" + h("throttleKnob") +
                            ",\"event\":\"ValueChanging\",\"value\":\"1e12\"}");
            }
            std::this_thread::sleep_for(100ms);
        }
        // Every refusal the host made is answered; the marker comes after them all.
        answerTo(client, 1);
        for (const Message& m : client.received()) {
            // The marker's own refusal is an error message too; the text filter keeps it out of
            // the count.
            if (typeOf(m) == "error" && m->getValue<std::string>("message").find("above the scale") != std::string::npos) {
                ++refused;
            }
        }
    }
    // Measured after the inner scope closed the connection, so the time includes its end, but not
    // the polling of the journal below.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // The journal is compared with the refusals the client received, not with the 5000 sent. This
    // floor only makes sure there were enough of them for the test to mean anything.
    ASSERT_GT(refused, 1000u) << "the flood reached the host";
    // The connection's end writes what its last second counted.
    std::size_t total = 0;
    Poco::JSON::Array::Ptr entries;
    const auto until = std::chrono::steady_clock::now() + kWait;
    // Reads the journal anew on each pass and starts the sum from zero, because rows may still be
    // arriving after the connection ended. It stops once the sum reaches the target or the time is
    // up.
    do {
        std::this_thread::sleep_for(100ms);
        entries = journal("throttleKnob");
        total = 0;
        for (std::size_t i = 0; i < entries->size(); ++i) total += countIn(field(entries, i, "detail"));
    } while (total < refused && std::chrono::steady_clock::now() < until);
    // Equality and not just "at least": a refusal counted in two rows would push the sum above the
    // number received.
    EXPECT_EQ(total, refused) << "every refusal counted once";
    // The extra 2 leaves room for a row at the very start and the closing one. A run of 2.8 s
    // allows 4.8, so at most four rows for thousands of refusals.
    EXPECT_LE(static_cast<double>(entries->size()), seconds + 2) << "about one row a second";
    for (std::size_t i = 0; i < entries->size(); ++i) {
        EXPECT_EQ(field(entries, i, "outcome"), "refused");
        const std::string d = field(entries, i, "detail");
        // Searched for anywhere in the detail, since a row that stands for several refusals has
        // the count in front of the bound.
        EXPECT_NE(d.find("throttle: 1e12 is above the scale's maximum 100"), std::string::npos) << d;
    }
}

}  // namespace
