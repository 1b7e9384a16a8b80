// The journals in the real vx_hmi_server when their file misbehaves: another
// program holding it (rows wait and come through, the state says so where
// people look, questions still answer in time), a queue that outgrows its
// bound (acknowledgements refused with the reason), a damaged file at start
// (the host refuses to start, naming it), and a browser save that fails
// (journaled as failed).
#include "test_support.hpp"

#include "Users.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <Poco/JSON/Array.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;
using vxdemo_test::HostProcess;
using vxdemo_test::kWait;
using vxdemo_test::Message;
using vxdemo_test::parseObject;
using vxdemo_test::TempDir;
using vxdemo_test::typeOf;
using vxdemo_test::writeFile;
using vxdemo_test::WsClient;

namespace {

struct Reply {
    int status = 0;
    // Stays empty when the answer sets no cookie; the login helper further down cuts the session
    // cookie out of it.
    std::string body, setCookie;
};

// Each call opens a connection of its own and blocks until the whole body is read. A refused
// connection or a timeout comes out as a Poco exception rather than a status, so a caller on its
// own thread has to catch it.
Reply request(int port, const std::string& method, const std::string& path, const std::string& body = {},
              const std::string& cookie = {}) {
    Poco::Net::HTTPClientSession session("127.0.0.1", static_cast<Poco::UInt16>(port));
    session.setTimeout(Poco::Timespan(30, 0));
    Poco::Net::HTTPRequest r(method, path, Poco::Net::HTTPMessage::HTTP_1_1);
    r.setHost("127.0.0.1:" + std::to_string(port));
    if (!cookie.empty()) r.set("Cookie", cookie);
    if (method == "POST") {
        r.setContentType("application/json");
        // The length travels in the headers, which go out in sendRequest, so it is set before the
        // body is streamed. It is set for an empty POST body as well.
        r.setContentLength(static_cast<std::streamsize>(body.size()));
    }
    session.sendRequest(r) << body;
    Poco::Net::HTTPResponse response;
    std::istream& in = session.receiveResponse(response);
    std::ostringstream out;
    Poco::StreamCopier::copyStream(in, out);
    return {response.getStatus(), out.str(), response.get("Set-Cookie", "")};
}

/// The status of a GET sent from the loopback address `source`, so that the
/// front door's bounds per address do not count it with the test's other
/// requests; 0 when no answer came.
int statusFrom(const std::string& source, int port, const std::string& path) {
    // A plain socket is used because the local end has to be bound to a chosen address before
    // connecting. The port in `from` stays 0, which lets the kernel pick a free one.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    // Without a receive timeout a host that stops answering would hang the test; with it recv
    // gives up after 30 seconds and the status stays 0.
    timeval wait{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    int status = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        const std::string text = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                 "\r\nConnection: close\r\n\r\n";
        if (::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size())) {
            // A status line such as "HTTP/1.1 200 OK" has its code in bytes 9 to 11, so 12 bytes
            // are enough and atoi(head + 9) gives 200. The zeroed 16-byte buffer keeps the text
            // terminated, and MSG_WAITALL keeps a short first segment from being taken for the
            // whole.
            char head[16] = {};
            if (::recv(fd, head, 12, MSG_WAITALL) == 12) status = std::atoi(head + 9);
        }
    }
    ::close(fd);
    return status;
}

/// Another program holding the journal's writes (a long transaction).
class OtherProgram {
public:
    explicit OtherProgram(const std::string& path) {
        // Opened without the create flag, so the journal must already exist: build this object
        // only after the host has started and made its file. The checks are EXPECT because gtest's
        // fatal assertions cannot be used in a constructor.
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &fDb, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK) << path;
        // The host may be in the middle of a write of its own when the lock is asked for. SQLite
        // then retries for up to 5 seconds instead of failing at once with a busy error.
        sqlite3_busy_timeout(fDb, 5000);
        // IMMEDIATE takes the write lock now; a plain BEGIN would take none until the first
        // statement that needs it, and the host could go on writing.
        EXPECT_EQ(sqlite3_exec(fDb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(fDb);
    }
    ~OtherProgram() { release(); sqlite3_close(fDb); }
    void release() {
        // Nothing was written in the transaction, so COMMIT only drops the lock. The flag makes a
        // second call harmless: a test may release early and the destructor then sends no further
        // COMMIT.
        if (fHeld) sqlite3_exec(fDb, "COMMIT", nullptr, nullptr, nullptr);
        fHeld = false;
    }

private:
    sqlite3* fDb = nullptr;
    bool fHeld = true;
};

/// The state of journal `name` in /api/health.
Message healthOf(int port, const std::string& name, const std::string& cookie = {}) {
    Message health = parseObject(request(port, "GET", "/api/health", {}, cookie).body);
    // A body that does not parse, one without journals and an unknown name all give null, which
    // waitForJournal takes as "not yet" and asks again.
    if (!health || !health->has("journals")) return nullptr;
    Poco::JSON::Object::Ptr journals = health->getObject("journals");
    return journals->has(name) ? journals->getObject(name) : nullptr;
}

/// Waits until `ok` holds of the journal's state in /api/health.
Message waitForJournal(int port, const std::string& name, const std::function<bool(const Message&)>& ok,
                       std::chrono::milliseconds timeout = kWait, const std::string& cookie = {}) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    Message s;
    // Each turn is a full HTTP request, and the deadline is looked at only between turns, so a
    // slow answer can overrun it. The state handed back is the very one that satisfied `ok`, so a
    // caller can check its other fields as one snapshot. Null means the time ran out.
    while (std::chrono::steady_clock::now() < until) {
        s = healthOf(port, name, cookie);
        if (s && ok(s)) return s;
        std::this_thread::sleep_for(20ms);
    }
    return nullptr;
}

// The state must not be null; waitForJournal checks that before it calls a predicate.
bool stateIs(const Message& s, const char* state) { return s->getValue<std::string>("state") == state; }

// p starts at 0, below the limit of 0.5, so setting it to 1 raises pHigh. Its priority of 1 is the
// key under which /api/alarms counts it.
const char* kAlarmModel = R"({"name":"held","rate":50,"parameters":{"p":0},
    "alarms":[{"name":"pHigh","signal":"p","high":0.5,"priority":1,"message":"p high"}]})";

// Both journals are locked while rows are produced, the state and the answers are checked under
// the lock, and then the locks are dropped and the rows are looked for on disk. The order matters:
// the final counts mean something only because nothing could be written before the release.
TEST(JournalHost, HeldByAnotherProgramItSaysBehindStillAnswersAndWritesEveryRowOnceLetGo) {
    TempDir dir("vx_journal_held");
    writeFile(dir.file("model.json"), kAlarmModel);
    const std::string db = dir.file("audit.sqlite");
    std::unique_ptr<HostProcess> host;
    int port = 0;
    // The audit trail, and the alarm journal in a file of its own beside the model.
    vxdemo_test::startHost(host, port, {"--port", "0", "--model", dir.file("model.json"), "--audit-db", db});
    auto holder = std::make_unique<OtherProgram>(db);
    // No --alarm-db is given, so the name follows from the model: model.json leads to
    // model.alarms.sqlite in the same directory.
    auto alarmHolder = std::make_unique<OtherProgram>(dir.file("model.alarms.sqlite"));
    // Only the first call changes p, so the alarm is raised once, yet each of the 20 calls is a
    // script action that the trail has to show at the end.
    for (int i = 0; i < 20; ++i) {
        Reply r = request(port, "POST", "/api/script",
                          R"({"call":"set","args":["p",1]})");
        ASSERT_EQ(r.status, 200) << r.body;
    }
    // The alarm is raised (its row waits too).
    const auto until = std::chrono::steady_clock::now() + kWait;
    Message alarms;
    while (std::chrono::steady_clock::now() < until) {
        alarms = parseObject(request(port, "GET", "/api/alarms").body);
        if (alarms && alarms->getObject("counts")->getObject("1")->getValue<int>("active") == 1) break;
        std::this_thread::sleep_for(20ms);
    }
    const Message behind = waitForJournal(port, "audit", [](const Message& s) { return stateIs(s, "behind"); });
    ASSERT_TRUE(behind) << request(port, "GET", "/api/health").body;
    EXPECT_NE(behind->getValue<std::string>("reason").find("locked by another program"), std::string::npos);
    EXPECT_GT(behind->getValue<int>("waiting"), 0);
    // Rows that wait are still held by the host and are not lost; notWritten counts those given
    // up, so it has to stay 0 here.
    EXPECT_EQ(behind->getValue<int>("notWritten"), 0);
    // Where the alarms are read, too.
    ASSERT_TRUE(waitForJournal(port, "alarms", [](const Message& s) { return stateIs(s, "behind"); }));
    alarms = parseObject(request(port, "GET", "/api/alarms").body);
    ASSERT_TRUE(alarms);
    EXPECT_EQ(alarms->getObject("journal")->getValue<std::string>("state"), "behind");
    // Questions answer while the lock lasts (what is on disk, and the state).
    const auto asked = std::chrono::steady_clock::now();
    Reply page = request(port, "GET", "/api/audit?limit=5");
    EXPECT_TRUE(page.status == 200 || page.status == 503) << page.status << page.body;
    EXPECT_NE(page.body.find("\"journal\""), std::string::npos) << page.body;
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s) << "a question does not wait for the lock to end";
    // Acknowledgements still go while there is room: they are written once let go.
    Reply ack = request(port, "POST", "/api/script", R"({"call":"ack_alarm","args":["pHigh"]})");
    EXPECT_EQ(ack.status, 200) << ack.body;

    holder->release();
    alarmHolder->release();
    for (const char* journal : {"audit", "alarms"}) {
        // The state alone is not enough: the queue must also be empty, or the questions below
        // could read the files before the last rows are in them.
        const Message ok = waitForJournal(port, journal, [](const Message& s) { return stateIs(s, "ok") && s->getValue<int>("waiting") == 0; });
        ASSERT_TRUE(ok) << journal << ": " << request(port, "GET", "/api/health").body;
        EXPECT_EQ(ok->getValue<int>("notWritten"), 0) << journal;
    }
    Reply journal = request(port, "GET", "/api/alarms/journal?limit=10");
    EXPECT_NE(journal.body.find("\"acknowledged\""), std::string::npos) << "the acknowledgement is written: " << journal.body;
    Message trail = parseObject(request(port, "GET", "/api/audit?limit=100").body);
    ASSERT_TRUE(trail);
    int scripts = 0;
    Poco::JSON::Array::Ptr entries = trail->getArray("entries");
    for (std::size_t i = 0; i < entries->size(); ++i) {
        if (entries->getObject(static_cast<unsigned>(i))->getValue<std::string>("action") == "script") ++scripts;
    }
    // A lower bound, because the acknowledgement above also went through /api/script and may add a
    // script row to the 20 calls that set p.
    EXPECT_GE(scripts, 20) << "every script written in the end";
    vxdemo_test::stopHost(host);
}

TEST(JournalHost, PastItsQueueAHeldAlarmJournalRefusesAcknowledgementsWithTheReasonUntilItWritesAgain) {
    TempDir dir("vx_journal_full");
    // A thousand alarms on one parameter: each change journals a thousand rows.
    std::string alarms;
    // The comma goes before every element but the first, which keeps the JSON array valid.
    for (int i = 0; i < 1000; ++i) {
        alarms += std::string(i ? "," : "") + "{\"name\":\"a" + std::to_string(i) +
                  "\",\"signal\":\"p\",\"high\":0.5,\"priority\":1,\"message\":\"flood of rows for the queue\"}";
    }
    writeFile(dir.file("flood.json"), "{\"rate\":100,\"parameters\":{\"p\":0},\"alarms\":[" + alarms + "]}");
    const std::string db = dir.file("flood.alarms.sqlite");  // the default beside the model file
    std::unique_ptr<HostProcess> host;
    int port = 0;
    // A queue of 1 MiB and no spill make the bound small enough to reach. The loop below can
    // produce 40 rounds of 1,000 rows, and 1 MiB shared among 40,000 rows is only about 26 bytes
    // each.
    vxdemo_test::startHost(host, port, {"--port", "0", "--model", dir.file("flood.json"), "--journal-queue-mib", "1",
                                           "--journal-spill-mib", "0"});
    auto holder = std::make_unique<OtherProgram>(db);
    Message failing;
    // Even rounds set p to 1 and odd rounds to 0, so each round is a real change, starting from
    // the model's 0. The wait of up to 1 second also gives the host time to see one value before
    // the next replaces it. The loop ends as soon as a row has been given up.
    for (int round = 0; round < 40 && !failing; ++round) {
        host->writeStdin(std::string("set p ") + (round % 2 ? "0" : "1") + "\n");
        failing = waitForJournal(port, "alarms", [](const Message& s) { return s->getValue<int>("notWritten") > 0; }, 1s);
    }
    ASSERT_TRUE(failing) << request(port, "GET", "/api/health").body;
    EXPECT_EQ(failing->getValue<std::string>("state"), "failing");
    EXPECT_NE(failing->getValue<std::string>("reason").find("the queue is full"), std::string::npos);
    Message health = parseObject(request(port, "GET", "/api/health").body);
    ASSERT_TRUE(health);
    EXPECT_EQ(health->getValue<std::string>("status"), "degraded") << "a journal that cannot record is a fault";
    Message states = parseObject(request(port, "GET", "/api/alarms").body);
    ASSERT_TRUE(states);
    EXPECT_EQ(states->getObject("journal")->getValue<std::string>("state"), "failing");
    EXPECT_GT(states->getObject("journal")->getValue<int>("notWritten"), 0);

    // Over the WebSocket and from a script: refused, with the reason, and nothing acknowledged.
    WsClient ws(port);
    // The greeting is taken first, so that the connection is known to be up before the
    // acknowledgement is sent.
    ASSERT_TRUE(ws.waitFor(vxdemo_test::ofType("hello"), kWait));
    ws.send(R"({"type":"alarm","action":"ack","names":[],"id":7})");
    Message refused = ws.waitFor(vxdemo_test::ofType("error"), kWait);
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->getValue<std::string>("message").find("the journal cannot record this: the queue is full"),
              std::string::npos)
        << refused->getValue<std::string>("message");
    Reply viaScript = request(port, "POST", "/api/script", R"({"call":"ack_alarm","args":["a1"]})");
    EXPECT_NE(viaScript.body.find("the journal cannot record this"), std::string::npos) << viaScript.body;
    // Read afresh, since the earlier answer was taken before the two refused acknowledgements and
    // could not show what they did.
    states = parseObject(request(port, "GET", "/api/alarms").body);
    for (const char* p : {"1"}) {
        const int unacknowledged = states->getObject("counts")->getObject(p)->getValue<int>("unacknowledged");
        EXPECT_GT(unacknowledged, 0);
    }

    holder->release();
    const Message ok = waitForJournal(port, "alarms", [](const Message& s) { return stateIs(s, "ok") && s->getValue<int>("waiting") == 0; });
    ASSERT_TRUE(ok) << request(port, "GET", "/api/health").body;
    // The count is not reset when writing resumes, so waiting for notWritten to return to 0 here
    // would time out.
    EXPECT_GT(ok->getValue<int>("notWritten"), 0) << "what was given up stays counted";
    // One change of p makes 1,000 rows, so more than 1,000 means that rows of more than one change
    // reached the file.
    EXPECT_GT(ok->getValue<int>("written"), 1000);
    // The same call that was refused above, so the only difference is that the journal can write
    // again.
    Reply now = request(port, "POST", "/api/script", R"({"call":"ack_alarm","args":["a1"]})");
    EXPECT_EQ(now.body.find("the journal cannot record this"), std::string::npos) << now.body;
    vxdemo_test::stopHost(host);
}

TEST(JournalHost, SeventyQuestionsOnAHeldJournalLeaveHealthAndTheModelAnswering) {
    TempDir dir("vx_journal_questions");
    writeFile(dir.file("model.json"), kAlarmModel);
    const std::string db = dir.file("audit.sqlite");
    std::unique_ptr<HostProcess> host;
    int port = 0;
    vxdemo_test::startHost(host, port, {"--port", "0", "--model", dir.file("model.json"), "--audit-db", db});
    // Held to the end of the test: nothing releases it before stopHost, so the host is also
    // stopped while its journal is locked.
    OtherProgram holder(db);
    // A row waits behind the lock, so that a question has something to wait for.
    ASSERT_EQ(request(port, "POST", "/api/script", R"({"call":"set","args":["p",1]})").status, 200);
    ASSERT_TRUE(waitForJournal(port, "audit", [](const Message& s) { return stateIs(s, "behind"); }));
    std::atomic<int> answered{0}, busy{0}, other{0};
    std::vector<std::thread> askers;
    for (int i = 0; i < 70; ++i) {
        askers.emplace_back([&] {
            // An exception that leaves a thread's function ends the whole test program, so a
            // failed request is counted instead.
            try {
                const int status = request(port, "GET", "/api/audit?limit=200").status;
                // The conditional picks one of the three counters and the increment applies to it.
                // Each asker therefore adds to exactly one, which is why the sums below must come
                // to 70.
                ++(status == 200 ? answered : status == 503 ? busy : other);
            } catch (const std::exception&) {
                ++other;
            }
        });
    }
    // Meanwhile the host's other answers come as ever (to another address:
    // the askers may fill their own address's share of the front door).
    for (int i = 0; i < 5; ++i) {
        // These checks must stay EXPECT: a fatal assertion would return from the test while the
        // askers are still joinable, and destroying such a thread terminates the program.
        EXPECT_EQ(statusFrom("127.0.0.2", port, "/api/health"), 200);
        EXPECT_EQ(statusFrom("127.0.0.2", port, "/api/model"), 200);
    }
    for (std::thread& t : askers) t.join();
    EXPECT_EQ(other.load(), 0);
    EXPECT_EQ(answered.load() + busy.load(), 70);
    EXPECT_GT(answered.load(), 0);
    vxdemo_test::stopHost(host);
}

TEST(JournalHost, AViewerRefusedAgainAndAgainWithBigMessagesGrowsTheJournalByAGlimpseEach) {
    TempDir dir("vx_journal_refusals");
    writeFile(dir.file("model.json"), kAlarmModel);
    // Each password is the user's name followed by a common ending, which the login helper puts
    // together again; change both places together.
    vxdemo_test::writeSecretFile(
        dir.file("users.json"),
        R"({"users":[{"name":"vera","passwordHash":")" + vxdemo::hashPassword("vera-pass-Kq7w2z") +
            R"(","roles":["viewer"]},{"name":"erik","passwordHash":")" + vxdemo::hashPassword("erik-pass-Kq7w2z") +
            R"(","roles":["engineer"]}]})");
    const std::string db = dir.file("audit.sqlite");
    std::unique_ptr<HostProcess> host;
    int port = 0;
    vxdemo_test::startHost(host, port, {"--port", "0", "--model", dir.file("model.json"), "--users", dir.file("users.json"),
                                        "--audit-db", db});
    auto login = [&](const std::string& name) {
        Reply r = request(port, "POST", "/api/login", R"({"user":")" + name + R"(","password":")" + name + R"(-pass-Kq7w2z"})");
        EXPECT_EQ(r.status, 200) << r.body;
        // Keeps the name and value and drops the attributes: "a=b; Path=/" becomes "a=b". With no
        // semicolon the whole text is kept.
        return r.setCookie.substr(0, r.setCookie.find(';'));
    };
    const std::string viewer = login("vera"), engineer = login("erik");
    auto fileBytes = [&] {
        long total = 0;
        // In write-ahead mode new rows sit in the -wal file until a checkpoint moves them, so the
        // main file alone could show no growth. A file that does not exist counts as 0 bytes.
        for (const char* suffix : {"", "-wal"}) {
            struct stat st {};
            if (::stat((db + suffix).c_str(), &st) == 0) total += static_cast<long>(st.st_size);
        }
        return total;
    };
    const long before = fileBytes();
    {
        WsClient ws(port, {{"Cookie", viewer}});
        ASSERT_TRUE(ws.waitFor(vxdemo_test::ofType("hello"), kWait));
        const std::string big(65000, 'x');
        for (int i = 0; i < 500; ++i) {
            // A configuration for a block: an engineer's edit, refused to a viewer.
            ws.send(R"({"type":"param","handle":1,"name":"Configuration","value":"{\"x\":\")" + big + R"(\"}"})");
        }
        // The last refusal has come back: all were handled.
        const auto until = std::chrono::steady_clock::now() + kWait;
        while (ws.received().size() < 500 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
    }
    // Rows still in the queue are in neither file, so the size is taken only once none is waiting.
    ASSERT_TRUE(waitForJournal(port, "audit", [](const Message& s) { return s->getValue<int>("waiting") == 0; }, kWait, engineer));
    const long grown = fileBytes() - before;
    // 500 × 65 kB would be 32 MB; a glimpse of each is a few hundred bytes.
    EXPECT_LT(grown, 2L << 20) << grown << " bytes";
    // The limit of 2 MiB leaves about 4,190 bytes for each of the 500 refusals. The page check
    // below is tighter: 200 KiB over 200 entries is 1 KiB each.
    Reply page = request(port, "GET", "/api/audit?limit=200", {}, engineer);
    ASSERT_EQ(page.status, 200) << page.body;
    EXPECT_LT(page.body.size(), 200u * 1024) << "a page of refusals stays small";
    EXPECT_NE(page.body.find("\"refused\""), std::string::npos) << page.body.substr(0, 2000);
    vxdemo_test::stopHost(host);
}

// One case for each journal. The name serves both as the test's suffix and as the journal's key in
// /api/health, so it must match what the host reports. In args the whole words MODEL and DB are
// replaced by paths in the scratch directory.
struct DamagedAtStart {
    const char* name;
    std::vector<std::string> args;  ///< DIR stands for the scratch directory
    const char* file;               ///< the damaged file, in DIR
};

// gtest uses this to print a case in its messages; without it the parameter would be shown as raw
// bytes.
std::ostream& operator<<(std::ostream& o, const DamagedAtStart& d) { return o << d.name; }

class JournalHostStart : public ::testing::TestWithParam<DamagedAtStart> {};

TEST_P(JournalHostStart, ADamagedJournalStopsTheStartNamingTheFile) {
    TempDir dir("vx_journal_damaged");
    writeFile(dir.file("model.json"), kAlarmModel);
    // An SQLite file opens with a fixed header, which a run of J does not match. The content
    // matters: SQLite takes an empty file for a new database, so that would not count as damage.
    writeFile(dir.file(GetParam().file), std::string(8192, 'J'));
    std::vector<std::string> args{"--port", "0"};
    for (const std::string& a : GetParam().args) {
        if (a == "MODEL") {
            args.push_back(dir.file("model.json"));
        } else if (a == "DB") {
            args.push_back(dir.file(GetParam().file));
        } else {
            args.push_back(a);
        }
    }
    // Built directly and not through startHost, because this host is expected to exit and never to
    // serve a port.
    HostProcess host(args);
    EXPECT_EQ(host.waitForExit(kWait), 1) << host.standardError();
    const std::string err = host.standardError();
    EXPECT_NE(err.find(dir.file(GetParam().file)), std::string::npos) << err;
    EXPECT_NE(err.find("damaged or not a journal"), std::string::npos) << err;
    EXPECT_EQ(host.standardOutput().find("Serving"), std::string::npos);
}

// The generator's names become part of the test names, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Journals, JournalHostStart,
                         ::testing::Values(DamagedAtStart{"audit", {"--audit-db", "DB"}, "audit.sqlite"},
                                           DamagedAtStart{"alarms", {"--model", "MODEL", "--alarm-db", "DB"}, "alarms.sqlite"}),
                         [](const ::testing::TestParamInfo<DamagedAtStart>& info) { return std::string(info.param.name); });

TEST_P(JournalHostStart, WithJournalRecoverADamagedJournalIsMovedAsideSaidOnceAndANewOneStarted) {
    TempDir dir("vx_journal_recover");
    writeFile(dir.file("model.json"), kAlarmModel);
    const std::string damaged(8192, 'J');
    const std::string db = dir.file(GetParam().file);
    writeFile(db, damaged);
    std::vector<std::string> args{"--port", "0", "--journal-recover"};
    for (const std::string& a : GetParam().args) args.push_back(a == "MODEL" ? dir.file("model.json") : a == "DB" ? db : a);
    std::unique_ptr<HostProcess> host;
    int port = 0;
    vxdemo_test::startHost(host, port, args);
    // The damaged bytes are kept aside, under the name the host gives.
    std::string aside;
    if (DIR* d = ::opendir(dir.path.c_str())) {
        // The moved file's name ends in a stamp that the test cannot know beforehand, so the
        // directory is searched by prefix; rfind with position 0 matches only at the start of the
        // name.
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name.rfind(GetParam().file + std::string(".corrupt-"), 0) == 0) aside = dir.file(name);
        }
        ::closedir(d);
    }
    ASSERT_FALSE(aside.empty());
    // Only the length of the stamp is checked: the damaged file's path plus 24 characters, 9 for
    // the marker and 15 for the time.
    EXPECT_EQ(aside.size(), db.size() + std::string(".corrupt-20270101T083000").size());
    EXPECT_EQ(vxdemo_test::readFile(aside), damaged);
    const Message health = healthOf(port, GetParam().name);
    ASSERT_TRUE(health);
    EXPECT_EQ(health->getValue<std::string>("state"), "ok");
    // The empty default turns a missing field into a failed check with a message instead of an
    // exception.
    const std::string recovered = health->optValue<std::string>("recovered", "");
    EXPECT_NE(recovered.find("moved aside to " + aside), std::string::npos) << recovered;
    // The new journal records.
    host->writeStdin("set p 1\n");
    // Only the alarms case loads the model with p, so only there does the change raise an alarm
    // and give the journal a row to write.
    if (std::string(GetParam().name) == "alarms") {
        EXPECT_TRUE(waitForJournal(port, "alarms", [](const Message& s) { return s->getValue<int>("written") > 0; }));
    }
    // The host is stopped before its error output is read, so the count covers the whole run,
    // including anything said at shutdown.
    vxdemo_test::stopHost(host);
    const std::string err = host->standardError();
    int said = 0;
    for (std::size_t at = err.find("moved aside"); at != std::string::npos; at = err.find("moved aside", at + 1)) ++said;
    EXPECT_EQ(said, 1) << err;
    EXPECT_NE(err.find(db), std::string::npos) << err;
}

TEST(JournalHost, ABrowserSaveIsJournaledWithWhatTheDiskDid) {
    TempDir dir("vx_journal_save");
    writeFile(dir.file("model.json"), kAlarmModel);
    const std::string saveDir = dir.path + "/saves";
    ASSERT_EQ(std::system(("mkdir -p '" + saveDir + "'").c_str()), 0);
    std::unique_ptr<HostProcess> host;
    int port = 0;
    vxdemo_test::startHost(host, port, {"--port", "0", "--model", dir.file("model.json"), "--audit-db",
                                        dir.file("audit.sqlite"), "--save-to", saveDir + "/saved.json"});
    WsClient ws(port);
    ASSERT_TRUE(ws.waitFor(vxdemo_test::ofType("hello"), kWait));
    // The directory goes away: the save fails on the disk, after the request was taken.
    ASSERT_EQ(std::system(("rm -rf '" + saveDir + "'").c_str()), 0);
    ws.send(R"({"type":"save","id":1})");
    Message failed = ws.waitFor(vxdemo_test::ofType("error"), kWait);
    ASSERT_TRUE(failed);
    EXPECT_NE(failed->getValue<std::string>("message").find("save failed"), std::string::npos);
    // With the directory back, the second save can succeed, which gives the trail one row of each
    // outcome to compare.
    ASSERT_EQ(std::system(("mkdir -p '" + saveDir + "'").c_str()), 0);
    ws.send(R"({"type":"save","id":2})");
    ASSERT_TRUE(ws.waitFor(vxdemo_test::ofType("saved"), kWait));

    Message trail = parseObject(request(port, "GET", "/api/audit?limit=10").body);
    ASSERT_TRUE(trail);
    std::vector<std::string> saves;
    Poco::JSON::Array::Ptr entries = trail->getArray("entries");
    for (std::size_t i = 0; i < entries->size(); ++i) {
        Message e = entries->getObject(static_cast<unsigned>(i));
        if (e->getValue<std::string>("action") != "save") continue;
        saves.push_back(e->getValue<std::string>("outcome"));
        // A failed save must also say why, so its detail may not be empty.
        if (saves.back() == "failed") {
            EXPECT_FALSE(e->getValue<std::string>("detail").empty());
        }
    }
    // The second save comes first in the list, so the outcomes read done, then failed, the reverse
    // of the order in which they were sent.
    EXPECT_EQ(saves, (std::vector<std::string>{"done", "failed"})) << "newest first";
    vxdemo_test::stopHost(host);
    std::system(("rm -rf '" + saveDir + "'").c_str());
}

}  // namespace
