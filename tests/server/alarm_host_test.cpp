// Alarms in the real vx_hmi_server: raised by the model's values, acknowledged
// by role over the WebSocket (a viewer is refused), shelved from a script and
// its shelf expiring, the REST answers, and the journal across a restart and
// after the host is killed in the middle of a flood.
#include "test_support.hpp"

#include "JournalDatabase.hpp"
#include "Users.hpp"

#include <gtest/gtest.h>

#include <Poco/JSON/Array.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using vxdemo_test::HostProcess;
using vxdemo_test::kWait;
using vxdemo_test::typeOf;
using vxdemo_test::writeFile;
using vxdemo_test::writeSecretFile;
using vxdemo_test::Message;
using vxdemo_test::parseObject;
using vxdemo_test::WsClient;

namespace {

// The parts of an HTTP answer the tests look at. setCookie is the raw Set-Cookie header with its
// attributes, empty when the server sent none; login() cuts it down to what a Cookie header takes.
struct Reply {
    int status = 0;
    std::string setCookie, body;
};

// Opens a new connection for each call, so nothing carries over between requests but the cookie
// passed in. The status is handed back unchecked because some tests expect a refusal; callers
// compare it themselves.
Reply request(int port, const std::string& method, const std::string& path, const std::string& body = {},
              const std::string& cookie = {}) {
    Poco::Net::HTTPClientSession session("127.0.0.1", static_cast<Poco::UInt16>(port));
    // A host that accepts the connection and then hangs ends the request with an exception after
    // 30 s instead of blocking the whole test run.
    session.setTimeout(Poco::Timespan(30, 0));
    Poco::Net::HTTPRequest r(method, path, Poco::Net::HTTPMessage::HTTP_1_1);
    r.setHost("127.0.0.1:" + std::to_string(port));
    if (!cookie.empty()) r.set("Cookie", cookie);
    // The length has to be set before sendRequest(), which writes the headers. A GET skips this
    // and streams an empty body.
    if (method == "POST") {
        r.setContentType("application/json");
        r.setContentLength(static_cast<std::streamsize>(body.size()));
    }
    session.sendRequest(r) << body;
    Poco::Net::HTTPResponse response;
    std::istream& in = session.receiveResponse(response);
    std::ostringstream out;
    // The stream belongs to the session, so the body is copied out in full before the session goes
    // out of scope.
    Poco::StreamCopier::copyStream(in, out);
    return {response.getStatus(), response.get("Set-Cookie", ""), out.str()};
}

/// The rows of a page of the alarm journal.
Poco::JSON::Array::Ptr journalRows(const std::string& text) {
    // Null when the text gives no object or when "entries" is missing or no array, so callers
    // check the result before they index it.
    Message page = parseObject(text);
    return page ? page->getArray("entries") : nullptr;
}

/// A scratch directory with users and a model whose alarm watches the lag
/// "speed" of the parameter "throttle".
class Scratch {
public:
    Scratch() {
        // mkdtemp fills in the X's in place, so the template must be a writable array and not a
        // string literal. Each Scratch gets a directory of its own, and tests may run side by
        // side.
        char tmpl[] = "/tmp/vx_alarm_host_XXXXXX";
        dir = ::mkdtemp(tmpl);
        // The two arrays pair by index: vera is the viewer, olga the operator, erik the engineer.
        // Each password is the name plus a fixed suffix that login() builds again, so change it in
        // both places. A further user also needs the loop bound below raised.
        const char* roles[] = {"viewer", "operator", "engineer"};
        const char* names[] = {"vera", "olga", "erik"};
        std::string users = "{\"users\": [";
        for (int i = 0; i < 3; ++i) {
            users += std::string(i ? "," : "") + "{\"name\":\"" + names[i] + "\",\"passwordHash\":\"" +
                     vxdemo::hashPassword(std::string(names[i]) + "-pass-Kq7w2z") + "\",\"roles\":[\"" + roles[i] +
                     "\"]}";
        }
        writeSecretFile(dir + "/users.json", users + "]}");
        // Throttle starts at 20, so the alarm starts out normal. The tests set 95 to cross the
        // limit of 80 and 20 to return, both far from the limit and its deadband. Speed follows
        // with a delay: a first-order lag going from 20 to 95 passes 80 after 0.1 x ln(75/15),
        // about 0.16 s, hence the waits after each set.
        writeFile(model(),
                  R"({"name":"alarmed","rate":50,"parameters":{"throttle":20},
                      "signals":[{"name":"speed","kind":"lag","input":"throttle","timeConstant":0.1}],
                      "alarms":[{"name":"speedHigh","signal":"speed","high":80,"deadband":2,"priority":1,
                                 "message":"Speed above 80"}]})");
    }
    // Removes the whole directory, and with it what the host wrote beside the model, such as the
    // journal.
    ~Scratch() { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string model() const { return dir + "/model.json"; }
    std::string dir;
};

// Holds the files and the host process for one test. The host is not started by the fixture: each
// test calls start() itself, so it can pass options or change the users file first.
class AlarmHostTest : public ::testing::Test {
protected:
    // Every host a test leaves running must also end with status 0 on SIGTERM, so an unclean
    // shutdown fails the test whatever it was about. host is null if the test never started one or
    // reset it.
    void TearDown() override {
        if (host) {
            EXPECT_EQ(host->stop(SIGTERM, kWait), 0) << host->standardError();
        }
    }
    // Port 0 lets the system pick a free port, and waitForPort() finds out which one it was.
    // Called a second time, it starts a new host on the same users, model and journal files and
    // replaces port, so connections to the earlier host are of no further use.
    void start(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--port", "0", "--users", files.dir + "/users.json", "--model", files.model()};
        args.insert(args.end(), extra.begin(), extra.end());
        host = std::make_unique<HostProcess>(args);
        port = host->waitForPort(kWait);
        ASSERT_GT(port, 0) << host->standardError();
    }
    std::string login(const std::string& name) {
        Reply r = request(port, "POST", "/api/login",
                          "{\"user\":\"" + name + "\",\"password\":\"" + name + "-pass-Kq7w2z\"}");
        EXPECT_EQ(r.status, 200) << r.body;
        // Keeps what stands before the first semicolon: "name=value; Path=/" becomes "name=value".
        // Without a semicolon find() gives npos and the whole header is kept.
        return r.setCookie.substr(0, r.setCookie.find(';'));
    }
    // Status 200 only says that the request was taken. Whether the call itself worked stands in
    // the body, as "ok":true or an error text, so callers who care search the returned body; a
    // shelve that is too long also comes back with 200.
    std::string script(const std::string& body, const std::string& cookie) {
        Reply r = request(port, "POST", "/api/script", body, cookie);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.body;
    }
    /// The journal's rows, newest first.
    Poco::JSON::Array::Ptr journalPage(const std::string& cookie) {
        // A limit of 100 is far above the handful of rows these tests produce, so one page holds
        // the whole journal.
        Reply r = request(port, "GET", "/api/alarms/journal?limit=100", {}, cookie);
        EXPECT_EQ(r.status, 200) << r.body;
        return journalRows(r.body);
    }
    /// The first alarm's STATUS from GET /api/alarms.
    Message firstStatus(const std::string& cookie) {
        Message s = parseObject(request(port, "GET", "/api/alarms", {}, cookie).body);
        // Index 0 is enough because the scratch model has a single alarm. An answer that can't be
        // parsed gives an empty Message, which callers test before use.
        return s ? s->getArray("alarms")->getObject(0) : Message();
    }
    /// The journal, newest first, as "event:state:user" texts.
    std::vector<std::string> journal(const std::string& cookie) {
        // Flattens each row to one text so that a test can compare the whole history, order
        // included, in a single EXPECT_EQ. The user part is empty for events nobody asked for,
        // such as "cleared:normal:".
        Reply r = request(port, "GET", "/api/alarms/journal?limit=100", {}, cookie);
        EXPECT_EQ(r.status, 200) << r.body;
        std::vector<std::string> out;
        Poco::JSON::Array::Ptr rows = journalRows(r.body);
        if (!rows) return out;
        for (std::size_t i = 0; i < rows->size(); ++i) {
            Message row = rows->getObject(static_cast<unsigned>(i));
            out.push_back(row->getValue<std::string>("event") + ":" + row->getValue<std::string>("to") + ":" +
                          row->getValue<std::string>("user"));
        }
        return out;
    }

    /// Polls GET /api/alarms until the first alarm is in `state`.
    bool waitForRestState(const std::string& state, const std::string& cookie) {
        // Returns false after kWait instead of failing, so the caller's ASSERT names the place. It
        // samples about every 20 ms, so it suits states that last; one that comes and goes between
        // two requests can be missed.
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        while (std::chrono::steady_clock::now() < deadline) {
            Message s = parseObject(request(port, "GET", "/api/alarms", {}, cookie).body);
            if (s && s->getArray("alarms")->getObject(0)->getValue<std::string>("state") == state) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // Declared before host on purpose: members are destroyed in reverse order, so the process
    // object is gone before the directory it works in is deleted.
    Scratch files;
    std::unique_ptr<HostProcess> host;
    int port = -1;
};

/// Waits for an alarms message in which `name` is in `state`.
Message waitForState(WsClient& ws, const std::string& name, const std::string& state) {
    // Looks through the entire list, so it doesn't matter how many alarms a message carries or
    // where the wanted one stands. Messages of other types, and alarms messages showing another
    // state, are passed over.
    return ws.waitFor(
        [&](const Message& m) {
            if (typeOf(m) != "alarms") return false;
            Poco::JSON::Array::Ptr list = m->getArray("alarms");
            for (std::size_t i = 0; i < list->size(); ++i) {
                Message a = list->getObject(static_cast<unsigned>(i));
                if (a->getValue<std::string>("name") == name && a->getValue<std::string>("state") == state) return true;
            }
            return false;
        },
        kWait);
}

// Takes one alarm through its cycle twice, first acknowledged by olga over the WebSocket, then by
// a script after a shelf has run out. The journal must show exactly these steps, before and after
// the restart.
TEST_F(AlarmHostTest, RaisedAcknowledgedByRoleReturnedAndJournaledAcrossARestart) {
    start();
    const std::string viewer = login("vera"), operatorCookie = login("olga"), engineer = login("erik");
    WsClient viewerWs(port, {{"Cookie", viewer}});
    WsClient operatorWs(port, {{"Cookie", operatorCookie}});
    // A joining browser gets every alarm at once.
    Message full = operatorWs.waitFor([](const Message& m) { return typeOf(m) == "alarms"; }, kWait);
    ASSERT_TRUE(full);
    EXPECT_TRUE(full->getValue<bool>("full"));
    ASSERT_EQ(full->getArray("alarms")->size(), 1u);

    script(R"({"call":"set","args":["throttle",95]})", engineer);
    // The wait is needed before any acknowledgement is tried: speed climbs behind throttle, and
    // until the alarm is raised there is nothing to acknowledge.
    ASSERT_TRUE(waitForState(operatorWs, "speedHigh", "activeUnacknowledged"));

    // The viewer may watch but not acknowledge; nor may the operator take an alarm out of service.
    viewerWs.send(R"({"type":"alarm","action":"ack","names":["speedHigh"],"id":7})");
    Message refusal = viewerWs.waitFor([](const Message& m) { return typeOf(m) == "error"; }, kWait);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->getValue<std::string>("message"), "not allowed: this needs the operator role");
    operatorWs.send(R"({"type":"alarm","action":"outOfService","names":["speedHigh"]})");
    refusal = operatorWs.waitFor([](const Message& m) { return typeOf(m) == "error"; }, kWait);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->getValue<std::string>("message"), "not allowed: this needs the engineer role");

    operatorWs.send(R"({"type":"alarm","action":"ack","names":["speedHigh"]})");
    // Waited for on the viewer's socket, not the sender's, which shows that a change made by one
    // client reaches the others.
    Message acked = waitForState(viewerWs, "speedHigh", "activeAcknowledged");
    ASSERT_TRUE(acked);
    EXPECT_EQ(acked->getArray("alarms")->getObject(0)->getValue<std::string>("acknowledgedBy"), "olga");
    // Acknowledging again says why nothing happened.
    operatorWs.send(R"({"type":"alarm","action":"ack","names":["speedHigh"],"id":"again"})");
    // This is the second error on the operator's socket. The text below can only match if the wait
    // moves on past the role refusal read earlier.
    refusal = operatorWs.waitFor([](const Message& m) { return typeOf(m) == "error"; }, kWait);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->getValue<std::string>("message"),
              "alarm: alarm 'speedHigh' waits for no acknowledgement (it is activeAcknowledged)");

    Reply states = request(port, "GET", "/api/alarms", {}, viewer);
    ASSERT_EQ(states.status, 200) << states.body;
    Message s = parseObject(states.body);
    ASSERT_TRUE(s);
    // Counts are grouped by priority, with the number as a text key; speedHigh has priority 1. It
    // is still above its limit, so it counts as active, but it no longer counts as unacknowledged.
    EXPECT_EQ(s->getObject("counts")->getObject("1")->getValue<int>("active"), 1);
    EXPECT_EQ(s->getObject("counts")->getObject("1")->getValue<int>("unacknowledged"), 0);
    Message a = s->getArray("alarms")->getObject(0);
    EXPECT_EQ(a->getValue<std::string>("state"), "activeAcknowledged");
    EXPECT_EQ(a->getValue<std::string>("level"), "high");
    // Only above 80, not equal to 95, because the lag may still be climbing towards 95 at this
    // moment.
    EXPECT_GT(a->getValue<double>("value"), 80);

    // A script's shelve needs no reason (as before shelves had one); the
    // shelf ends by itself and the alarm, still crossed, is raised anew.
    EXPECT_NE(script(R"({"call":"shelve_alarm","args":["speedHigh",0.5]})", engineer).find("\"ok\":true"),
              std::string::npos);
    // The alarm was acknowledged before it was shelved, so seeing it unacknowledged again can only
    // come from a new raise after the shelf ended.
    ASSERT_TRUE(waitForRestState("activeUnacknowledged", viewer));

    // Acknowledged before the value drops, so that the return leads straight to normal. An alarm
    // that returns unacknowledged still waits for someone, as the flood test below shows with its
    // counts.
    EXPECT_NE(script(R"({"call":"ack_alarm","args":["speedHigh"]})", engineer).find("\"ok\":true"), std::string::npos);
    script(R"({"call":"set","args":["throttle",20]})", engineer);
    ASSERT_TRUE(waitForRestState("normal", viewer));

    // Newest first, so the story reads from the bottom up. Actions from a script are booked under
    // "api", not under the engineer whose cookie was sent, and the host's own events have no user.
    // A shelved alarm is journaled as normal although its value is still over the limit.
    const std::vector<std::string> expected = {
        "cleared:normal:",
        "acknowledged:activeAcknowledged:api",
        "raised:activeUnacknowledged:",
        "shelfExpired:normal:",
        "shelved:normal:api",
        "acknowledged:activeAcknowledged:olga",
        "raised:activeUnacknowledged:",
    };
    EXPECT_EQ(journal(viewer), expected);

    // Bad queries are refused with the reason.
    Reply bad = request(port, "GET", "/api/alarms/journal?limit=0", {}, viewer);
    EXPECT_EQ(bad.status, 400);
    EXPECT_NE(bad.body.find("limit: expected a whole number from 1 to 1000"), std::string::npos) << bad.body;
    bad = request(port, "GET", "/api/alarms/journal?since=3", {}, viewer);
    EXPECT_EQ(bad.status, 400);

    // The old host must have ended before a new one opens the same journal. Resetting the pointer
    // also drops the old process object before start() creates its successor.
    ASSERT_EQ(host->stop(SIGTERM, kWait), 0) << host->standardError();
    host.reset();
    start();
    // Logs in again so as not to depend on a session outliving the restart. Comparing with the
    // same list also shows that stopping and starting added no row: throttle is back at 20 from
    // the model, so nothing is raised.
    EXPECT_EQ(journal(login("vera")), expected);
}

TEST_F(AlarmHostTest, AnOperatorShelvesWithAReasonWithinTheMaximumAndTheJournalAndListSayWhoWhyAndHowLong) {
    // The option is in hours while the messages carry seconds: 2 h is 7200 s. That is why 7201 is
    // refused below and a script's 8000 as well.
    start({"--shelve-max-hours", "2"});
    const std::string operatorCookie = login("olga"), engineer = login("erik");
    WsClient operatorWs(port, {{"Cookie", operatorCookie}});
    Message full = operatorWs.waitFor([](const Message& m) { return typeOf(m) == "alarms"; }, kWait);
    ASSERT_TRUE(full);
    // The page offers durations up to what the host takes.
    EXPECT_EQ(full->getValue<double>("shelveMaxSeconds"), 7200);
    script(R"({"call":"set","args":["throttle",95]})", engineer);
    ASSERT_TRUE(waitForState(operatorWs, "speedHigh", "activeUnacknowledged"));

    // One character over the limit of 200.
    const std::string longReason(201, 'x');
    // 200 characters of two bytes each: counted as characters, not bytes.
    std::string twoByteReason;
    for (int i = 0; i < 200; ++i) twoByteReason += "\xc3\xa9";
    // seconds and reason are pasted into the message as raw JSON. So 42 arrives as a number and
    // not as text, and the doubled backslash in "two\\nlines" leaves a JSON escape that the host
    // reads as a real line break.
    const struct {
        std::string seconds, reason;  // reason: JSON text, or empty to leave it out
        const char* error;
    } refused[] = {
        {"3600", "", "alarm: say why the alarm is shelved (a reason is required)"},
        {"3600", "\"  \"", "alarm: say why the alarm is shelved (a reason is required)"},
        {"3600", "\"" + longReason + "\"", "alarm: the reason is longer than 200 characters"},
        {"3600", "\"two\\nlines\"", "alarm: the reason must be one line of text"},
        {"3600", "42", "\"reason\" must be a string"},
        {"7201", "\"sensor swap\"", "alarm: shelve for more than 0 s and at most 2 h (the longest this host allows)"},
        {"0", "\"sensor swap\"", "alarm: shelve for more than 0 s and at most 2 h (the longest this host allows)"},
        {"-5", "\"sensor swap\"", "alarm: shelve for more than 0 s and at most 2 h (the longest this host allows)"},
    };
    int id = 100;
    for (const auto& c : refused) {
        SCOPED_TRACE(c.seconds + " " + c.reason);
        // Each case has its own id, from 101 to 108, and waits for the error that carries it, so
        // an answer to one case can't be taken for the answer to another.
        const std::string idText = std::to_string(++id);
        operatorWs.send(R"({"type":"alarm","action":"shelve","names":["speedHigh"],"seconds":)" + c.seconds +
                        (c.reason.empty() ? std::string() : ",\"reason\":" + c.reason) + ",\"id\":" + idText + "}");
        Message refusal = operatorWs.waitFor(
            [&](const Message& m) { return typeOf(m) == "error" && m->has("id") && m->get("id").toString() == idText; },
            kWait);
        ASSERT_TRUE(refusal);
        EXPECT_NE(refusal->getValue<std::string>("message").find(c.error), std::string::npos)
            << refusal->getValue<std::string>("message");
        // Asked only after the refusal has arrived, so the host has dealt with the request by
        // then. The alarm must be neither shelved nor changed in state.
        Message st = firstStatus(engineer);
        ASSERT_TRUE(st);
        EXPECT_FALSE(st->getValue<bool>("shelved"));
        EXPECT_EQ(st->getValue<std::string>("state"), "activeUnacknowledged");
    }
    // Nothing refused reached the journal.
    EXPECT_EQ(journal(engineer), (std::vector<std::string>{"raised:activeUnacknowledged:"}));

    // The blanks at both ends must be trimmed. What remains is 7 + 180 + 5 = 192 characters but 7
    // + 360 + 5 = 372 bytes, so it is accepted only if the limit of 200 counts characters. Cutting
    // at 2 * 180 bytes keeps the last two-byte character whole.
    operatorWs.send(R"({"type":"alarm","action":"shelve","names":["speedHigh"],"seconds":3600,"reason":"  sensor )" +
                    twoByteReason.substr(0, 2 * 180) + R"( swap  "})");
    Message shelved = operatorWs.waitFor(
        [](const Message& m) {
            if (typeOf(m) != "alarms") return false;
            Poco::JSON::Array::Ptr list = m->getArray("alarms");
            return list->size() > 0 && list->getObject(0)->getValue<bool>("shelved");
        },
        kWait);
    ASSERT_TRUE(shelved);
    Message a = shelved->getArray("alarms")->getObject(0);
    const std::string reason = "sensor " + twoByteReason.substr(0, 2 * 180) + " swap";
    EXPECT_EQ(a->getValue<std::string>("shelvedBy"), "olga");
    EXPECT_EQ(a->getValue<std::string>("shelveReason"), reason);
    // shelvedFor is the time left and runs down, so the test allows up to 10 s between the
    // shelving and the message.
    EXPECT_GT(a->getValue<double>("shelvedFor"), 3590);
    EXPECT_LE(a->getValue<double>("shelvedFor"), 3600);
    // Shelving shows the alarm as normal while throttle is still 95, so this state alone doesn't
    // tell that the value is in range.
    EXPECT_EQ(a->getValue<std::string>("state"), "normal");
    Message rest = firstStatus(engineer);
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->getValue<std::string>("shelvedBy"), "olga");
    EXPECT_EQ(rest->getValue<std::string>("shelveReason"), reason);

    Poco::JSON::Array::Ptr rows = journalPage(engineer);
    ASSERT_TRUE(rows);
    ASSERT_GE(rows->size(), 2u);
    Message row = rows->getObject(0);
    EXPECT_EQ(row->getValue<std::string>("event"), "shelved");
    EXPECT_EQ(row->getValue<std::string>("user"), "olga");
    EXPECT_EQ(row->getValue<std::string>("detail"), "for 3600 s; reason: " + reason);

    // The operator ends the shelf too; the row names them.
    operatorWs.send(R"({"type":"alarm","action":"unshelve","names":["speedHigh"]})");
    ASSERT_TRUE(waitForRestState("activeUnacknowledged", engineer));
    rows = journalPage(engineer);
    ASSERT_TRUE(rows);
    // The text stands in the failure message if no such row is found. The loop is needed because
    // the alarm has been raised again by now, so the newest row need not be the unshelving.
    std::string unshelvedBy = "(no unshelved row)";
    for (std::size_t i = 0; i < rows->size(); ++i) {
        if (rows->getObject(static_cast<unsigned>(i))->getValue<std::string>("event") == "unshelved") {
            unshelvedBy = rows->getObject(static_cast<unsigned>(i))->getValue<std::string>("user");
            break;
        }
    }
    EXPECT_EQ(unshelvedBy, "olga");
    // A script's shelve may say why too, and is bounded the same way.
    EXPECT_NE(script(R"({"call":"shelve_alarm","args":["speedHigh",600,"pump work"]})", engineer).find("\"ok\":true"),
              std::string::npos);
    rows = journalPage(engineer);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->getObject(0)->getValue<std::string>("detail"), "for 600 s; reason: pump work");
    // 8000 s is over the 7200 s of this host, so the limit holds for an engineer's script too, not
    // only for operators.
    EXPECT_NE(script(R"({"call":"shelve_alarm","args":["speedHigh",8000]})", engineer).find("at most 2 h"),
              std::string::npos);
}

TEST_F(AlarmHostTest, AUsersFileThatKeepsShelvingFromOperatorsIsObeyedAndSaidInTheSession) {
    const std::string users = vxdemo_test::readFile(files.dir + "/users.json");
    // Cuts the file at its last closing brace, which ends the outer object, and adds the new key
    // with a brace of its own: {"users": [...]} becomes {"users": [...], "operatorsMayShelve":
    // false}. This has to happen before start() so that the host reads the changed file.
    writeSecretFile(files.dir + "/users.json", users.substr(0, users.rfind('}')) + R"(, "operatorsMayShelve": false})");
    start();
    const std::string operatorCookie = login("olga"), engineer = login("erik");
    Reply session = request(port, "GET", "/api/session", {}, operatorCookie);
    Message may = parseObject(session.body);
    ASSERT_TRUE(may) << session.body;
    // "may" says what the logged-in user can do and "needs" names the role an action takes.
    // Acknowledging stays allowed, so the setting takes only shelving away from the operator.
    EXPECT_FALSE(may->getObject("may")->getValue<bool>("shelve"));
    EXPECT_EQ(may->getObject("needs")->getValue<std::string>("shelve"), "engineer");
    EXPECT_TRUE(may->getObject("may")->getValue<bool>("acknowledge"));
    WsClient operatorWs(port, {{"Cookie", operatorCookie}});
    script(R"({"call":"set","args":["throttle",95]})", engineer);
    ASSERT_TRUE(waitForState(operatorWs, "speedHigh", "activeUnacknowledged"));
    operatorWs.send(R"({"type":"alarm","action":"shelve","names":["speedHigh"],"seconds":60,"reason":"test"})");
    Message refusal = operatorWs.waitFor([](const Message& m) { return typeOf(m) == "error"; }, kWait);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->getValue<std::string>("message"), "not allowed: this needs the engineer role");
    EXPECT_FALSE(firstStatus(engineer)->getValue<bool>("shelved"));
    // The engineer still may.
    WsClient engineerWs(port, {{"Cookie", engineer}});
    engineerWs.send(R"({"type":"alarm","action":"shelve","names":["speedHigh"],"seconds":60,"reason":"test"})");
    // Throttle is still 95, so normal can only be the effect of the shelf.
    ASSERT_TRUE(waitForState(engineerWs, "speedHigh", "normal"));
    EXPECT_EQ(firstStatus(engineer)->getValue<std::string>("shelvedBy"), "erik");
}

TEST_F(AlarmHostTest, EngineersReplaceTheDefinitionsARefusalNamesThePlaceAndChangesNothing) {
    start();
    const std::string operatorCookie = login("olga"), engineer = login("erik");
    WsClient operatorWs(port, {{"Cookie", operatorCookie}});
    WsClient engineerWs(port, {{"Cookie", engineer}});
    Message full = engineerWs.waitFor([](const Message& m) { return typeOf(m) == "alarms"; }, kWait);
    ASSERT_TRUE(full);
    ASSERT_TRUE(full->getArray("definitions"));
    EXPECT_EQ(full->getArray("definitions")->getObject(0)->getValue<double>("high"), 80);

    // An empty list would remove every alarm if it were accepted, but the role check refuses it.
    operatorWs.send(R"({"type":"alarmDefinitions","alarms":[]})");
    Message refusal = operatorWs.waitFor([](const Message& m) { return typeOf(m) == "error"; }, kWait);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->getValue<std::string>("message"), "not allowed: this needs the engineer role");

    // One unknown signal, one pair of limits in the wrong order and one negative delay. The texts
    // are compared in full because the path, such as alarms[0].high, tells the engineer which
    // entry and field to correct.
    const struct {
        const char* alarms;
        const char* error;
    } bad[] = {
        {R"([{"name":"x","signal":"nope","high":1,"priority":1,"message":"m"}])",
         "alarm definitions refused: alarms[0].signal: unknown name 'nope' (not a signal, parameter or variable)"},
        {R"([{"name":"x","signal":"speed","low":50,"high":40,"priority":1,"message":"m"}])",
         "alarm definitions refused: alarms[0].high: must be above low (50)"},
        {R"([{"name":"x","signal":"speed","high":40,"onDelay":-1,"priority":1,"message":"m"}])",
         "alarm definitions refused: alarms[0].onDelay: must not be negative"},
    };
    // These messages carry no id, so each refusal is awaited before the next list is sent; that
    // keeps answer and case together.
    for (const auto& b : bad) {
        engineerWs.send(std::string(R"({"type":"alarmDefinitions","alarms":)") + b.alarms + "}");
        Message e = engineerWs.waitFor([](const Message& m) { return typeOf(m) == "error"; }, kWait);
        ASSERT_TRUE(e) << b.alarms;
        EXPECT_EQ(e->getValue<std::string>("message"), b.error);
    }
    Message before = parseObject(request(port, "GET", "/api/alarms", {}, engineer).body);
    ASSERT_TRUE(before);
    ASSERT_EQ(before->getArray("alarms")->size(), 1u);
    EXPECT_EQ(before->getArray("alarms")->getObject(0)->getValue<std::string>("name"), "speedHigh");

    // The list replaces all definitions and is not merged: speedHigh isn't named in it and so must
    // disappear from the status and, after the save, from the model file.
    engineerWs.send(R"({"type":"alarmDefinitions","alarms":[{"name":"speedLow","signal":"speed","low":50,"priority":3,"message":"Slow"}]})");
    // Only a full message is accepted, since the size check below needs the complete list of
    // alarms.
    Message replaced = engineerWs.waitFor(
        [](const Message& m) { return typeOf(m) == "alarms" && m->getValue<bool>("full"); }, kWait);
    ASSERT_TRUE(replaced);
    ASSERT_EQ(replaced->getArray("alarms")->size(), 1u);
    EXPECT_EQ(replaced->getArray("alarms")->getObject(0)->getValue<std::string>("name"), "speedLow");
    // Speed is 20: the new alarm is raised at once, and save keeps the definition.
    ASSERT_TRUE(waitForRestState("activeUnacknowledged", engineer));
    // The "ok" in the answer is checked first, as the model file is read right after it.
    EXPECT_NE(script(R"({"call":"save","args":[]})", engineer).find("\"ok\":true"), std::string::npos);
    std::ifstream in(files.model());
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(saved.find("\"speedLow\""), std::string::npos) << saved;
    EXPECT_EQ(saved.find("\"speedHigh\""), std::string::npos) << saved;
}

TEST(AlarmJournalCrash, NothingCommittedIsLostWhenTheHostIsKilledMidFlood) {
    char tmpl[] = "/tmp/vx_alarm_flood_XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    // A thousand alarms on one parameter: each change of it raises or clears
    // them all in one step.
    std::string alarms;
    // The limit of 0.5 lies between the two values used for p, 0 and 1, so every change crosses it
    // for all alarms. 1 + i % 4 spreads them evenly over priorities 1 to 4, 250 in each, which the
    // wait below counts on.
    for (int i = 0; i < 1000; ++i) {
        alarms += std::string(i ? "," : "") + "{\"name\":\"a" + std::to_string(i) +
                  "\",\"signal\":\"p\",\"high\":0.5,\"priority\":" + std::to_string(1 + i % 4) +
                  ",\"message\":\"flood\"}";
    }
    writeFile(dir + "/flood.json", "{\"rate\":100,\"parameters\":{\"p\":0},\"alarms\":[" + alarms + "]}");
    const std::string db = dir + "/flood.alarms.sqlite";  // the default beside the model file
    // Lives outside the block because it is compared again after the host is gone.
    std::size_t committed = 0;
    {
        // No users file is given here, and the requests to this host carry no cookie.
        HostProcess host({"--port", "0", "--model", dir + "/flood.json"});
        const int port = host.waitForPort(kWait);
        ASSERT_GT(port, 0) << host.standardError();
        // Even rounds set 1 and odd rounds set 0, so the sixth ends at 0 with all alarms returned.
        // The pause of 50 ms is about five steps at rate 100, so each change has time to be seen
        // by a step.
        for (int round = 0; round < 6; ++round) {
            host.writeStdin(std::string("set p ") + (round % 2 ? "0" : "1") + "\n");
            std::this_thread::sleep_for(50ms);
        }
        // Once the last change is seen, everything recorded before the journal
        // question is committed when it is answered.
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        bool settled = false;
        while (!settled && std::chrono::steady_clock::now() < deadline) {
            Message st = parseObject(request(port, "GET", "/api/alarms").body);
            // None active but 250 unacknowledged means that all alarms of priority 4 were raised
            // and have returned without anyone acknowledging them. Zero active alone would not do,
            // because that also holds before the first change is processed.
            settled = st && st->getObject("counts")->getObject("4")->getValue<int>("active") == 0 &&
                      st->getObject("counts")->getObject("4")->getValue<int>("unacknowledged") == 250;
            if (!settled) std::this_thread::sleep_for(20ms);
        }
        ASSERT_TRUE(settled);
        Reply r = request(port, "GET", "/api/alarms/journal?limit=1000");
        ASSERT_EQ(r.status, 200) << r.body;
        Poco::JSON::Array::Ptr rows = journalRows(r.body);
        ASSERT_TRUE(rows);
        // The page is cut at the limit of 1000 although the journal holds at least twice as many
        // rows, so the full count is read from the database itself.
        EXPECT_EQ(rows->size(), 1000u);
        {
            // Opens the journal by a second connection while the host is still running, so it
            // counts only what the host has committed. The inner block closes it before the next
            // flood begins.
            vxdemo::JournalDatabase reader(db);
            committed = static_cast<std::size_t>(
                std::get<std::int64_t>(reader.query("SELECT COUNT(*) FROM alarm_journal", {})[0][0]));
        }
        EXPECT_GE(committed, 2000u);  // at least a raise and a return of each
        // No pauses this time: the changes are written in one go and the kill follows at once, to
        // catch the host while it still has work. How many of them reach the journal is left open.
        for (int round = 0; round < 6; ++round) host.writeStdin(std::string("set p ") + (round % 2 ? "0" : "1") + "\n");
        host.signal(SIGKILL);
        EXPECT_EQ(host.waitForExit(kWait), -2);
    }
    // The file opens again, is whole, and holds at least what was committed.
    vxdemo::JournalDatabase journal(db);
    // SQLite answers this check with the single row "ok" when it finds no damage, and with rows
    // describing the problems otherwise.
    auto check = journal.query("PRAGMA integrity_check", {});
    ASSERT_EQ(check.size(), 1u);
    EXPECT_EQ(std::get<std::string>(check[0][0]), "ok");
    auto count = journal.query("SELECT COUNT(*) FROM alarm_journal", {});
    // At least, not exactly: part of the second flood may have been committed before the kill.
    EXPECT_GE(static_cast<std::size_t>(std::get<std::int64_t>(count[0][0])), committed);
    std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(AlarmQualityHost, AnInputWithoutDataRaisesOnlyTheAlarmThatAsksForItAndTheJournalSaysWhy) {
    // No broker anywhere: the signal never gets a reading and waits.
    vxdemo_test::TempDir dir("vx_alarm_quality");
    // Both alarms watch the same signal with the same limit of 90, and the initial 99 lies above
    // it. They differ in onBadQuality, so only that setting can explain why one is raised and the
    // other is not.
    writeFile(dir.file("model.json"),
              R"({"name":"waits","rate":50,
                  "signals":[{"name":"level","kind":"mqtt","topic":"t/level","initial":99}],
                  "units":{"level":"%"},
                  "alarms":[{"name":"levelLost","signal":"level","high":90,"priority":1,"message":"No level",
                             "onBadQuality":"raise"},
                            {"name":"levelHigh","signal":"level","high":90,"priority":2,"message":"Level high"}]})");
    HostProcess host({"--port", "0", "--model", dir.file("model.json"), "--alarm-db", dir.file("alarms.sqlite")});
    const int port = host.waitForPort(kWait);
    ASSERT_GT(port, 0) << host.standardError();
    // Kept outside the loop so that after a timeout the checks below still show the last state
    // seen. Both are taken from the same answer, in the order of the model: levelLost first,
    // levelHigh second.
    Message lost, high;
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < deadline) {
        Message st = parseObject(request(port, "GET", "/api/alarms").body);
        if (st) {
            lost = st->getArray("alarms")->getObject(0);
            high = st->getArray("alarms")->getObject(1);
            if (lost->getValue<std::string>("state") == "activeUnacknowledged") break;
        }
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(lost && high);
    EXPECT_EQ(lost->getValue<std::string>("state"), "activeUnacknowledged");
    // The level names the cause: "input" for missing data, where a crossed upper limit gives
    // "high".
    EXPECT_EQ(lost->getValue<std::string>("level"), "input");
    EXPECT_EQ(lost->getValue<std::string>("input"), "waiting");
    // The number comes from the signal's initial value and the unit from the model's "units"
    // entry.
    EXPECT_EQ(lost->getValue<std::string>("valueText"), "99 %");
    EXPECT_EQ(lost->getValue<std::string>("unit"), "%");
    // Its initial value is above the limit, but no reading: kept at normal.
    EXPECT_EQ(high->getValue<std::string>("state"), "normal");
    EXPECT_EQ(high->getValue<std::string>("input"), "waiting");

    Reply r = request(port, "GET", "/api/alarms/journal");
    ASSERT_EQ(r.status, 200) << r.body;
    Poco::JSON::Array::Ptr rows = journalRows(r.body);
    ASSERT_TRUE(rows);
    // Exactly one row shows that levelHigh was not raised even for a moment since the start, which
    // the state alone could not tell.
    ASSERT_EQ(rows->size(), 1u) << r.body;
    Message row = rows->getObject(0);
    EXPECT_EQ(row->getValue<std::string>("alarm"), "levelLost");
    EXPECT_EQ(row->getValue<std::string>("event"), "raised");
    EXPECT_EQ(row->getValue<std::string>("detail"), "input waiting");
    EXPECT_EQ(row->getValue<std::string>("value"), "99 %");
    // This test runs outside the fixture, so it checks for itself that the host ends with status
    // 0.
    EXPECT_EQ(host.stop(SIGTERM, kWait), 0) << host.standardError();
}

}  // namespace
