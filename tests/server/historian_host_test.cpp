// The history database through the real vx_hmi_server: what was kept
// survives a reload, an import and a restart; a kill -9 in the middle of
// writing leaves a database that opens, passes its integrity check and
// holds every sample committed before; a corrupt file at start leaves the
// host serving live values and saying so in /api/health; a PostgreSQL
// database is written under the server's name, and its stop is said.
#include "historian_backends.hpp"
#include "test_support.hpp"

#include "EmbeddedFiles.hpp"
#include "HistorianSqlite.hpp"
#include "JsonText.hpp"
#include "ValueQuality.hpp"

#include <gtest/gtest.h>

#include <Poco/JSON/Array.h>

#include <fstream>
#include <sys/stat.h>
#include <thread>

using namespace std::chrono_literals;
using vxdemo::SqliteConnection;
using vxdemo::SqliteStatement;
using vxdemo_test::kWait;
using vxdemo_test::Message;
using vxdemo_test::parseObject;

namespace {

class HistorianHostTest : public vxdemo_test::HostTest {
protected:
    void startWithDatabase(std::vector<std::string> extra = {}) {
        extra.insert(extra.begin(), {"--history-db", db});
        start(extra);
    }

    Message get(const std::string& path) {
        vxdemo_test::HttpReply r = vxdemo_test::httpGet(port, path);
        EXPECT_EQ(r.status, 200) << path << ": " << r.body;
        return parseObject(r.body);
    }

    Message waitFor(const std::string& path, const std::function<bool(const Message&)>& done) {
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        Message m;
        while (std::chrono::steady_clock::now() < deadline) {
            m = get(path);
            if (m && done(m)) return m;
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << "never came: " << path << " " << (m ? vxdemo::toJson(m) : std::string());
        return m;
    }

    static std::int64_t keptFrom(const Message& a) { return a->getObject("kept")->get("from").convert<std::int64_t>(); }
    static std::int64_t keptTo(const Message& a) { return a->getObject("kept")->get("to").convert<std::int64_t>(); }
    static std::size_t entries(const Message& a) {
        return a->getArray("series")->getObject(0)->getArray("times")->size();
    }
    static bool writing(const Message& health) {
        return health->getObject("history")->getValue<std::string>("state") == "writing";
    }

    /// Samples committed to the database and the newest time among them.
    std::pair<std::int64_t, std::int64_t> committed() const {
        SqliteConnection c(db, true);
        // The raw rows and the tails (each series' newest few).
        SqliteStatement s(c, "SELECT (SELECT coalesce(sum(n), 0) FROM raw) + (SELECT coalesce(sum(n), 0) FROM raw_tail), "
                             "max((SELECT coalesce(max(t1), 0) FROM raw), (SELECT coalesce(max(t1), 0) FROM raw_tail))");
        EXPECT_TRUE(s.step());
        return {s.integer(0), s.integer(1)};
    }

    vxdemo_test::TempDir dir;
    const std::string db = dir.file("history.sqlite");
};

}  // namespace

TEST_F(HistorianHostTest, WhatWasKeptSurvivesAReloadAnImportAndARestart) {
    startWithDatabase();
    Message a = waitFor("/api/history?names=speed", [](const Message& m) { return keptTo(m) - keptFrom(m) >= 1500; });
    ASSERT_TRUE(a);
    const std::int64_t first = keptFrom(a);
    Message health = waitFor("/api/health", writing);
    EXPECT_EQ(health->getValue<std::string>("status"), "ok");
    EXPECT_EQ(health->getObject("history")->getValue<std::string>("database"), db);
    // What the first second held, before anything else happens.
    const std::string firstSecond =
        "/api/history?names=speed&from=" + std::to_string(first) + "&to=" + std::to_string(first + 1000);
    waitFor("/api/health", [&](const Message&) { return committed().second > first + 1000; });

    auto reply = vxdemo_test::postScript(port, R"({"call":"reload"})");
    ASSERT_EQ(reply.first, 200) << reply.second;
    a = get(firstSecond);
    EXPECT_EQ(keptFrom(a), first) << "a reload keeps the past of the series that still exist";
    EXPECT_GE(entries(a), 10u);

    auto imported = vxdemo_test::postJson(port, "/api/model-file", vxdemo::embeddedDemoModelText());
    ASSERT_EQ(imported.first, 200) << imported.second;
    a = get(firstSecond);
    EXPECT_EQ(keptFrom(a), first) << "so does an import";
    EXPECT_GE(entries(a), 10u);

    vxdemo_test::stopHost(host);
    host.reset();
    startWithDatabase();
    a = get(firstSecond);
    EXPECT_EQ(keptFrom(a), first) << "and a restart";
    EXPECT_GE(entries(a), 10u);
    // The speed's lag started from 0 at the first installation: still there.
    Poco::JSON::Object::Ptr s = a->getArray("series")->getObject(0);
    Poco::JSON::Array::Ptr low = s->getArray(s->getValue<bool>("reduced") ? "min" : "values");
    EXPECT_EQ(low->get(0).convert<double>(), 0);
}

TEST_F(HistorianHostTest, AKillInTheMiddleOfWritingLosesAtMostTheRoundNotYetCommitted) {
    startWithDatabase({"--rate", "100"});
    waitFor("/api/health", writing);
    // Let it write for a while, then read what is committed and kill it at once.
    std::this_thread::sleep_for(2s);
    const auto before = committed();
    const std::int64_t killedAt = vxdemo::wallClockMs();
    host->signal(SIGKILL);
    host->waitForExit(kWait);
    host.reset();

    SqliteConnection c(db, false);  // opening it replays the WAL
    SqliteStatement check(c, "PRAGMA integrity_check");
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.text(0), "ok");
    c.exec("SELECT 1");
    const auto after = committed();
    EXPECT_GE(after.first, before.first) << "every sample committed before the kill is there";
    EXPECT_GE(after.second, before.second);
    // The writer commits every 500 ms: what was lost is the round under way.
    const std::int64_t lost = killedAt - after.second;
    std::printf("samples committed %lld, the newest %lld ms before the kill\n", static_cast<long long>(after.first),
                static_cast<long long>(lost));
    EXPECT_LE(lost, 1000) << "more than a second lost";
}

TEST_F(HistorianHostTest, ACorruptDatabaseAtStartLeavesLiveValuesAndTheMemoryHistoryAndIsReported) {
    {
        std::ofstream junk(db, std::ios::binary);
        for (int i = 0; i < 4096; ++i) junk << "garbage! ";
    }
    startWithDatabase();
    Message health = waitFor("/api/health", [](const Message& h) {
        return h->getObject("history")->getValue<std::string>("state") == "corrupt";
    });
    ASSERT_TRUE(health);
    EXPECT_EQ(health->getValue<std::string>("status"), "degraded");
    EXPECT_FALSE(health->getObject("history")->getValue<bool>("writing"));
    EXPECT_NE(health->getObject("history")->getValue<std::string>("problem").find("not a database"), std::string::npos);
    // The model runs and its history is answered from memory.
    Message a = waitFor("/api/history?names=speed", [](const Message& m) { return keptTo(m) - keptFrom(m) >= 500; });
    ASSERT_TRUE(a);
    EXPECT_GE(entries(a), 10u);
    vxdemo_test::WsClient client(port);
    EXPECT_TRUE(client.waitFor(vxdemo_test::ofType("hello"), kWait));
    // The file is left as it was.
    EXPECT_EQ(vxdemo_test::readFile(db).substr(0, 9), "garbage! ");
}

TEST_F(HistorianHostTest, APostgresDatabaseIsWrittenUnderTheServersNameAndItsStopIsSaidInHealth) {
    vxdemo_test::PostgresTestServer server;
    ASSERT_NE(server.uri(), "") << server.problem();
    const std::string password = dir.file("pg-password");
    {
        std::ofstream(password) << "not-shown-pw\n";
    }
    ::chmod(password.c_str(), 0600);
    start({"--history-db", server.uri(), "--server-name", "line-1", "--history-db-password-file", password});
    Message health = waitFor("/api/health", writing);
    ASSERT_TRUE(health);
    EXPECT_EQ(health->getObject("history")->getValue<std::string>("database"), server.uri());
    // The demo's series under this server's name, and samples coming in.
    ASSERT_TRUE(waitFor("/api/health", [&](const Message&) {
        const auto n = vxdemo_test::postgresValue(server.uri(), "SELECT sum(r.n) FROM (SELECT * FROM raw UNION ALL "
                                                                "SELECT * FROM raw_tail) AS r JOIN series ON series.id = "
                                                                "r.series WHERE series.server = 'line-1'");
        return n && std::stoll(*n) > 100;
    }));
    EXPECT_EQ(vxdemo_test::postgresValue(server.uri(), "SELECT count(*) FROM series WHERE server <> 'line-1'"), "0");
    // The database goes away: the host serves on and says so.
    ASSERT_TRUE(server.stop());
    health = waitFor("/api/health", [](const Message& m) { return !writing(m); });
    ASSERT_TRUE(health);
    const auto history = health->getObject("history");
    EXPECT_EQ(history->getValue<std::string>("state"), "retrying");
    EXPECT_EQ(vxdemo::toJson(health).find("not-shown-pw"), std::string::npos);
    EXPECT_EQ(vxdemo_test::httpGet(port, "/api/history?names=speed").status, 200);
    // Back: written again.
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(waitFor("/api/health", writing));
}
