// The historian on a real PostgreSQL server: two servers writing into one
// database and each reading the other's series, the database stopped while
// a server writes (said in the status, nothing committed lost, the rows
// written once it is back), and a password never shown in a message.
#include "historian_backends.hpp"
#include "test_support.hpp"

#include "Historian.hpp"
#include "OpenHistorianStore.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;
using vxdemo::ArchiveEntry;
using vxdemo::Historian;
using vxdemo::HistorianSettings;
using vxdemo::Quality;

namespace {

constexpr std::int64_t kT0 = 1699999980000;

HistorianSettings settingsFor(const std::string& uri, const std::string& server) {
    HistorianSettings s;
    s.path = uri;
    s.server = server;
    s.commitEveryMs = 20;
    s.retryEveryMs = 50;
    return s;
}

/// `count` samples of series 0 every 10 ms from `from`, value `value`, a turn each second.
void feed(Historian& h, std::int64_t from, int count, double value) {
    for (int i = 0; i < count; ++i) {
        h.append(0, from + i * 10, value, Quality::Good);
        if (i % 100 == 99) h.endTurn();
    }
    h.endTurn();
}

std::vector<ArchiveEntry> readAll(const Historian& h, const std::string& name, std::int64_t width = 1) {
    std::vector<ArchiveEntry> out;
    EXPECT_TRUE(h.read(name, kT0 - 1000, kT0 + 3600000, width, [&](const ArchiveEntry& e) { out.push_back(e); }));
    return out;
}

bool waitFor(const std::function<bool()>& ok) {
    const auto until = std::chrono::steady_clock::now() + vxdemo_test::kWait;
    while (!ok()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

}  // namespace

TEST(HistorianPostgres, TwoServersWriteIntoOneDatabaseAndEachReadsTheOthersSeries) {
    vxdemo_test::PostgresBackend db;
    ASSERT_EQ(db.problem(), "");
    Historian a(settingsFor(db.location(), "plant-a"));
    Historian b(settingsFor(db.location(), "plant-b"));
    // The same series name on both: each server's own.
    a.beginSeries({{"v", "signal", "bar"}});
    b.beginSeries({{"v", "signal", "bar"}, {"w", "signal", ""}});
    std::thread writeA([&] { feed(a, kT0, 3000, 1); });
    std::thread writeB([&] { feed(b, kT0, 3000, 2); });
    writeA.join();
    writeB.join();
    ASSERT_TRUE(a.flush(vxdemo_test::kWait));
    ASSERT_TRUE(b.flush(vxdemo_test::kWait));
    EXPECT_TRUE(a.status().writing) << a.status().problem;
    EXPECT_TRUE(b.status().writing) << b.status().problem;

    EXPECT_EQ(db.text("SELECT string_agg(server || '/' || name, ',' ORDER BY server, name) FROM series"),
              "plant-a/v,plant-b/v,plant-b/w");
    EXPECT_EQ(db.integer("SELECT (SELECT coalesce(sum(n), 0) FROM raw) + (SELECT coalesce(sum(n), 0) FROM raw_tail)"), 6000);
    // Each reads its own "v", and the other's as "server::v".
    for (const Historian* h : {&a, &b}) {
        const bool isA = h == &a;
        SCOPED_TRACE(isA ? "read on a" : "read on b");
        const std::vector<ArchiveEntry> own = readAll(*h, "v");
        const std::vector<ArchiveEntry> other = readAll(*h, isA ? "plant-b::v" : "plant-a::v");
        ASSERT_EQ(own.size(), 3000u);
        ASSERT_EQ(other.size(), 3000u);
        EXPECT_EQ(own.front().last, isA ? 1 : 2);
        EXPECT_EQ(other.back().last, isA ? 2 : 1);
        EXPECT_EQ(h->oldestMs(isA ? "plant-b::v" : "plant-a::v"), kT0);
        // A tier of the other server's, and names that are no one's.
        const std::vector<ArchiveEntry> seconds = readAll(*h, isA ? "plant-b::v" : "plant-a::v", 1000);
        ASSERT_EQ(seconds.size(), 30u);
        EXPECT_EQ(seconds[7].max, isA ? 2 : 1);
        EXPECT_TRUE(readAll(*h, "plant-c::v").empty());
        EXPECT_FALSE(h->oldestMs("plant-a::w").has_value());
    }
}

TEST(HistorianPostgres, ADatabaseStoppedWhileRunningIsSaidAndItsRowsAreWrittenWhenItReturns) {
    ASSERT_EQ(vxdemo_test::PostgresTestServer::missing(), "");
    vxdemo_test::PostgresTestServer server;
    ASSERT_NE(server.uri(), "") << server.problem();
    // A password in the location: trusted here, and never to be shown.
    Historian h(settingsFor(server.uriWithPassword("s3cr3t-pw"), "plant"));
    h.beginSeries({{"v", "signal", ""}});
    feed(h, kT0, 1000, 1);
    ASSERT_TRUE(h.flush(vxdemo_test::kWait));
    ASSERT_TRUE(h.status().writing) << h.status().problem;

    ASSERT_TRUE(server.stop());
    feed(h, kT0 + 10000, 1000, 2);
    ASSERT_TRUE(waitFor([&] { return !h.status().writing; })) << "the stop is never said";
    const vxdemo::ArchiveStatus down = h.status();
    EXPECT_EQ(down.state, "retrying");
    EXPECT_EQ(down.problem.find("s3cr3t-pw"), std::string::npos) << down.problem;
    EXPECT_NE(down.problem.find("postgres:***@127.0.0.1"), std::string::npos) << down.problem;
    EXPECT_GT(down.pending, 0u);
    // Reads fail while it is away (the caller falls back on memory).
    EXPECT_FALSE(h.read("v", kT0, kT0 + 60000, 1, [](const ArchiveEntry&) {}));
    // More while it is away, then it returns: every sample is there once.
    feed(h, kT0 + 20000, 1000, 3);
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(h.flush(vxdemo_test::kWait)) << h.status().problem;
    EXPECT_TRUE(h.status().writing) << h.status().problem;
    EXPECT_EQ(h.status().dropped, 0u);
    EXPECT_EQ(vxdemo_test::postgresValue(server.uri(), "SELECT (SELECT coalesce(sum(n), 0) FROM raw) + (SELECT coalesce(sum(n), 0) FROM raw_tail)"), "3000");
    std::vector<ArchiveEntry> all;
    ASSERT_TRUE(waitFor([&] {
        all.clear();
        return h.read("v", kT0, kT0 + 60000, 1, [&](const ArchiveEntry& e) { all.push_back(e); }) && !all.empty();
    }));
    ASSERT_EQ(all.size(), 3000u);
    EXPECT_EQ(all[999].last, 1);
    EXPECT_EQ(all[1000].last, 2);
    EXPECT_EQ(all[2999].last, 3);
}

TEST(HistorianPostgres, ALocationIsShownWithoutItsPassword) {
    const struct {
        const char* location;
        const char* shown;
    } cases[] = {
        {"postgresql://hist:pw@db.example:5432/plant", "postgresql://hist:***@db.example:5432/plant"},
        {"postgres://hist:p%40ss@db/plant?sslmode=require", "postgres://hist:***@db/plant?sslmode=require"},
        {"postgresql://hist@db/plant?password=pw&sslmode=require", "postgresql://hist@db/plant?password=***&sslmode=require"},
        {"postgresql://db/plant?sslmode=require&password=pw", "postgresql://db/plant?sslmode=require&password=***"},
        {"postgresql://hist@db/plant", "postgresql://hist@db/plant"},
        {"postgresql://[::1]:5432/plant", "postgresql://[::1]:5432/plant"},
        {"/var/lib/vx/h:pw@x.sqlite", "/var/lib/vx/h:pw@x.sqlite"},  // a file name is no URI
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vxdemo::historianLocation(c.location), c.shown) << c.location;
    }
    EXPECT_TRUE(vxdemo::isPostgresLocation("postgres://x"));
    EXPECT_FALSE(vxdemo::isPostgresLocation("h.sqlite"));
    EXPECT_FALSE(vxdemo::isPostgresLocation("./postgresql://h.sqlite"));
}
