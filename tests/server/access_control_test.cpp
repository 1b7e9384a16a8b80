// The parts of access control on their own: who may do what, the users
// file, sessions, the login throttle and the journal database.
#include "AuditJournal.hpp"
#include "Authorizer.hpp"
#include "AccessControl.hpp"
#include "JournalDatabase.hpp"
#include "LoginThrottle.hpp"
#include "Sessions.hpp"
#include "Users.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <unistd.h>

using namespace vxdemo;
using namespace std::chrono_literals;

namespace {

/// A clock the test moves by hand.
struct FakeClock {
    std::chrono::steady_clock::time_point t = std::chrono::steady_clock::time_point() + 1000h;
    std::function<std::chrono::steady_clock::time_point()> fn() {
        return [this] { return t; };
    }
};

std::string scratchPath(const std::string& name) {
    return "/tmp/vx_access_" + std::to_string(::getpid()) + "_" + name;
}

void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

}  // namespace

// ---- who may do what ---------------------------------------------------------

TEST(Authorizer, EachRoleMayDoExactlyItsActions) {
    using A = Action;
    // Columns: none, viewer, operator, engineer.
    const struct {
        Action action;
        bool allowed[4];
    } matrix[] = {
        {A::Read, {false, true, true, true}},       {A::Watch, {false, true, true, true}},
        {A::Operate, {false, false, true, true}},   {A::Edit, {false, false, false, true}},
        {A::Build, {false, false, false, true}},
        {A::Save, {false, false, false, true}},     {A::RunScript, {false, false, false, true}},
        {A::ReadAudit, {false, false, false, true}},
        {A::Acknowledge, {false, false, true, true}}, {A::ManageAlarms, {false, false, false, true}},
    };
    const Role roles[] = {Role::None, Role::Viewer, Role::Operator, Role::Engineer};
    for (const auto& row : matrix) {
        for (int r = 0; r < 4; ++r) {
            EXPECT_EQ(isAllowed(row.action, roles[r]), row.allowed[r])
                << actionName(row.action) << " by " << roleName(roles[r]);
        }
    }
}

TEST(Authorizer, EachBrowserMessageKindMapsToItsAction) {
    const struct {
        std::string text;
        Action action;
        bool background;
    } cases[] = {
        {R"({"type":"tuning","handle":1,"event":"ValueChanged","value":"5"})", Action::Operate, false},
        {R"({"type":"tuning","handle":1,"event":"ValueChanging","value":"5"})", Action::Operate, false},
        {R"({"type":"param","handle":1,"name":"SelectedStateIndex","value":"2"})", Action::Operate, false},
        {R"({"type":"param","handle":1,"name":"cachedValues","value":"{}"})", Action::Operate, true},
        {R"({"type":"param","handle":1,"name":"Configuration","value":"{}"})", Action::Edit, false},
        {R"({"type":"param","handle":1,"name":"gaugeMax","value":"200"})", Action::Edit, false},
        {R"({"type":"save"})", Action::Save, false},
        {R"({"type":"alarm","action":"ack","names":["a"]})", Action::Acknowledge, false},
        {R"({"type":"alarm","action":"ack"})", Action::Acknowledge, false},
        {R"({"type":"alarm","action":"shelve","names":["a"],"seconds":60})", Action::ManageAlarms, false},
        {R"({"type":"alarm","action":"unshelve","names":["a"]})", Action::ManageAlarms, false},
        {R"({"type":"alarm","action":"outOfService","names":["a"]})", Action::ManageAlarms, false},
        {R"({"type":"alarm","action":"inService","names":["a"]})", Action::ManageAlarms, false},
        {R"({"type":"alarmDefinitions","alarms":[]})", Action::ManageAlarms, false},
        {R"({"type":"edit","command":"set_layout","args":["a",{"x":0,"y":0,"w":1,"h":1}]})", Action::Build, false},
        {R"({"type":"edit","command":"add_page","args":["Two"]})", Action::Build, false},
    };
    for (const auto& c : cases) {
        wire::Decoded d = wire::decodeClientMessage(c.text);
        ASSERT_TRUE(d.message) << c.text << ": " << d.error;
        EXPECT_EQ(actionOf(*d.message), c.action) << c.text;
        EXPECT_EQ(isBackgroundParam(*d.message), c.background) << c.text;
    }
}

TEST(Authorizer, RoleNamesRoundTripAndUnknownNamesAreNoRole) {
    for (Role r : {Role::Viewer, Role::Operator, Role::Engineer}) EXPECT_EQ(roleFromName(roleName(r)), r);
    for (const char* bad : {"", "Viewer", "admin", "none", "engineer "}) EXPECT_EQ(roleFromName(bad), Role::None) << bad;
    EXPECT_NE(refusalText(Action::Edit).find("engineer"), std::string::npos);
}

TEST(BindRefusal, BeyondLoopbackNeedsBothUsersAndTls) {
    const struct {
        const char* address;
        bool users, tls;
        const char* missing;  // null: allowed
    } cases[] = {
        {"127.0.0.1", false, false, nullptr}, {"127.1.2.3", false, false, nullptr},
        {"::1", false, false, nullptr},       {"[::1]", false, false, nullptr},
        {"localhost", false, false, nullptr}, {"0.0.0.0", true, true, nullptr},
        {"0.0.0.0", false, false, "--users FILE and --tls-cert"},
        {"0.0.0.0", true, false, "--tls-cert FILE --tls-key FILE"},
        {"::", false, true, "--users FILE"},
        {"192.0.2.7", true, false, "--tls-cert"},
    };
    for (const auto& c : cases) {
        const std::string why = bindRefusal(c.address, c.users, c.tls);
        if (!c.missing) {
            EXPECT_EQ(why, "") << c.address;
        } else {
            EXPECT_NE(why.find(c.missing), std::string::npos) << c.address << ": " << why;
            EXPECT_NE(why.find(c.address), std::string::npos) << why;
        }
    }
}

// ---- the users file -------------------------------------------------------------

class UsersFileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { hash = new std::string(hashPassword("correct horse")); }
    static void TearDownTestSuite() { delete hash; }
    static std::string* hash;
};
std::string* UsersFileTest::hash = nullptr;

TEST_F(UsersFileTest, HashesAreArgon2idAndVerifyOnlyTheirPassword) {
    EXPECT_EQ(hash->rfind("$argon2id$", 0), 0u) << *hash;
    EXPECT_NE(*hash, hashPassword("correct horse")) << "no salt";
    const std::string path = scratchPath("users.json");
    writeText(path, R"({"users":[{"name":"ada","passwordHash":")" + *hash +
                        R"(","roles":["viewer","operator"]}]})");
    UserDirectory users;
    users.load(path);
    EXPECT_EQ(users.verify("ada", "correct horse"), Role::Operator) << "the highest role counts";
    EXPECT_EQ(users.verify("ada", "correct horsE"), Role::None);
    EXPECT_EQ(users.verify("ada", ""), Role::None);
    EXPECT_EQ(users.verify("bob", "correct horse"), Role::None);
    ::unlink(path.c_str());
}

TEST_F(UsersFileTest, AFileThatCannotBeUsedIsRefusedWithThePlaceNamed) {
    const std::string h = *hash;
    const struct {
        std::string text;
        const char* place;
    } cases[] = {
        {"{\"users\": [\n  {\"name\": \"ada\",\n   oops}]}", "line 3, column 4"},
        {"[]", "top level"},
        {"{\"people\": []}", "users"},
        {R"({"users":[{"name":"ada","passwordHash":")" + h + R"(","roles":["viewer"]}, 5]})", "users[1]"},
        {R"({"users":[{"passwordHash":")" + h + R"(","roles":["viewer"]}]})", "users[0].name"},
        {R"({"users":[{"name":"ada","passwordHash":"hunter2","roles":["viewer"]}]})", "users[0].passwordHash"},
        {R"({"users":[{"name":"ada","passwordHash":"$argon2i$v=19$m=4096,t=3,p=1$c2FsdA$aGFzaA","roles":["viewer"]}]})",
         "users[0].passwordHash"},
        {R"({"users":[{"name":"ada","passwordHash":")" + h + R"(","roles":["admin"]}]})", "users[0].roles[0]"},
        {R"({"users":[{"name":"ada","passwordHash":")" + h + R"(","roles":[]}]})", "users[0].roles"},
        {R"({"users":[{"name":"ada","passwordHash":")" + h + R"(","roles":["viewer"],"password":"x"}]})",
         "users[0].password"},
        {R"({"users":[{"name":"ada","passwordHash":")" + h + R"(","roles":["viewer"]},{"name":"ada","passwordHash":")" +
             h + R"(","roles":["viewer"]}]})",
         "users[1].name"},
    };
    for (const auto& c : cases) {
        try {
            parseUsersFile(c.text, "users.json");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const UsersFileError& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.rfind("users.json: ", 0), 0u) << what;
            EXPECT_NE(what.find(c.place), std::string::npos) << "expected " << c.place << " in: " << what;
            // A refusal never repeats a hash.
            EXPECT_EQ(what.find("$argon2id$"), std::string::npos) << what;
        }
    }
}

TEST_F(UsersFileTest, AReloadThatFailsKeepsTheUsersAndOneThatWorksReplacesThem) {
    const std::string path = scratchPath("reload.json");
    auto file = [&](const std::string& name, const char* role) {
        return R"({"users":[{"name":")" + name + R"(","passwordHash":")" + *hash + R"(","roles":[")" + role + R"("]}]})";
    };
    writeText(path, file("ada", "viewer"));
    UserDirectory users;
    users.load(path);
    writeText(path, "{\"users\": [");
    EXPECT_THROW(users.reload(), UsersFileError);
    EXPECT_EQ(users.roleOf("ada"), Role::Viewer);
    writeText(path, file("bob", "engineer"));
    users.reload();
    EXPECT_EQ(users.roleOf("ada"), Role::None);
    EXPECT_EQ(users.verify("bob", "correct horse"), Role::Engineer);
    ::unlink(path.c_str());
}

// ---- sessions ---------------------------------------------------------------------

TEST(Sessions, IdsAreLongRandomAndFoundOnlyWhole) {
    SessionStore store({});
    std::set<std::string> ids;
    for (int i = 0; i < 50; ++i) ids.insert(store.create("ada", Role::Viewer, "127.0.0.1"));
    EXPECT_EQ(ids.size(), 50u);
    const std::string id = *ids.begin();
    EXPECT_EQ(id.size(), 64u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_TRUE(store.use(id));
    EXPECT_FALSE(store.use(id.substr(0, 63)));
    std::string other = id;
    other[10] = other[10] == 'a' ? 'b' : 'a';
    EXPECT_FALSE(store.use(other));
    EXPECT_FALSE(store.use(""));
}

TEST(Sessions, EndAfterIdleTimeOrMaximumAgeOrLogout) {
    FakeClock clock;
    SessionStore::Limits limits;
    limits.idle = 10min;
    limits.maxAge = 1h;
    SessionStore store(limits, clock.fn());
    // Used every 9 minutes: the idle timer never runs out, the maximum age does.
    const std::string busy = store.create("ada", Role::Operator, "a");
    for (int i = 0; i < 6; ++i) {
        clock.t += 9min;
        ASSERT_TRUE(store.use(busy)) << "after " << (i + 1) * 9 << " min";
    }
    clock.t += 7min;  // 61 min after login
    EXPECT_FALSE(store.use(busy));
    // Left alone: ends after the idle time.
    const std::string idle = store.create("bob", Role::Viewer, "a");
    clock.t += 9min + 59s;
    EXPECT_TRUE(store.use(idle));
    clock.t += 10min;
    EXPECT_FALSE(store.use(idle));
    // Logout ends at once.
    const std::string gone = store.create("cy", Role::Viewer, "a");
    EXPECT_TRUE(store.end(gone));
    EXPECT_FALSE(store.use(gone));
    EXPECT_FALSE(store.end(gone));
}

TEST(Sessions, ANewUsersFileChangesRolesAndEndsRemovedUsers) {
    SessionStore store({});
    const std::string ada = store.create("ada", Role::Engineer, "a");
    const std::string bob = store.create("bob", Role::Operator, "a");
    store.refreshRoles([](const std::string& name) { return name == "ada" ? Role::Viewer : Role::None; });
    ASSERT_TRUE(store.use(ada));
    EXPECT_EQ(store.use(ada)->role, Role::Viewer);
    EXPECT_FALSE(store.use(bob));
}

TEST(Sessions, CookiesAreHttpOnlyStrictAndSecureUnderTls) {
    SessionStore::Limits limits;
    limits.maxAge = 2h;
    const std::string id(64, 'a');
    const std::string plain = sessionCookie(id, limits, false);
    const std::string tls = sessionCookie(id, limits, true);
    for (const std::string& c : {plain, tls}) {
        EXPECT_EQ(c.rfind("vx_session=" + id + ";", 0), 0u) << c;
        for (const char* attr : {"; HttpOnly", "; SameSite=Strict", "; Path=/", "; Max-Age=7200"}) {
            EXPECT_NE(c.find(attr), std::string::npos) << attr << " in " << c;
        }
    }
    EXPECT_EQ(plain.find("Secure"), std::string::npos);
    EXPECT_NE(tls.find("; Secure"), std::string::npos);
    EXPECT_NE(clearedSessionCookie(true).find("Max-Age=0"), std::string::npos);
    EXPECT_EQ(sessionIdFromCookieHeader("a=1; vx_session=" + id + "; b=2"), id);
    EXPECT_EQ(sessionIdFromCookieHeader("vx_session=" + id), id);
    EXPECT_EQ(sessionIdFromCookieHeader("xvx_session=" + id), "");
    EXPECT_EQ(sessionIdFromCookieHeader("a=1"), "");
}

// ---- the login throttle -------------------------------------------------------------

TEST(LoginThrottle, FailuresSlowDownThenLockOutUntilTheLockRunsOut) {
    FakeClock clock;
    LoginThrottle t({}, clock.fn());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(t.waitBeforeAttempt("ada", "a1").count(), 0) << "free failure " << i;
        t.recordFailure("ada", "a1");
    }
    // Failures 4 to 9 each double the wait: 1, 2, 4, 8, 16, 32 s.
    int expected = 1;
    for (int failure = 4; failure <= 9; ++failure, expected *= 2) {
        EXPECT_EQ(t.waitBeforeAttempt("ada", "a1").count(), 0);
        t.recordFailure("ada", "a1");
        auto wait = t.waitBeforeAttempt("ada", "a1");
        EXPECT_GE(wait.count(), expected) << "after failure " << failure;
        EXPECT_LE(wait.count(), expected + 1) << "after failure " << failure;
        // The same name from another address waits too.
        EXPECT_GT(t.waitBeforeAttempt("ada", "a2").count(), 0);
        clock.t += std::chrono::seconds(expected);
    }
    t.recordFailure("ada", "a1");  // the 10th: locked out
    EXPECT_GE(t.waitBeforeAttempt("ada", "a1"), 15min - 1s);
    clock.t += 14min;
    EXPECT_GT(t.waitBeforeAttempt("ada", "a9").count(), 0);
    clock.t += 61s;
    EXPECT_EQ(t.waitBeforeAttempt("ada", "a9").count(), 0);
    EXPECT_EQ(t.waitBeforeAttempt("bob", "b1").count(), 0) << "other names are not slowed";
}

TEST(LoginThrottle, OneAddressGuessingManyNamesIsLockedOut) {
    FakeClock clock;
    LoginThrottle t({}, clock.fn());
    for (int i = 0; i < 30; ++i) {
        clock.t += 2min;  // slow enough for each name's own count
        ASSERT_EQ(t.waitBeforeAttempt("user" + std::to_string(i), "evil").count(), 0) << i;
        t.recordFailure("user" + std::to_string(i), "evil");
    }
    EXPECT_GE(t.waitBeforeAttempt("newname", "evil"), 15min - 1s);
    EXPECT_EQ(t.waitBeforeAttempt("newname", "good").count(), 0);
}

TEST(LoginThrottle, ASuccessClearsTheCount) {
    FakeClock clock;
    LoginThrottle t({}, clock.fn());
    for (int i = 0; i < 4; ++i) t.recordFailure("ada", "a");
    EXPECT_GT(t.waitBeforeAttempt("ada", "a").count(), 0);
    t.recordSuccess("ada", "a");
    EXPECT_EQ(t.waitBeforeAttempt("ada", "a").count(), 0);
    for (int i = 0; i < 3; ++i) t.recordFailure("ada", "a");
    EXPECT_EQ(t.waitBeforeAttempt("ada", "a").count(), 0) << "the count started again";
}

// ---- the journal ---------------------------------------------------------------------

TEST(AuditJournal, RecordsAreFoundByTimeUserAndBlockAndSurviveReopening) {
    const std::string path = scratchPath("audit.sqlite");
    ::unlink(path.c_str());
    const std::int64_t t0 = AuditJournal::nowMs();
    {
        AuditJournal j(path, 24h);
        auto entry = [&](std::int64_t dt, const char* user, const char* block, const char* value) {
            AuditEntry e;
            e.timeMs = t0 + dt;
            e.user = user;
            e.role = "operator";
            e.address = "127.0.0.1";
            e.action = "tuning";
            e.block = block;
            e.oldValue = "1";
            e.newValue = value;
            j.record(e);
        };
        entry(0, "ada", "knob", "10");
        entry(1000, "bob", "knob", "20");
        entry(2000, "ada", "slider", "30");
        entry(3000, "ada", "knob", "40");
    }
    AuditJournal j(path, 24h);
    auto values = [&](AuditQuery q) {
        std::string out;
        for (const AuditEntry& e : j.find(q)) out += (out.empty() ? "" : ",") + e.newValue;
        return out;
    };
    EXPECT_EQ(values({}), "40,30,20,10") << "newest first";
    AuditQuery q;
    q.user = "ada";
    EXPECT_EQ(values(q), "40,30,10");
    q.block = "knob";
    EXPECT_EQ(values(q), "40,10");
    AuditQuery window;
    window.fromMs = t0 + 500;
    window.toMs = t0 + 2500;
    EXPECT_EQ(values(window), "30,20");
    AuditQuery few;
    few.limit = 1;
    EXPECT_EQ(values(few), "40");
    const AuditEntry e = j.find({}).back();
    EXPECT_EQ(e.user, "ada");
    EXPECT_EQ(e.role, "operator");
    EXPECT_EQ(e.address, "127.0.0.1");
    EXPECT_EQ(e.oldValue, "1");
    for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
}

TEST(AuditJournal, RowsPastTheRetentionAreDeletedAtStart) {
    const std::string path = scratchPath("retention.sqlite");
    ::unlink(path.c_str());
    const std::int64_t now = AuditJournal::nowMs();
    {
        AuditJournal j(path, 24h);
        AuditEntry old;
        old.timeMs = now - 25 * 3600 * 1000LL;
        old.newValue = "old";
        j.record(old);
        AuditEntry fresh;
        fresh.timeMs = now - 23 * 3600 * 1000LL;
        fresh.newValue = "fresh";
        j.record(fresh);
    }
    AuditJournal j(path, 24h);
    auto all = j.find({});
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].newValue, "fresh");
    for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
}

TEST(JournalDatabase, AnotherFeatureKeepsItsOwnTableInTheSameFile) {
    const std::string path = scratchPath("shared.sqlite");
    ::unlink(path.c_str());
    {
        AuditJournal audit(path, 24h);
        JournalDatabase& db = audit.database();
        db.declareTable("alarms", "time INTEGER NOT NULL, name TEXT NOT NULL, state TEXT", {"time"});
        for (int i = 0; i < 500; ++i) {
            ASSERT_TRUE(db.append("alarms", {{"time", std::int64_t(i)}, {"name", std::string("hot")},
                                             {"state", i % 2 ? JournalValue(std::string("on")) : JournalValue()}}));
        }
        AuditEntry e;
        e.newValue = "x";
        audit.record(e);
        db.flush();
        auto rows = db.query("SELECT COUNT(*), SUM(state IS NULL) FROM alarms WHERE name = ?", {std::string("hot")});
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(std::get<std::int64_t>(rows[0][0]), 500);
        EXPECT_EQ(std::get<std::int64_t>(rows[0][1]), 250);
        EXPECT_EQ(audit.find({}).size(), 1u);
        auto mode = db.query("PRAGMA journal_mode", {});
        EXPECT_EQ(std::get<std::string>(mode[0][0]), "wal");
    }
    for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
}

TEST(JournalDatabase, AFileThatCannotBeOpenedIsNamed) {
    try {
        JournalDatabase db("/nonexistent-dir/x/audit.sqlite");
        ADD_FAILURE() << "opened";
    } catch (const JournalError& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent-dir/x/audit.sqlite"), std::string::npos) << e.what();
    }
}
