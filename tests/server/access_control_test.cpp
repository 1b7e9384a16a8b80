// The parts of access control on their own: who may do what, the users
// file, sessions, the login throttle and the journal database.
#include "AuditJournal.hpp"
#include "Authorizer.hpp"
#include "AccessControl.hpp"
#include "JournalDatabase.hpp"
#include "LoginThrottle.hpp"
#include "MessageActions.hpp"
#include "Sessions.hpp"
#include "Users.hpp"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Parser.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <variant>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

using namespace vxdemo;
using namespace std::chrono_literals;

namespace {

/// A clock the test moves by hand.
struct FakeClock {
    // Starts 1000 h past the epoch and only moves forward in these tests, so a default-constructed
    // time point stays far in the past and is not mistaken for "now".
    std::chrono::steady_clock::time_point t = std::chrono::steady_clock::time_point() + 1000h;
    // The returned function holds `this`, not a copy of the time: moving `t` later is seen by
    // whoever was given the function. The clock must therefore outlive the store or throttle using
    // it, which is why tests declare it first.
    std::function<std::chrono::steady_clock::time_point()> fn() {
        return [this] { return t; };
    }
    /// A wall clock that moves with it (a restart moves both).
    std::function<std::chrono::system_clock::time_point()> wallFn() {
        // Both clocks derive from `t`, so they keep a fixed distance: at the start the wall clock
        // reads 20000 h + 1000 h = 21000 h past its epoch, and adding 9 min to `t` adds 9 min to
        // both. The cast is needed because the two clocks may count in different units.
        return [this] {
            return std::chrono::system_clock::time_point() + 20000h +
                   std::chrono::duration_cast<std::chrono::system_clock::duration>(t.time_since_epoch());
        };
    }
};

// The process id keeps test processes that run side by side from sharing a file. Within one
// process the name alone tells files apart, so each test picks its own and removes it at the end.
std::string scratchPath(const std::string& name) {
    return "/tmp/vx_access_" + std::to_string(::getpid()) + "_" + name;
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file. A load() or reload() on the next line therefore reads the whole new text; an existing file
// is truncated first.
void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

}  // namespace

// ---- who may do what ---------------------------------------------------------

TEST(Authorizer, EachRoleMayDoExactlyItsActions) {
    using A = Action;
    // Columns: none, viewer, operator, engineer.
    const struct {
        Action action;
        // Indexed by the position of the role in `roles` below, not by the value of the
        // enumerator. A new role needs a column here, an entry there and a larger loop bound.
        bool allowed[4];
    } matrix[] = {
        {A::Read, {false, true, true, true}},       {A::Watch, {false, true, true, true}},
        {A::Operate, {false, false, true, true}},   {A::Edit, {false, false, false, true}},
        {A::Build, {false, false, false, true}},
        {A::Save, {false, false, false, true}},     {A::RunScript, {false, false, false, true}},
        {A::ReadAudit, {false, false, false, true}},
        {A::Acknowledge, {false, false, true, true}}, {A::ManageAlarms, {false, false, false, true}},
        {A::Shelve, {false, false, true, true}},
    };
    // Must stay in the column order of the matrix, since both loops use one index for the role and
    // its expected answer.
    const Role roles[] = {Role::None, Role::Viewer, Role::Operator, Role::Engineer};
    for (const auto& row : matrix) {
        for (int r = 0; r < 4; ++r) {
            EXPECT_EQ(isAllowed(row.action, roles[r]), row.allowed[r])
                << actionName(row.action) << " by " << roleName(roles[r]);
        }
    }
    // A users file that keeps shelving from operators moves only shelving.
    RoleSettings engineersShelve;
    // Only this setting differs from the defaults, so a changed answer in the next loop can come
    // from nothing else.
    engineersShelve.operatorsMayShelve = false;
    for (const auto& row : matrix) {
        for (int r = 0; r < 4; ++r) {
            // For the Shelve row the expected columns become false, false, false, true; the other
            // rows are compared with the same matrix values as before, which catches a setting
            // that leaks into another action.
            const bool expected = row.action == A::Shelve ? roles[r] == Role::Engineer : row.allowed[r];
            EXPECT_EQ(isAllowed(row.action, roles[r], engineersShelve), expected)
                << actionName(row.action) << " by " << roleName(roles[r]) << " without operators' shelving";
        }
    }
    // The text names the lowest role that would be enough, so it has to follow the settings: the
    // same action asks for the operator by default and for the engineer once operators may not
    // shelve.
    EXPECT_EQ(refusalText(A::Shelve), "not allowed: this needs the operator role");
    EXPECT_EQ(refusalText(A::Shelve, engineersShelve), "not allowed: this needs the engineer role");
}

// Each text goes through the real decoder first, so the action is chosen from the decoded message
// as it is in the host. For a "param" the name decides: "SelectedStateIndex" is an operation,
// while "Configuration" and "gaugeMax" are edits.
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
        {R"({"type":"alarm","action":"shelve","names":["a"],"seconds":60})", Action::Shelve, false},
        {R"({"type":"alarm","action":"shelve","names":["a"],"seconds":60,"reason":"pump swap"})", Action::Shelve, false},
        {R"({"type":"alarm","action":"unshelve","names":["a"]})", Action::Shelve, false},
        {R"({"type":"alarm","action":"outOfService","names":["a"]})", Action::ManageAlarms, false},
        {R"({"type":"alarm","action":"inService","names":["a"]})", Action::ManageAlarms, false},
        {R"({"type":"alarmDefinitions","alarms":[]})", Action::ManageAlarms, false},
        {R"({"type":"edit","command":"set_layout","args":["a",{"x":0,"y":0,"w":1,"h":1}]})", Action::Build, false},
        {R"({"type":"edit","command":"add_page","args":["Two"]})", Action::Build, false},
    };
    for (const auto& c : cases) {
        wire::Decoded d = wire::decodeClientMessage(c.text);
        // A refused text has no message to dereference, so the test stops here and shows the
        // decoder's reason.
        ASSERT_TRUE(d.message) << c.text << ": " << d.error;
        EXPECT_EQ(actionOf(*d.message), c.action) << c.text;
        // Being a background message is separate from the action: "cachedValues" and
        // "SelectedStateIndex" both need Operate, yet only the first is expected to count as
        // background.
        EXPECT_EQ(isBackgroundParam(*d.message), c.background) << c.text;
    }
}

/// The action the page finds for `message` in `table`, read as the page
/// reads it (web/src/core/wire.js rightFor); "" where the table says nothing.
std::string pageActionOf(const Poco::JSON::Object::Ptr& table, const Poco::JSON::Object::Ptr& message) {
    // A message without a "type" gives an empty string, which then finds nothing in the table and
    // ends as "" instead of an exception.
    const std::string type = message->optValue<std::string>("type", "");
    if (!table->has(type)) return "";
    // An entry has one of two forms: a plain string is the action for the whole type, and an
    // object picks the action by one member of the message.
    if (!table->isObject(type)) return table->getValue<std::string>(type);
    Poco::JSON::Object::Ptr rule = table->getObject(type);
    Poco::JSON::Object::Ptr cases = rule->getObject("cases");
    // "by" holds the name of the message member to look at. With "by" equal to "name", a message
    // {"type":"param","name":"gaugeMax"} gives "gaugeMax" here; a message without that member
    // gives "" and so falls to "otherwise".
    const std::string chosen = message->optValue<std::string>(rule->getValue<std::string>("by"), "");
    // The value is looked up inside "cases" only, not in the rule itself. That is why a parameter
    // that happens to be named "by" or "otherwise" cannot hit the rule's own members and gets the
    // fallback action.
    return cases->has(chosen) ? cases->getValue<std::string>(chosen) : rule->optValue<std::string>("otherwise", "");
}

/// Every kind of message, and each value its action is chosen by: the host
/// decides by its table, the page by the copy the session answer gives it.
/// The cases and the table are the page's fixture (web/tests/unit/fixtures),
/// so the page's reading is checked against the host's decisions.
TEST(Authorizer, TheTableThePageReadsDecidesAsTheHostForEveryMessageKind) {
    const struct {
        const char* text;
        const char* action;
    } cases[] = {
        {R"({"type":"tuning","handle":1,"event":"ValueChanged","value":"5"})", "operate"},
        {R"({"type":"param","handle":1,"name":"SelectedStateIndex","value":"2"})", "operate"},
        {R"({"type":"param","handle":1,"name":"cachedValues","value":"{}"})", "operate"},
        {R"({"type":"param","handle":1,"name":"Configuration","value":"{}"})", "edit"},
        {R"({"type":"param","handle":1,"name":"gaugeMax","value":"9"})", "edit"},
        // a named value called like the table's own members is still just a name
        {R"({"type":"param","handle":1,"name":"by","value":"1"})", "edit"},
        {R"({"type":"param","handle":1,"name":"otherwise","value":"1"})", "edit"},
        {R"({"type":"save"})", "save"},
        {R"({"type":"edit","command":"set_layout","args":["a",{"x":0,"y":0,"w":1,"h":1}]})", "build"},
        {R"({"type":"alarm","action":"ack","names":["a"]})", "acknowledge"},
        {R"({"type":"alarm","action":"ack"})", "acknowledge"},
        {R"({"type":"alarm","action":"shelve","names":["a"],"seconds":900,"reason":"pump swap"})", "shelve"},
        {R"({"type":"alarm","action":"unshelve","names":["a"]})", "shelve"},
        {R"({"type":"alarm","action":"outOfService","names":["a"]})", "alarms"},
        {R"({"type":"alarm","action":"inService","names":["a"]})", "alarms"},
        {R"({"type":"alarmDefinitions","alarms":[]})", "alarms"},
    };
    const Poco::JSON::Object::Ptr table = messageActionsJson();
    // Holds the variant index of each decoded message. Several cases of one kind collapse to one
    // entry, so its size is the number of different kinds covered.
    std::set<std::size_t> kinds;
    Poco::JSON::Array::Ptr fixtureCases = new Poco::JSON::Array;
    for (const auto& c : cases) {
        wire::Decoded d = wire::decodeClientMessage(c.text);
        ASSERT_TRUE(d.message) << c.text << ": " << d.error;
        kinds.insert(d.message->index());
        EXPECT_EQ(actionName(actionOf(*d.message)), std::string(c.action)) << c.text;
        // The text is parsed again as plain JSON because the page works on the message object it
        // is about to send, not on the host's decoded type.
        Poco::JSON::Object::Ptr message = Poco::JSON::Parser().parse(c.text).extract<Poco::JSON::Object::Ptr>();
        EXPECT_EQ(pageActionOf(table, message), c.action) << c.text;
        // One fixture entry is a pair [message, action], so the page's own test can replay the
        // message and compare its answer.
        Poco::JSON::Array::Ptr row = new Poco::JSON::Array;
        row->add(message);
        row->add(std::string(c.action));
        fixtureCases->add(row);
    }
    // Adding an alternative to the ClientMessage variant raises the expected number, so this fails
    // until a case for the new kind is added above.
    EXPECT_EQ(kinds.size(), std::variant_size_v<wire::ClientMessage>) << "a kind of message without a case";
    // The table names no type beyond the kinds above (a misspelt one would
    // leave its kind to the fallback).
    std::set<std::string> caseTypes;
    for (const auto& c : cases) {
        caseTypes.insert(Poco::JSON::Parser().parse(c.text).extract<Poco::JSON::Object::Ptr>()->getValue<std::string>("type"));
    }
    // This checks the other direction, from the table to the cases. A set counts a type as 0 or 1,
    // so 1 simply means that some case uses this type.
    for (const MessageRule& r : messageRules()) EXPECT_EQ(caseTypes.count(r.type), 1u) << r.type;

    Poco::JSON::Object fixture;
    fixture.set("actions", table);
    fixture.set("cases", fixtureCases);
    std::ostringstream text;
    // The text is compared byte for byte with the kept file, so the indent of 2 is part of the
    // fixture. The parsed messages are written with their keys sorted, not in the order typed
    // above, which keeps the output the same from run to run.
    fixture.stringify(text, 2);
    const std::string path = std::string(VX_TEST_SOURCE_DIR) + "/../web/tests/unit/fixtures/message-actions.json";
    // Read before the branch below may truncate the same file. If the file is missing, `keptText`
    // stays empty and the comparison fails with the hint on how to write it.
    std::ifstream kept(path);
    std::stringstream keptText;
    keptText << kept.rdbuf();
    // Only the presence of the variable counts, so even an empty value or "0" turns on writing. In
    // that mode the fixture is not compared.
    if (std::getenv("VX_WRITE_FIXTURES")) {
        // The added line end has to match the one in the comparison below; otherwise a freshly
        // written fixture would fail the next run.
        std::ofstream(path) << text.str() << "\n";
    } else {
        EXPECT_EQ(keptText.str(), text.str() + "\n")
            << "the table or its cases changed: check them, then VX_WRITE_FIXTURES=1 rewrites " << path;
    }
}

TEST(Authorizer, RoleNamesRoundTripAndUnknownNamesAreNoRole) {
    for (Role r : {Role::Viewer, Role::Operator, Role::Engineer}) EXPECT_EQ(roleFromName(roleName(r)), r);
    // Names match exactly: a capital letter or a trailing space is enough to lose the role. "none"
    // is in the list because writing it in a file must not name a role either.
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
        // An empty text means that the address may be served; anything else is the reason shown to
        // whoever started the host.
        const std::string why = bindRefusal(c.address, c.users, c.tls);
        if (!c.missing) {
            EXPECT_EQ(why, "") << c.address;
        } else {
            // Only a part of the text is compared, namely the options still to be given. With
            // users but no TLS, for example, the part is "--tls-cert FILE --tls-key FILE".
            EXPECT_NE(why.find(c.missing), std::string::npos) << c.address << ": " << why;
            EXPECT_NE(why.find(c.address), std::string::npos) << why;
        }
    }
}

TEST(BindRefusal, EveryAddressANameResolvesToMustBeLoopback) {
    // A stand-alone name table makes the test independent of the network. It covers a name with
    // mixed results, a name that only begins like a loopback address, an IPv4 address mapped into
    // IPv6, and a name without any address.
    const std::map<std::string, std::vector<std::string>> names = {
        {"localhost", {"127.0.0.1", "::1"}},
        {"both.example", {"127.0.0.1", "192.0.2.9"}},
        {"127.0.0.1.evil.example", {"198.51.100.4"}},
        {"mapped.example", {"::ffff:127.0.0.1"}},
        {"six.example", {"::1", "2001:db8::5"}},
        {"nowhere.example", {}},
    };
    // Returns an empty list for an unknown name, the same answer as for "nowhere.example". It
    // reads `names` by reference, so the map has to live as long as the resolver.
    const AddressResolver fake = [&](const std::string& name) {
        auto it = names.find(name);
        return it == names.end() ? std::vector<std::string>{} : it->second;
    };
    const struct {
        const char* address;
        const char* refusal;  // a part of it; null: allowed
    } cases[] = {
        {"localhost", nullptr},
        {"mapped.example", nullptr},
        {"both.example", "both.example (which resolves to 192.0.2.9)"},
        {"127.0.0.1.evil.example", "resolves to 198.51.100.4"},
        {"six.example", "resolves to 2001:db8::5"},
        {"nowhere.example", "resolves to no address at all"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // The last argument replaces the system's name lookup. Neither users nor TLS is given, so
        // the address alone decides.
        const std::string why = bindRefusal(c.address, false, false, fake);
        if (!c.refusal) {
            EXPECT_EQ(why, "");
        } else {
            EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
            EXPECT_NE(why.find("--users FILE and --tls-cert"), std::string::npos) << why;
        }
        // With both in place the address no longer matters, not even for the name that resolves to
        // nothing.
        EXPECT_EQ(bindRefusal(c.address, true, true, fake), "") << "users and TLS may serve anywhere";
    }
    // The system's resolver: localhost is loopback only, a literal is itself.
    for (const std::string& a : resolveBindAddresses("localhost")) EXPECT_TRUE(isLoopbackAddress(a)) << a;
    // An address literal comes back unchanged as the single result, so literals and names can be
    // judged by the same loop over addresses.
    EXPECT_EQ(resolveBindAddresses("192.0.2.7"), std::vector<std::string>{"192.0.2.7"});
    EXPECT_FALSE(isLoopbackAddress("127.0.0.1.evil.example"));
    // Combines two spellings that have to be undone first: the square brackets used around IPv6
    // addresses and the IPv4 address inside an IPv6 one.
    EXPECT_TRUE(isLoopbackAddress("[::ffff:127.0.0.2]"));
}

// ---- the users file -------------------------------------------------------------

class UsersFileTest : public ::testing::Test {
protected:
    // Argon2 is slow and memory-hungry by design, so one hash of "correct horse" is made for the
    // whole suite. The tests share it and must only read it.
    static void SetUpTestSuite() { hash = new std::string(hashPassword("correct horse")); }
    static void TearDownTestSuite() { delete hash; }
    static std::string* hash;
};
// A static member needs this one definition outside the class. It stays null until
// SetUpTestSuite() runs, before the first test of the suite.
std::string* UsersFileTest::hash = nullptr;

TEST_F(UsersFileTest, HashesAreArgon2idAndVerifyOnlyTheirPassword) {
    EXPECT_EQ(hash->rfind("$argon2id$", 0), 0u) << *hash;
    // Hashing the same password twice must give two texts, since each hash carries its own random
    // salt.
    EXPECT_NE(*hash, hashPassword("correct horse")) << "no salt";
    const std::string path = scratchPath("users.json");
    writeText(path, R"({"users":[{"name":"ada","passwordHash":")" + *hash +
                        R"(","roles":["viewer","operator"]}]})");
    UserDirectory users;
    users.load(path);
    // The file lists "viewer" before "operator"; the result is the stronger role, not the first
    // one listed.
    EXPECT_EQ(users.verify("ada", "correct horse"), Role::Operator) << "the highest role counts";
    EXPECT_EQ(users.verify("ada", "correct horsE"), Role::None);
    EXPECT_EQ(users.verify("ada", ""), Role::None);
    // An unknown name gives the same answer as a wrong password, so the caller cannot tell the two
    // apart by the returned role.
    EXPECT_EQ(users.verify("bob", "correct horse"), Role::None);
    EXPECT_TRUE(users.settings().operatorsMayShelve) << "operators shelve unless the file says otherwise";
    writeText(path, R"({"users":[{"name":"ada","passwordHash":")" + *hash +
                        R"(","roles":["operator"]}],"operatorsMayShelve":false})");
    // reload() takes no path: it reads again the file given to load(), which is why the new text
    // was written to the same place.
    users.reload();
    EXPECT_FALSE(users.settings().operatorsMayShelve);
    ::unlink(path.c_str());
}

TEST_F(UsersFileTest, AFileThatCannotBeUsedIsRefusedWithThePlaceNamed) {
    // A valid hash goes into the cases that are about something else, so that the parser gets past
    // it and complains about the intended place.
    const std::string h = *hash;
    const struct {
        std::string text;
        // The place is a line and column for broken JSON and a member path otherwise. In the first
        // case the third line is three spaces followed by "oops", so the fault is at column 4.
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
        {R"({"users":[],"operatorsMayShelve":"no"})", "operatorsMayShelve"},
        {R"({"users":[],"operatorsMayShelve":0})", "operatorsMayShelve"},
    };
    for (const auto& c : cases) {
        try {
            // The second argument is the name put in front of the error text; the content itself
            // is passed directly, so this test needs no file on disk.
            parseUsersFile(c.text, "users.json");
            // Reached only when nothing was thrown. An exception of another type is not caught
            // here and fails the test as well.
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

TEST_F(UsersFileTest, ArgonParametersBelowTheInteractiveLimitsAreRefusedNamingTheUser) {
    // The library's own hash sits exactly at the limits; each case changes only its parameters.
    const std::string own = *hash;
    // In a hash such as "$argon2id$v=19$m=65536,t=2,p=1$...", `m` is the position of the "$"
    // before the parameters (14) and `rest` that of the "$" after them (30). The text between them
    // is rest - m - 1 = 15 characters long.
    const std::size_t m = own.find("$m="), rest = own.find('$', m + 1);
    ASSERT_NE(rest, std::string::npos) << own;
    // The library states its memory limit in bytes while the hash text counts KiB, hence the
    // division by 1024; the result is the 65536 used in the cases below.
    const std::string minimum = "m=" + std::to_string(crypto_pwhash_MEMLIMIT_INTERACTIVE / 1024) +
                                ",t=" + std::to_string(crypto_pwhash_OPSLIMIT_INTERACTIVE) + ",p=1";
    EXPECT_EQ(own.substr(m + 1, rest - m - 1), minimum);
    // The cases sit on both sides of each limit: m=65536 passes and m=65535 does not, and a larger
    // memory does not make up for t=1. Swapped or missing parameters are refused as unreadable
    // rather than as too low.
    const struct {
        const char* params;
        const char* refusal;  // a part of it; null: accepted
    } cases[] = {
        {"m=65536,t=2,p=1", nullptr},
        {"m=262144,t=3,p=4", nullptr},
        {"m=65535,t=2,p=1", "m=65535,t=2 are below the least accepted (m=65536,t=2)"},
        {"m=4096,t=3,p=1", "m=4096,t=3 are below"},
        {"m=65536,t=1,p=1", "m=65536,t=1 are below"},
        {"m=0,t=0,p=1", "are below"},
        {"t=2,m=65536,p=1", "no m=...,t=...,p=..."},
        {"m=65536", "no m=...,t=...,p=..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params);
        // The first part keeps its closing "$" and `rest` begins with the next one, so only the
        // parameters are exchanged. The digest no longer fits any known password, which does not
        // matter because the file is only parsed.
        const std::string h = own.substr(0, m + 1) + c.params + own.substr(rest);
        // The first user is valid, so a refusal has to point at users[1] and name "weak-ada"; a
        // message that just blamed the first entry would fail.
        const std::string text =
            R"({"users":[{"name":"vera","passwordHash":")" + *hash + R"(","roles":["viewer"]},)" +
            R"({"name":"weak-ada","passwordHash":")" + h + R"(","roles":["operator"]}]})";
        try {
            auto users = parseUsersFile(text, "users.json");
            // Reached only when the file was accepted, so a case that expects a refusal fails
            // here.
            EXPECT_EQ(c.refusal, nullptr) << "accepted";
            EXPECT_EQ(users.size(), 2u);
        } catch (const UsersFileError& e) {
            const std::string what = e.what();
            // Must stop the test on an unexpected refusal: the next line would otherwise search
            // for a null pointer.
            ASSERT_NE(c.refusal, nullptr) << what;
            EXPECT_NE(what.find(c.refusal), std::string::npos) << what;
            EXPECT_NE(what.find("users[1].passwordHash: the user \"weak-ada\""), std::string::npos) << what;
            EXPECT_EQ(what.find("$argon2id$"), std::string::npos) << what;
        }
    }
}

TEST_F(UsersFileTest, AReloadThatFailsKeepsTheUsersAndOneThatWorksReplacesThem) {
    const std::string path = scratchPath("reload.json");
    // Builds a file with a single user, so that changing the name shows whether the new list
    // replaces the old one or is merged into it.
    auto file = [&](const std::string& name, const char* role) {
        return R"({"users":[{"name":")" + name + R"(","passwordHash":")" + *hash + R"(","roles":[")" + role + R"("]}]})";
    };
    writeText(path, file("ada", "viewer"));
    UserDirectory users;
    users.load(path);
    writeText(path, "{\"users\": [");
    // The cut-off text fails to parse, and the exception must leave the loaded users as they were;
    // the next line finds ada with her old role.
    EXPECT_THROW(users.reload(), UsersFileError);
    EXPECT_EQ(users.roleOf("ada"), Role::Viewer);
    writeText(path, file("bob", "engineer"));
    users.reload();
    // ada is missing from the new file and so loses her role, which shows that a successful reload
    // replaces the whole list.
    EXPECT_EQ(users.roleOf("ada"), Role::None);
    EXPECT_EQ(users.verify("bob", "correct horse"), Role::Engineer);
    ::unlink(path.c_str());
}

// ---- sessions ---------------------------------------------------------------------

TEST(Sessions, IdsAreLongRandomAndFoundOnlyWhole) {
    SessionStore::Limits limits;
    // Without the higher cap, later logins of the same user would end the earlier sessions and the
    // id picked below might no longer be open.
    limits.perUser = 64;  // all 50 stay open
    SessionStore store(limits);
    std::set<std::string> ids;
    for (int i = 0; i < 50; ++i) ids.insert(store.create("ada", Role::Viewer, "127.0.0.1"));
    // The set drops duplicates, so a size of 50 means that all the ids differ.
    EXPECT_EQ(ids.size(), 50u);
    const std::string id = *ids.begin();
    // 64 hexadecimal digits carry 256 bits.
    EXPECT_EQ(id.size(), 64u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_TRUE(store.use(id));
    EXPECT_FALSE(store.use(id.substr(0, 63)));
    std::string other = id;
    // Picks a digit that surely differs from the present one and is still hexadecimal, so the
    // refusal comes from the lookup and not from a wrong format.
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
    // The last use was only 7 min ago, below the idle limit of 10 min, so it can only be the
    // maximum age of 60 min that ended this session.
    EXPECT_FALSE(store.use(busy));
    // Left alone: ends after the idle time.
    const std::string idle = store.create("bob", Role::Viewer, "a");
    clock.t += 9min + 59s;
    // This use comes one second before the limit and starts the idle time afresh.
    EXPECT_TRUE(store.use(idle));
    clock.t += 10min;
    // Exactly 10 min have passed since the last use: reaching the limit is enough to end the
    // session, it need not be exceeded.
    EXPECT_FALSE(store.use(idle));
    // Logout ends at once.
    const std::string gone = store.create("cy", Role::Viewer, "a");
    EXPECT_TRUE(store.end(gone));
    EXPECT_FALSE(store.use(gone));
    // end() reports whether it closed an open session, so repeating it gives false rather than an
    // error.
    EXPECT_FALSE(store.end(gone));
}

TEST(Sessions, ANewUsersFileEndsTheSessionsItDoesNotKeep) {
    SessionStore store({});
    const std::string ada = store.create("ada", Role::Engineer, "a", "cred-1");
    const std::string bob = store.create("bob", Role::Operator, "a", "cred-2");
    const std::string ada2 = store.create("ada", Role::Engineer, "b", "cred-1");
    std::set<std::string> asked;
    // The callback answers "keep this session?": true leaves it open, false ends it. It sees the
    // user and the credential from the login, which is what a caller needs to compare with the new
    // users file.
    const std::size_t ended = store.endChangedUsers([&](const SessionStore::Session& s) {
        asked.insert(s.user + "/" + s.credential);
        return s.user == "ada";
    });
    EXPECT_EQ(ended, 1u);
    // ada's two sessions carry the same credential, so they give a single entry in this set,
    // whether the callback is asked once or twice for her.
    EXPECT_EQ(asked, (std::set<std::string>{"ada/cred-1", "bob/cred-2"}));
    EXPECT_TRUE(store.use(ada));
    EXPECT_TRUE(store.use(ada2));
    EXPECT_FALSE(store.use(bob));
}

TEST(Sessions, WhatIsRecordedComesBackWithItsTimesItsEndsAndAUseWrittenAtMostOnceAMinute) {
    FakeClock clock;
    SessionStore::Limits limits;
    limits.idle = 10min;
    limits.maxAge = 1h;
    std::vector<SessionRecord> file;  // what a SessionFile would keep: the latest record of each key
    // Replaces the record with the same key, appends a new one, and removes the row when `forget`
    // is set. A `forget` for a key that is not there is ignored.
    auto keep = [&file](const SessionRecord& r) {
        for (auto it = file.begin(); it != file.end(); ++it) {
            if (it->key != r.key) continue;
            if (r.forget) {
                // The erase makes `it` invalid, so the loop must not continue; the return below it
                // leaves at once.
                file.erase(it);
            } else {
                *it = r;
            }
            return;
        }
        if (!r.forget) file.push_back(r);
    };
    int recorded = 0;
    // A store whose records outlive the process takes a wall clock as well, because the steady
    // clock's starting point means nothing after a reboot.
    SessionStore before(limits, clock.fn(), clock.wallFn());
    // The recorder is set before the first login, so the list has seen each of the sessions
    // created below.
    before.setRecorder([&](const SessionRecord& r) {
        ++recorded;
        keep(r);
    });
    const std::string ada = before.create("ada", Role::Engineer, "a", "cred-1");
    const std::string bob = before.create("bob", Role::Operator, "a", "cred-2");
    const std::string cy = before.create("cy", Role::Viewer, "a", "cred-3");
    const std::string dee = before.create("dee", Role::Viewer, "a", "cred-4");
    ASSERT_TRUE(before.end(cy));
    // Four logins and one logout make five records. The logout replaces cy's row in `file`, which
    // therefore still holds four.
    EXPECT_EQ(recorded, 5);
    // Used every 5 s for 50 s: not one write; a minute after the last, one.
    for (int i = 0; i < 10; ++i) {
        clock.t += 5s;
        ASSERT_TRUE(before.use(ada));
    }
    EXPECT_EQ(recorded, 5);
    clock.t += 10s;
    ASSERT_TRUE(before.use(ada));
    ASSERT_TRUE(before.use(dee));
    // Now 60 s have passed since the last written time of both ada and dee, so each use adds one
    // record: 5 + 2 = 7. bob is not used and keeps the time of his login.
    EXPECT_EQ(recorded, 7);
    for (const SessionRecord& r : file) {
        // The key has the length of an id but must not be one: whoever reads the kept records
        // cannot take a session over with it.
        EXPECT_EQ(r.key.size(), 64u);
        for (const std::string& id : {ada, bob, cy, dee}) EXPECT_NE(r.key, id) << "the id itself is kept";
    }

    // Nine minutes later the host starts again: bob's last use is then 10 min
    // old (idle); dee's was a minute later, but her password changed meanwhile.
    clock.t += 9min;
    // A second store with the same limits and clocks plays the restarted host; `before` is not
    // used after this point.
    SessionStore after(limits, clock.fn(), clock.wallFn());
    after.setRecorder(keep);
    // A copy is needed because restore() may call the recorder, and keep() then changes `file`
    // while the list is being read.
    const std::vector<SessionRecord> loaded = file;  // as SessionFile::load() hands them over
    // The callback judges each record against the present users: None lets the session live on,
    // and another value is the reason it ends with. The result is the number of sessions still
    // open.
    const std::size_t open = after.restore(loaded, [](const SessionRecord& r) {
        return r.user == "dee" ? SessionEnd::Changed : SessionEnd::None;
    });
    // Only ada remains: her last written use is 9 min old, below the idle limit of 10 min. dee's
    // is just as recent, so it is the callback alone that ends hers.
    EXPECT_EQ(open, 1u);
    EXPECT_EQ(after.endOf(ada), SessionEnd::None);
    EXPECT_EQ(after.endOf(bob), SessionEnd::Idle);
    EXPECT_EQ(after.endOf(cy), SessionEnd::Logout);
    EXPECT_EQ(after.endOf(dee), SessionEnd::Changed);
    EXPECT_EQ(after.endOf(std::string(64, 'f')), SessionEnd::Unknown) << "sessions are kept: an unknown id is no restart";
    // User, role and credential must come from the record, since this store has not seen the login
    // itself.
    auto s = after.use(ada);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->user, "ada");
    EXPECT_EQ(s->role, Role::Engineer);
    EXPECT_EQ(s->credential, "cred-1");
    // Its age came along: the maximum age ends it an hour after the login, not after the restart.
    for (int i = 0; i < 5; ++i) {  // to 55 min after the login
        clock.t += 9min;
        ASSERT_TRUE(after.use(ada)) << i;
    }
    clock.t += 6min;  // 1 h 1 min after the login
    EXPECT_FALSE(after.use(ada));
    // The last use was 6 min ago, so the reason must be the age and not the idle time.
    EXPECT_EQ(after.endOf(ada), SessionEnd::MaxAge);

    // An hour on, the ends are forgotten by the next start.
    clock.t += 2h;
    SessionStore later(limits, clock.fn(), clock.wallFn());
    later.setRecorder(keep);
    // Copied for the same reason as above: this time restore() removes rows from `file` through
    // keep() while it reads the list.
    const std::vector<SessionRecord> reloaded = file;
    // An empty callback is accepted, and the records are then judged by their times alone.
    EXPECT_EQ(later.restore(reloaded, {}), 0u);
    EXPECT_TRUE(file.empty()) << file.size() << " rows left";
    // Without a recorder, an unknown id is most likely from before a restart.
    SessionStore unkept(limits, clock.fn(), clock.wallFn());
    // The same question gave Unknown for a store with a recorder. Without one, nothing could have
    // been restored, so the answer is Restart.
    EXPECT_EQ(unkept.endOf(ada), SessionEnd::Restart);
}

// One sequence of logins with its caps and the expected outcome. `logins` and `openAfter` run in
// parallel, so they must have the same length.
struct SessionCapCase {
    const char* name;
    std::vector<std::string> logins;  ///< users, in the order they log in
    std::size_t perUser, maxSessions;
    std::vector<bool> openAfter;      ///< per login: its session still valid at the end
    int refusedLogin;                 ///< index of the login refused as "store full", or -1
};

// Runs the body below once for each case, with a store of its own each time, so no session carries
// over from one case to the next.
class SessionCapTest : public ::testing::TestWithParam<SessionCapCase> {};

TEST_P(SessionCapTest, AUsersLoginsEndOnlyThatUsersOldestSessionAndAFullStoreRefuses) {
    const SessionCapCase& c = GetParam();
    FakeClock clock;
    SessionStore::Limits limits;
    limits.perUser = c.perUser;
    limits.maxSessions = c.maxSessions;
    SessionStore store(limits, clock.fn());
    std::vector<std::string> ids;
    int refused = -1;
    for (std::size_t i = 0; i < c.logins.size(); ++i) {
        clock.t += 1s;  // each login later than the one before
        try {
            ids.push_back(store.create(c.logins[i], Role::Viewer, "127.0.0.1"));
        } catch (const SessionStoreFull& e) {
            refused = static_cast<int>(i);
            // The empty id keeps `ids` in step with `logins`. It is not a valid session, which
            // matches the false that such a case has in `openAfter`.
            ids.emplace_back();
            EXPECT_NE(std::string(e.what()).find("as many sessions open as it may"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(refused, c.refusedLogin);
    // The loop indexes both lists with one counter, so a case with a wrong number of entries must
    // stop here.
    ASSERT_EQ(c.openAfter.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // valid() is asked instead of use(), so the check itself does not renew any session.
        EXPECT_EQ(store.valid(ids[i]), c.openAfter[i]) << c.name << ": login " << i << " (" << c.logins[i] << ")";
    }
}

// In the last case ada, ada and bob fill all 3 places; ada is at her cap of 2, so her fourth-row
// login first ends her oldest session and 3 remain. In the third case bob's five logins with a cap
// of 2 leave his last two open.
INSTANTIATE_TEST_SUITE_P(
    Sessions, SessionCapTest,
    ::testing::Values(
        SessionCapCase{"under the caps", {"ada", "bob", "ada"}, 2, 10, {true, true, true}, -1},
        SessionCapCase{"a user's third login ends that user's first", {"ada", "ada", "ada"}, 2, 10,
                       {false, true, true}, -1},
        SessionCapCase{"another user's many logins leave ada's session alone",
                       {"ada", "bob", "bob", "bob", "bob", "bob"}, 2, 10, {true, false, false, false, true, true}, -1},
        SessionCapCase{"a full store refuses a new user and ends nobody", {"ada", "bob", "cy"}, 8, 2,
                       {true, true, false}, 2},
        SessionCapCase{"a full store still lets a user at the cap replace their own oldest",
                       {"ada", "ada", "bob", "ada"}, 2, 3, {false, true, true, true}, -1}),
    [](const ::testing::TestParamInfo<SessionCapCase>& info) {
        std::string n;
        // GoogleTest accepts only letters, digits and underscores in these names, so "under the
        // caps" becomes "under_the_caps". The cast is needed because isalnum() is undefined for
        // negative char values.
        for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return n;
    });

TEST(Sessions, ValidDoesNotCountAsAUse) {
    FakeClock clock;
    SessionStore::Limits limits;
    limits.idle = 10min;
    SessionStore store(limits, clock.fn());
    const std::string id = store.create("ada", Role::Viewer, "a");
    clock.t += 6min;
    EXPECT_TRUE(store.valid(id));
    clock.t += 6min;  // 12 min since the last use: asking valid() did not keep it alive
    // Had valid() counted as a use, only 6 min would have passed since the last one and the
    // session would still be open.
    EXPECT_FALSE(store.valid(id));
    EXPECT_FALSE(store.valid(id.substr(0, 63)));
}

TEST(Users, TheCredentialChangesWithThePasswordAndOnlyThen) {
    const std::string path = scratchPath("credential.json");
    // Each hash is made once and written again as it is. Hashing the same password anew would
    // bring another salt and so change the file although the password had not changed.
    const std::string first = hashPassword("first-Pw-7"), second = hashPassword("second-Pw-8");
    // Writes the whole file anew with ada as its only user; the temporary stream closes it before
    // the caller goes on to load() or reload().
    auto write = [&](const std::string& hash, const char* role) {
        std::ofstream(path) << "{\"users\":[{\"name\":\"ada\",\"passwordHash\":\"" << hash << "\",\"roles\":[\"" << role
                            << "\"]}]}";
    };
    write(first, "operator");
    UserDirectory users;
    users.load(path);
    std::string credential;
    // The credential is handed out through the pointer together with the role, so a login can
    // store both with the session.
    ASSERT_EQ(users.verify("ada", "first-Pw-7", &credential), Role::Operator);
    EXPECT_EQ(credential, users.credentialOf("ada"));
    EXPECT_FALSE(credential.empty());
    EXPECT_EQ(credential.find("argon2"), std::string::npos) << "a digest, not the hash itself";
    std::string none = "untouched";
    EXPECT_EQ(users.verify("ada", "wrong", &none), Role::None);
    // A failed login must leave the caller's variable alone instead of emptying it.
    EXPECT_EQ(none, "untouched");
    write(first, "viewer");
    users.reload();
    EXPECT_EQ(users.credentialOf("ada"), credential) << "a role change alone keeps the credential";
    write(second, "viewer");
    users.reload();
    EXPECT_NE(users.credentialOf("ada"), credential);
    // An empty credential stands for an unknown user; it differs from ada's, which was checked
    // above not to be empty.
    EXPECT_EQ(users.credentialOf("nobody"), "");
    std::remove(path.c_str());
}

TEST(Sessions, CookiesAreHttpOnlyStrictAndSecureUnderTls) {
    SessionStore::Limits limits;
    limits.maxAge = 2h;
    const std::string id(64, 'a');
    // The last argument says whether the host serves TLS. The two cookies are expected to share
    // the attributes checked in the loop and to differ in "Secure".
    const std::string plain = sessionCookie(id, limits, false);
    const std::string tls = sessionCookie(id, limits, true);
    for (const std::string& c : {plain, tls}) {
        EXPECT_EQ(c.rfind("vx_session=" + id + ";", 0), 0u) << c;
        // Max-Age is given in seconds and follows the store's maximum age: 2 h = 7200 s.
        for (const char* attr : {"; HttpOnly", "; SameSite=Strict", "; Path=/", "; Max-Age=7200"}) {
            EXPECT_NE(c.find(attr), std::string::npos) << attr << " in " << c;
        }
    }
    // Over plain HTTP a browser may drop a cookie marked "Secure", and the login would then seem
    // to have no effect.
    EXPECT_EQ(plain.find("Secure"), std::string::npos);
    EXPECT_NE(tls.find("; Secure"), std::string::npos);
    // A Max-Age of 0 tells the browser to delete the cookie.
    EXPECT_NE(clearedSessionCookie(true).find("Max-Age=0"), std::string::npos);
    EXPECT_EQ(sessionIdFromCookieHeader("a=1; vx_session=" + id + "; b=2"), id);
    EXPECT_EQ(sessionIdFromCookieHeader("vx_session=" + id), id);
    // The cookie name has to match as a whole; a plain text search would find "vx_session=" inside
    // this longer name.
    EXPECT_EQ(sessionIdFromCookieHeader("xvx_session=" + id), "");
    EXPECT_EQ(sessionIdFromCookieHeader("a=1"), "");
}

// ---- the login throttle -------------------------------------------------------------

TEST(LoginThrottle, FailuresSlowDownThenLockOutUntilTheLockRunsOut) {
    FakeClock clock;
    // Empty settings mean the defaults: the numbers expected in this test, 3 free failures and a
    // lock of 15 min after the 10th, depend on them.
    LoginThrottle t({}, clock.fn());
    for (int i = 0; i < 3; ++i) {
        // waitBeforeAttempt() only asks; the failure is counted by recordFailure(). Asking
        // repeatedly, as this test does, therefore changes nothing.
        EXPECT_EQ(t.waitBeforeAttempt("ada", "a1").count(), 0) << "free failure " << i;
        t.recordFailure("ada", "a1");
    }
    // Failures 4 to 9 each double the wait: 1, 2, 4, 8, 16, 32 s.
    int expected = 1;
    // The expected wait doubles together with the failure number: failure 4 gives 1 s and failure
    // 9 gives 32 s.
    for (int failure = 4; failure <= 9; ++failure, expected *= 2) {
        EXPECT_EQ(t.waitBeforeAttempt("ada", "a1").count(), 0);
        t.recordFailure("ada", "a1");
        auto wait = t.waitBeforeAttempt("ada", "a1");
        EXPECT_GE(wait.count(), expected) << "after failure " << failure;
        // The extra second leaves room for a wait that is rounded up.
        EXPECT_LE(wait.count(), expected + 1) << "after failure " << failure;
        // The same name from another address waits too.
        EXPECT_GT(t.waitBeforeAttempt("ada", "a2").count(), 0);
        // Moves on by exactly the expected wait, and the next round then demands a wait of 0, so
        // the real wait may not be longer than that.
        clock.t += std::chrono::seconds(expected);
    }
    t.recordFailure("ada", "a1");  // the 10th: locked out
    EXPECT_GE(t.waitBeforeAttempt("ada", "a1"), 15min - 1s);
    clock.t += 14min;
    // The address "a9" has not been used before, so it is the name that is locked, wherever the
    // attempt comes from.
    EXPECT_GT(t.waitBeforeAttempt("ada", "a9").count(), 0);
    clock.t += 61s;
    // 14 min + 61 s is just past the 15 min, and the lock has run out by itself.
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
    // Each name failed only once, so it is the 30 failures of the address that lock it. The name
    // asked for here is new, and the same name from another address on the next line is free.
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
    // Together with the earlier ones this would be seven failures and a wait; after the success
    // they count as the first three, which are free.
    for (int i = 0; i < 3; ++i) t.recordFailure("ada", "a");
    EXPECT_EQ(t.waitBeforeAttempt("ada", "a").count(), 0) << "the count started again";
}

TEST(LoginThrottle, AttemptsAtTheSameMomentAreLetThroughNoFurtherThanOneAfterAnother) {
    // Many logins in flight at once: without the check and the count in one
    // step, each would pass the check before any counted its failure.
    struct Case {
        const char* what;
        bool oneName;  // else a new name per attempt
        bool oneAddress;
        int attempts;
        // For one name the 3 free failures and the attempt after them give 4. The address has a
        // more generous count, which gives 11 for many names from one address. With both different
        // each time nothing adds up, so all 32 pass.
        int letThrough;
    };
    const Case cases[] = {
        // As one after another at a still clock: the free failures, and the
        // one attempt after them that needs no wait yet.
        {"one name from one address", true, true, 32, 4},
        {"one name from many addresses", true, false, 32, 4},
        {"many names from one address", false, true, 64, 11},
        {"many names from many addresses", false, false, 32, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeClock clock;  // still: no wait runs out during the burst
        LoginThrottle t({}, clock.fn());
        std::atomic<int> passed{0};
        // Holds the threads back until all have been started, so that their attempts really
        // overlap.
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < c.attempts; ++i) {
            // `i` is captured by value because the loop goes on changing it while the threads run;
            // the rest is shared by reference and lives until after the joins.
            threads.emplace_back([&, i] {
                while (!go.load()) std::this_thread::yield();
                const std::string n = c.oneName ? "ada" : "user" + std::to_string(i);
                const std::string a = c.oneAddress ? "10.0.0.1" : "10.0.1." + std::to_string(i);
                // beginAttempt() checks and counts in one step, and 0 means that the attempt may
                // go ahead. Calling waitBeforeAttempt() and then recordFailure() would leave a gap
                // for other threads between the two.
                if (t.beginAttempt(n, a).count() == 0) ++passed;
            });
        }
        go = true;
        // All threads must have ended before the count is read and before the throttle and the
        // flags go out of scope.
        for (std::thread& th : threads) th.join();
        EXPECT_EQ(passed.load(), c.letThrough);
    }
}

TEST(LoginThrottle, AnAttemptLetThroughCountsAsAFailureUntilItSucceeds) {
    FakeClock clock;
    LoginThrottle t({}, clock.fn());
    // The first three use up the free failures and the fourth still finds no wait; only its own
    // count starts one.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(t.beginAttempt("ada", "a").count(), 0) << i;
    EXPECT_GT(t.waitBeforeAttempt("ada", "a").count(), 0) << "four attempts under way count as four failures";
    EXPECT_GT(t.beginAttempt("ada", "a").count(), 0) << "the fifth must wait";
    clock.t += 1s;
    // Four failures mean a wait of 1 s, which has just passed. Had the refused fifth attempt been
    // counted, the wait would be 2 s and still running.
    EXPECT_EQ(t.waitBeforeAttempt("ada", "a").count(), 0) << "a refused attempt is not counted";
    t.recordSuccess("ada", "a");
    EXPECT_EQ(t.beginAttempt("ada", "a").count(), 0);
    EXPECT_EQ(t.waitBeforeAttempt("ada", "a").count(), 0) << "the count started again after the success";
}

// ---- the journal ---------------------------------------------------------------------

TEST(AuditJournal, RecordsAreFoundByTimeUserAndBlockAndSurviveReopening) {
    const std::string path = scratchPath("audit.sqlite");
    ::unlink(path.c_str());
    // The times are taken relative to now because the journal deletes rows older than its
    // retention when it opens; fixed old times would be gone after the reopening below.
    const std::int64_t t0 = AuditJournal::nowMs();
    {
        // The inner scope closes this journal, so what the second one finds must have come from
        // the file.
        AuditJournal j(path, 24h);
        // `dt` is an offset in milliseconds from `t0`, which gives the four rows a known order and
        // known gaps for the time window below.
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
    // Joins the new values in the order the journal returns them, so one comparison checks both
    // the selection and the order.
    auto values = [&](AuditQuery q) {
        std::string out;
        for (const AuditEntry& e : j.find(q).entries) out += (out.empty() ? "" : ",") + e.newValue;
        return out;
    };
    EXPECT_EQ(values({}), "40,30,20,10") << "newest first";
    AuditQuery q;
    q.user = "ada";
    EXPECT_EQ(values(q), "40,30,10");
    // The user is still set, so both conditions must hold: of ada's rows 40, 30 and 10, the 30
    // belongs to the slider and drops out.
    q.block = "knob";
    EXPECT_EQ(values(q), "40,10");
    AuditQuery window;
    // The window from 500 to 2500 ms covers the rows at 1000 and 2000 ms and leaves out those at 0
    // and 3000 ms.
    window.fromMs = t0 + 500;
    window.toMs = t0 + 2500;
    EXPECT_EQ(values(window), "30,20");
    AuditQuery few;
    // The limit must be applied after sorting from the newest, as it is the latest row, 40, that
    // has to remain.
    few.limit = 1;
    EXPECT_EQ(values(few), "40");
    // With the newest first, the last entry is the first one recorded. It is copied, because the
    // result of find() is gone at the end of the statement.
    const AuditEntry e = j.find({}).entries.back();
    EXPECT_EQ(e.user, "ada");
    EXPECT_EQ(e.role, "operator");
    EXPECT_EQ(e.address, "127.0.0.1");
    EXPECT_EQ(e.oldValue, "1");
    // With write-ahead logging SQLite may keep two more files beside the database, so all three
    // names are removed.
    for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
}

TEST(AuditJournal, RowsPastTheRetentionAreDeletedAtStart) {
    const std::string path = scratchPath("retention.sqlite");
    ::unlink(path.c_str());
    const std::int64_t now = AuditJournal::nowMs();
    {
        AuditJournal j(path, 24h);
        AuditEntry old;
        // 25 h ago is one hour past the retention of 24 h, and the other row, 23 h old, is one
        // hour within it.
        old.timeMs = now - 25 * 3600 * 1000LL;
        old.newValue = "old";
        j.record(old);
        AuditEntry fresh;
        fresh.timeMs = now - 23 * 3600 * 1000LL;
        fresh.newValue = "fresh";
        j.record(fresh);
    }
    // Opening the file a second time is the step under test: it must remove the old row before
    // find() is asked.
    AuditJournal j(path, 24h);
    auto all = j.find({}).entries;
    // Stops the test before the index below if the list is empty.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].newValue, "fresh");
    for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
}

TEST(JournalDatabase, AnotherFeatureKeepsItsOwnTableInTheSameFile) {
    const std::string path = scratchPath("shared.sqlite");
    ::unlink(path.c_str());
    {
        AuditJournal audit(path, 24h);
        // A reference into the journal, so it may be used only while `audit` exists. Both features
        // then write through one database object.
        JournalDatabase& db = audit.database();
        db.declareTable("alarms", "time INTEGER NOT NULL, name TEXT NOT NULL, state TEXT", {"time"});
        // Rows with an odd `i` get the state "on", the others an empty JournalValue, which is
        // stored as NULL: 250 of 500.
        for (int i = 0; i < 500; ++i) {
            ASSERT_TRUE(db.append("alarms", {{"time", std::int64_t(i)}, {"name", std::string("hot")},
                                             {"state", i % 2 ? JournalValue(std::string("on")) : JournalValue()}}));
        }
        AuditEntry e;
        e.newValue = "x";
        audit.record(e);
        // The query below counts rows, so the appended ones have to be in the table first.
        db.flush();
        // `state IS NULL` is 1 or 0 for each row, so its sum is the number of rows without a
        // state. The value for the "?" is passed separately.
        auto rows = db.query("SELECT COUNT(*), SUM(state IS NULL) FROM alarms WHERE name = ?", {std::string("hot")});
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(std::get<std::int64_t>(rows[0][0]), 500);
        EXPECT_EQ(std::get<std::int64_t>(rows[0][1]), 250);
        // The 500 alarm rows must not show up among the audit entries, although they are in the
        // same file.
        EXPECT_EQ(audit.find({}).entries.size(), 1u);
        auto mode = db.query("PRAGMA journal_mode", {});
        EXPECT_EQ(std::get<std::string>(mode[0][0]), "wal");
    }
    for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
}

TEST(JournalDatabase, ADatabaseItCreatesIsTheOwnersAloneWhateverTheUmask) {
    // A mask of 0 is the telling case: a file created with 0666 would stay open to everybody,
    // while 077 would already cut it down to 0600 without any care by the journal.
    for (mode_t umaskValue : {mode_t(0), mode_t(022), mode_t(077)}) {
        // The mask is printed in decimal, so 022 appears as 18 and 077 as 63.
        SCOPED_TRACE(umaskValue);
        const std::string path = scratchPath("mode.sqlite");
        // The mask belongs to the whole process, so the former value is kept and put back once the
        // journal is closed.
        const mode_t before = ::umask(umaskValue);
        {
            AuditJournal journal(path, std::chrono::hours(24));
            AuditEntry e;
            e.user = "ada";
            e.action = "login";
            e.outcome = "done";
            journal.record(e);
            journal.flush();
            // Checked while the journal is still open, because the two companion files usually
            // disappear when the last connection closes.
            for (const std::string& f : {path, path + "-wal", path + "-shm"}) {
                struct stat st {};
                // Only a companion file may be missing; the database itself goes on to the
                // assertion and must exist.
                if (f != path && ::stat(f.c_str(), &st) != 0) continue;  // not made
                ASSERT_EQ(::stat(f.c_str(), &st), 0) << f;
                // The mask 0777 removes the file type from st_mode and leaves the permission bits:
                // read and write for the owner, nothing for others.
                EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
            }
        }
        ::umask(before);
        for (const char* end : {"", "-wal", "-shm"}) std::remove((path + end).c_str());
    }
}

TEST(JournalDatabase, AFileThatCannotBeOpenedIsNamed) {
    try {
        // The directory does not exist, and since SQLite creates files but not directories,
        // opening fails even for a user with full rights.
        JournalDatabase db("/nonexistent-dir/x/audit.sqlite");
        ADD_FAILURE() << "opened";
    } catch (const JournalError& e) {
        // The path has to be in the message, so that whoever starts the host sees which setting to
        // correct.
        EXPECT_NE(std::string(e.what()).find("/nonexistent-dir/x/audit.sqlite"), std::string::npos) << e.what();
    }
}
