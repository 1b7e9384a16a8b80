// Access control of the real vx_hmi_server: logins, the role of each request
// over HTTP and WebSocket, the journal, TLS and the refusal to serve beyond
// loopback unprotected.
#include "test_support.hpp"

#include "EmbeddedFiles.hpp"
#include "Users.hpp"

#include <gtest/gtest.h>

#include <Poco/JSON/Array.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/WebSocket.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/StreamCopier.h>
#include <Poco/URI.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;
using vxdemo_test::HostProcess;
using vxdemo_test::kWait;
using vxdemo_test::readFile;
using vxdemo_test::startHost;
using vxdemo_test::stopHost;
using vxdemo_test::typeOf;
using vxdemo_test::writeFile;
using vxdemo_test::writeSecretFile;
using vxdemo_test::Message;
using vxdemo_test::parseObject;
using vxdemo_test::WsClient;

namespace {

// Gives the command's own exit status after a normal exit and -1 after anything else, such as
// death by a signal. Callers therefore compare with 0 for success, and a killed command can't pass
// for one.
int run(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What a test needs of one answer. request() fills each header field with an empty string when the
// header is absent, so an empty `hsts` or `setCookie` means "not sent". json() parses the body
// anew on every call, and tests check its result for null before they read members from it.
struct Reply {
    int status = 0;
    std::string setCookie, body, location;
    std::string hsts, cacheControl, csp;  ///< Strict-Transport-Security, Cache-Control, Content-Security-Policy
    Message json() const { return parseObject(body); }
};

/// Compact JSON text of `o`, its members in name order.
std::string stringOf(const Poco::JSON::Object::Ptr& o) {
    // Poco sorts an object's members by name unless it is told to preserve insertion order. Two
    // objects with the same members therefore give the same text however they were written, which
    // lets the session test compare whole tables as strings.
    std::ostringstream text;
    o->stringify(text);
    return text.str();
}

/// A fixture of the page's unit tests (web/tests/unit/fixtures), parsed.
Message pageFixture(const std::string& name) {
    // A fixture that can't be opened raises no error here: the text just stays empty and goes to
    // the parser like that.
    std::ifstream in(std::string(VX_TEST_SOURCE_DIR) + "/../web/tests/unit/fixtures/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return parseObject(text.str());
}

/// One HTTP(S) request to the host on loopback, with the page's own Origin.
Reply request(int port, const std::string& method, const std::string& path, const std::string& body = {},
              const std::map<std::string, std::string>& headers = {}, Poco::Net::Context::Ptr tls = nullptr) {
    // HTTPSClientSession derives from HTTPClientSession, so all that follows is the same for plain
    // and TLS requests. Each call opens a connection of its own and keeps no cookies, so a request
    // carries only the credentials its caller puts in `headers`.
    std::unique_ptr<Poco::Net::HTTPClientSession> session;
    if (tls) {
        session = std::make_unique<Poco::Net::HTTPSClientSession>("127.0.0.1", static_cast<Poco::UInt16>(port), tls);
    } else {
        session = std::make_unique<Poco::Net::HTTPClientSession>("127.0.0.1", static_cast<Poco::UInt16>(port));
    }
    // A host that stops answering ends the request with a Poco exception after 30 seconds instead
    // of hanging the test run.
    session->setTimeout(Poco::Timespan(30, 0));
    Poco::Net::HTTPRequest r(method, path, Poco::Net::HTTPMessage::HTTP_1_1);
    r.setHost("127.0.0.1:" + std::to_string(port));
    for (const auto& kv : headers) r.set(kv.first, kv.second);
    // The length tells the host where the body ends, and it is sent for an empty body too. Every
    // POST goes out as application/json, the image upload included, because this runs after the
    // caller's headers and replaces a Content-Type given there.
    if (method == "POST") {
        r.setContentType("application/json");
        r.setContentLength(static_cast<std::streamsize>(body.size()));
    }
    session->sendRequest(r) << body;
    Poco::Net::HTTPResponse response;
    std::istream& in = session->receiveResponse(response);
    // The answer's stream belongs to the session, so the body must be copied out before the
    // function returns and the session is destroyed.
    std::ostringstream out;
    Poco::StreamCopier::copyStream(in, out);
    Reply reply;
    reply.status = response.getStatus();
    reply.setCookie = response.get("Set-Cookie", "");
    reply.location = response.get("Location", "");
    reply.hsts = response.get("Strict-Transport-Security", "");
    reply.cacheControl = response.get("Cache-Control", "");
    reply.csp = response.get("Content-Security-Policy", "");
    reply.body = out.str();
    return reply;
}

/// The "name=value" part of a Set-Cookie header.
std::string cookieOf(const std::string& setCookie) { return setCookie.substr(0, setCookie.find(';')); }

// One user of the scratch users file. `name` and `role` only point at string literals, while
// `password` holds the clear text, which the tests need for logging in and for searching the
// host's output.
struct Account {
    const char* name;
    const char* role;
    std::string password;
};

/// Users, passwords, the token and a model file in a scratch directory.
class Scratch {
public:
    Scratch() {
        // mkdtemp overwrites the X's in place, so this must be a writable array and not a pointer
        // to a literal. The directory has to exist first, since every path below is built from
        // `dir`.
        char tmpl[] = "/tmp/vx_access_host_XXXXXX";
        dir = ::mkdtemp(tmpl);
        accounts = {{"vera", "viewer", "vera-pass-Qm4t9x"},
                    {"otto", "operator", "otto-pass-Zr8w2k"},
                    {"erin", "engineer", "erin-pass-Hy3u6p"}};
        std::string users = "{\"users\": [";
        for (std::size_t i = 0; i < accounts.size(); ++i) {
            const Account& a = accounts[i];
            hashes.push_back(vxdemo::hashPassword(a.password));
            // The entries are written without spaces, as in {"name":"otto","passwordHash":...,
            // because later tests edit this file by searching for exactly such text. A change of
            // layout or of the order of accounts would break those edits.
            users += std::string(i ? "," : "") + "{\"name\":\"" + a.name + "\",\"passwordHash\":\"" + hashes.back() +
                     "\",\"roles\":[\"" + a.role + "\"]}";
        }
        writeSecretFile(usersFile(), users + "]}");
        // Long and distinctive, so that finding it in a log can't be a coincidence. The file gets
        // a trailing newline but the member doesn't: tests send the token without it and expect to
        // be let in, so the host has to ignore that line end.
        token = "tok-" + std::string(40, 'k') + "-Vb7";
        writeSecretFile(dir + "/token", token + "\n");
        // A copy of the built-in demo model. Tests save over it and compare its contents, so each
        // Scratch needs its own.
        writeFile(modelFile(), vxdemo::embeddedDemoModelText());
    }
    ~Scratch() { run("rm -rf '" + dir + "'"); }
    std::string usersFile() const { return dir + "/users.json"; }
    std::string modelFile() const { return dir + "/model.json"; }
    std::string auditFile() const { return dir + "/audit.sqlite"; }
    // No option passed by start() names this file. The tests expect the host to create it here by
    // itself, next to the files it was given.
    std::string sessionFile() const { return dir + "/sessions.sqlite"; }
    // The reference points into `accounts`, so it holds as long as the Scratch does and the vector
    // isn't changed. An unknown role throws, so a mistyped one fails the test instead of quietly
    // using another user.
    const Account& account(const std::string& role) const {
        for (const Account& a : accounts) {
            if (a.role == role) return a;
        }
        throw std::logic_error("no account " + role);
    }
    /// Every secret the host was given.
    std::vector<std::string> secrets() const {
        // Session ids aren't in this list, because the host makes them up at login. A test that
        // wants them searched for as well adds its own.
        std::vector<std::string> s = hashes;
        for (const Account& a : accounts) s.push_back(a.password);
        s.push_back(token);
        return s;
    }

    std::string dir;
    std::vector<Account> accounts;
    // Runs parallel to `accounts`: hashes[i] belongs to accounts[i]. Tests rely on hashes[0] being
    // vera's when they replace her password in the file.
    std::vector<std::string> hashes;
    std::string token;
};

// Each test gets a fresh scratch directory and calls start() itself, so it can prepare files or
// add options first. A restart is host->stop(), host.reset() and start() again: the files stay,
// the port is filled in anew, and cookies from before can be tried against the new process.
// Requests made through login(), get() and post() leave their bodies in `answers`; those made with
// request() directly don't, unless the test adds them.
class AccessHostTest : public ::testing::Test {
protected:
    // Also runs after tests that have already stopped and reset the host, in which case the
    // pointer is empty.
    void TearDown() override { stopHost(host); }

    void start(std::vector<std::string> extra = {}) {
        // Port 0 lets the system pick a free port, which startHost() stores in `port`, so tests
        // can run side by side. Extra options go last.
        std::vector<std::string> args = {"--port",  "0", "--users", files.usersFile(), "--model", files.modelFile(),
                                         "--audit-db", files.auditFile(), "--api-token-file", files.dir + "/token"};
        args.insert(args.end(), extra.begin(), extra.end());
        startHost(host, port, args);
    }

    /// Logs in; the Cookie header value, empty on failure.
    std::string login(const std::string& role) {
        const Account& a = files.account(role);
        // Each call opens a further session, even for a user who already has one, and the restart
        // test uses that to hold several for the engineer. A failed login is recorded without
        // ending the test, so a caller that can't go on with an empty cookie must check for it.
        Reply r = request(port, "POST", "/api/login",
                          std::string("{\"user\":\"") + a.name + "\",\"password\":\"" + a.password + "\"}");
        answers.push_back(r.body);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.status == 200 ? cookieOf(r.setCookie) : std::string();
    }

    Reply get(const std::string& path, const std::string& cookie) {
        // With an empty cookie the header is left out altogether. That is how the tests act as
        // somebody who isn't logged in.
        Reply r = request(port, "GET", path, {}, cookie.empty() ? std::map<std::string, std::string>{}
                                                                : std::map<std::string, std::string>{{"Cookie", cookie}});
        answers.push_back(r.body);
        return r;
    }
    Reply post(const std::string& path, const std::string& body, const std::string& cookie) {
        Reply r = request(port, "POST", path, body,
                          cookie.empty() ? std::map<std::string, std::string>{}
                                         : std::map<std::string, std::string>{{"Cookie", cookie}});
        answers.push_back(r.body);
        return r;
    }

    /// The throttle parameter, the gear variable and the speed gauge's
    /// configuration, read as the engineer.
    std::string state(const std::string& engineer) {
        // Callers take this text before and after a request and compare the two, so a difference
        // in any of the three parts shows that something was changed. If the model can't be read,
        // the text says so and carries the answer, which then shows up in the failed comparison.
        Reply model = get("/api/model", engineer);
        Message m = model.json();
        if (!m) return "<no model: " + model.body + ">";
        // `gauge` must have been set from a hello message before this is called; until then it is
        // -1. std::to_string on a double writes six decimals, as in 12.000000, which is still a
        // valid JSON number.
        Reply conf = post("/api/script",
                          "{\"call\":\"Kestrin.CustomWebBlocks.getConfiguration\",\"args\":[" + std::to_string(gauge) + "]}",
                          engineer);
        std::ostringstream out;
        out << "throttle=" << m->getObject("parameters")->getValue<double>("throttle")
            << " gear=" << m->getObject("variables")->get("gear").toString() << " conf=" << conf.body;
        return out.str();
    }

    // Declared before `host` so that it is destroyed after it: the directory must outlive the
    // process that has files open in it.
    Scratch files;
    std::unique_ptr<HostProcess> host;
    int port = -1;
    // Block handles read from a hello message, with -1 for "not read yet". They are doubles
    // because that is how the tests read numbers from the JSON.
    double knob = -1, gauge = -1, gearSwitch = -1;
    std::vector<std::string> answers;  // every answer body, for the secrets check
};

// Looks a block up by name in the hello message's list. A name that isn't there gives -1, so tests
// check for a handle above 0 before they use it.
double handleNamed(const Message& hello, const std::string& name) {
    Poco::JSON::Array::Ptr blocks = hello->getArray("blocks");
    for (std::size_t i = 0; i < blocks->size(); ++i) {
        Message b = blocks->getObject(static_cast<unsigned>(i));
        if (b->getValue<std::string>("name") == name) return b->getValue<double>("handle");
    }
    return -1;
}

}  // namespace

// ---- each role against each kind of request ---------------------------------------

TEST_F(AccessHostTest, EachRoleGetsExactlyItsRequestsOverHttpAndWebSocket) {
    start();
    const std::string engineer = login("engineer");
    ASSERT_FALSE(engineer.empty());
    {
        // This connection lives only long enough to read the handles. They must be known before
        // the loops below, because state() asks for the gauge's configuration by handle.
        WsClient probe(port, {{"Cookie", engineer}});
        Message h = probe.waitFor([](const Message& m) { return typeOf(m) == "hello"; }, kWait);
        ASSERT_TRUE(h);
        knob = handleNamed(h, "throttleKnob");
        gauge = handleNamed(h, "speedGauge");
        gearSwitch = handleNamed(h, "gearSwitch");
        ASSERT_GT(knob, 0);
        ASSERT_GT(gauge, 0);
        ASSERT_GT(gearSwitch, 0);
    }

    // An image to see: uploading is building the dashboard, seeing one is reading it.
    const char* const jpeg = "\xFF\xD8\xFF\xE0 JFIF of a small picture";
    // The picture contains no zero byte, so it survives being passed as a plain C string here and
    // in the table below.
    Reply uploaded = post("/api/images", jpeg, engineer);
    ASSERT_EQ(uploaded.status, 200) << uploaded.body;
    ASSERT_TRUE(uploaded.json());
    // The host chooses the stored name and returns it, so the path can only be built after the
    // upload. The string must also outlive the table, which keeps just a pointer to its
    // characters.
    const std::string imagePath = "/api/image?name=" + uploaded.json()->getValue<std::string>("name");

    // Expected outcome of each request for: nobody, viewer, operator, engineer.
    enum Outcome { Ok, Refused, LoginFirst };
    struct HttpCase {
        const char* label;
        const char* method;
        const char* path;
        const char* body;
        // Indexed by the loop variable r: 0 nobody, 1 viewer, 2 operator, 3 engineer. For the row
        // "script", r = 2 picks Refused, so the operator must get 403, while r = 3 picks Ok.
        Outcome by[4];
    };
    const HttpCase httpCases[] = {
        {"page", "GET", "/index.html", "", {LoginFirst, Ok, Ok, Ok}},
        {"login page", "GET", "/login.html", "", {Ok, Ok, Ok, Ok}},
        {"model state", "GET", "/api/model", "", {LoginFirst, Ok, Ok, Ok}},
        {"history", "GET", "/api/history?names=speed,throttle", "", {LoginFirst, Ok, Ok, Ok}},
        {"history csv", "GET", "/api/history.csv?names=speed", "", {LoginFirst, Ok, Ok, Ok}},
        {"script", "POST", "/api/script", R"({"call":"set","args":["throttle",33]})",
         {LoginFirst, Refused, Refused, Ok}},
        {"journal", "GET", "/api/audit?limit=5", "", {LoginFirst, Refused, Refused, Ok}},
        {"image upload", "POST", "/api/images", jpeg, {LoginFirst, Refused, Refused, Ok}},
        {"image", "GET", imagePath.c_str(), "", {LoginFirst, Ok, Ok, Ok}},
    };
    const char* roles[] = {"", "viewer", "operator", "engineer"};
    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE(std::string("role ") + (r ? roles[r] : "(not logged in)"));
        // The engineer goes on with the session opened at the start, which is also the one that
        // watches the model through state(). The viewer and the operator log in here.
        const std::string cookie = r == 0 ? std::string() : r == 3 ? engineer : login(roles[r]);
        for (const HttpCase& c : httpCases) {
            SCOPED_TRACE(c.label);
            // Taken anew for each case, because allowed requests do change the model: the
            // engineer's script sets the throttle to 33.
            const std::string before = state(engineer);
            Reply reply = std::string(c.method) == "GET" ? get(c.path, cookie) : post(c.path, c.body, cookie);
            switch (c.by[r]) {
                case Ok:
                    EXPECT_EQ(reply.status, 200) << reply.body;
                    // Status 200 alone isn't taken as success: a body that reports "ok":false
                    // fails the check as well.
                    EXPECT_EQ(reply.body.find("\"ok\":false"), std::string::npos) << reply.body;
                    break;
                case Refused:
                    EXPECT_EQ(reply.status, 403) << reply.body;
                    EXPECT_NE(reply.body.find("engineer role"), std::string::npos) << reply.body;
                    EXPECT_EQ(state(engineer), before) << "a refused request changed the model";
                    break;
                case LoginFirst:
                    // Both forms of "log in first" are accepted: a page answers with a redirect,
                    // 303, and an API path with 401.
                    EXPECT_TRUE(reply.status == 401 || reply.status == 303) << reply.status << " " << reply.body;
                    EXPECT_EQ(state(engineer), before);
                    break;
            }
        }
        // The WebSocket: the upgrade itself, then each kind of message.
        const std::map<std::string, std::string> headers =
            cookie.empty() ? std::map<std::string, std::string>{} : std::map<std::string, std::string>{{"Cookie", cookie}};
        // Without a session the upgrade itself fails, so there is no connection to send messages
        // on. The LoginFirst column of the WebSocket table is therefore never reached.
        if (r == 0) {
            EXPECT_EQ(vxdemo_test::upgradeStatus(port, headers), 401);
            continue;
        }
        WsClient ws(port, headers);
        ASSERT_TRUE(ws.waitFor([](const Message& m) { return typeOf(m) == "hello"; }, kWait));
        // Differs by role: 42 for the viewer, 43 for the operator, 44 for the engineer. None
        // equals the 33 set by the script, so a broadcast with this value can only stem from the
        // current role's message. The gauge's maximum, 131 to 133, varies in the same way, so a
        // wrongly accepted edit would show in state().
        const std::string value = std::to_string(41 + r);
        const std::string doc = "{\"components\":[{\"name\":\"CircularScaleComponent\",\"settings\":{\"bounds\":{\"max\":" +
                                std::to_string(130 + r) +
                                ",\"min\":0,\"tickInterval\":\"auto\"}}}],\"settings\":{\"BindingType\":\"signal\"},"
                                "\"type\":\"CircularGauge\"}";
        // `doc` is JSON text that travels as a string value inside another JSON object. Building
        // the message with Poco escapes its quotes, which simple joining of strings would not do.
        Poco::JSON::Object edit;
        edit.set("type", "param");
        edit.set("handle", gauge);
        edit.set("name", "Configuration");
        edit.set("value", doc);
        edit.set("id", "edit");
        std::ostringstream editText;
        edit.stringify(editText);
        struct WsCase {
            const char* label;
            std::string text;
            Outcome by[4];
            // Called for the messages that arrive after the request was sent. The first one it
            // accepts ends the wait.
            std::function<bool(const Message&)> done;  // the sign that an allowed request was applied
        };
        const WsCase wsCases[] = {
            {"tuning", "{\"type\":\"tuning\",\"handle\":" + std::to_string(knob) +
                           ",\"event\":\"ValueChanged\",\"value\":\"" + value + "\",\"id\":\"tuning\"}",
             {LoginFirst, Refused, Ok, Ok},
             [&](const Message& m) {
                 // The live feed may carry other parameters too, so handle, name and value must
                 // all match before the change counts as this request's effect.
                 return typeOf(m) == "param" && m->getValue<double>("handle") == knob &&
                        m->getValue<std::string>("name") == "Value" && m->getValue<std::string>("value") == value;
             }},
            {"switch", "{\"type\":\"tuning\",\"handle\":" + std::to_string(gearSwitch) +
                           ",\"event\":\"ValueChanged\",\"value\":\"" + std::to_string(r) + "\",\"id\":\"switch\"}",
             {LoginFirst, Refused, Ok, Ok},
             [&](const Message& m) {
                 // The switch is judged by what it does to the model: the variable "gear" must
                 // take the value sent, "2" for the operator and "3" for the engineer.
                 return typeOf(m) == "model" && m->getObject("variables")->get("gear").toString() == std::to_string(r);
             }},
            {"edit", editText.str(), {LoginFirst, Refused, Refused, Ok},
             [&](const Message& m) {
                 return typeOf(m) == "param" && m->getValue<double>("handle") == gauge &&
                        m->getValue<std::string>("name") == "Configuration";
             }},
            {"trend",
             R"({"type":"edit","id":"trend","command":"add_trend","args":[{"name":"accessTrend","series":["speed"],)"
             R"("layout":{"x":0,"y":30,"w":2,"h":2}}]})",
             {LoginFirst, Refused, Refused, Ok},
             [](const Message& m) {
                 // getValue() throws when a member is missing, so has() must come first for
                 // messages that may lack an id.
                 return typeOf(m) == "edited" && m->has("id") && m->getValue<std::string>("id") == "trend";
             }},
            {"save", "{\"type\":\"save\",\"id\":\"save\"}", {LoginFirst, Refused, Refused, Ok},
             [](const Message& m) { return typeOf(m) == "saved"; }},
        };
        for (const WsCase& c : wsCases) {
            SCOPED_TRACE(c.label);
            const std::string before = state(engineer);
            // Kept besides state() because a save changes the file and not the running model. Only
            // comparing the file's contents can show that a refused save wrote nothing.
            const std::string savedBefore = readFile(files.modelFile());
            ws.send(c.text);
            if (c.by[r] == Ok) {
                EXPECT_TRUE(ws.waitFor(c.done, kWait)) << "the allowed request was not applied";
            } else {
                Message error = ws.waitFor(
                    [&](const Message& m) {
                        // The error carries the id of the message it refuses, and each case uses
                        // its label as that id. A label that differs from the id in its text would
                        // make the wait run out although the host did refuse.
                        return typeOf(m) == "error" && m->has("id") && m->getValue<std::string>("id") == c.label;
                    },
                    kWait);
                ASSERT_TRUE(error) << "no refusal";
                EXPECT_NE(error->getValue<std::string>("message").find("not allowed"), std::string::npos);
                EXPECT_EQ(state(engineer), before) << "a refused message changed the model";
                EXPECT_EQ(readFile(files.modelFile()), savedBefore) << "a refused save wrote the file";
            }
        }
    }
    // Scripts for automation: the bearer token, and nothing less.
    Reply withToken = request(port, "POST", "/api/script", R"({"call":"set","args":["throttle",55]})",
                              {{"Authorization", "Bearer " + files.token}});
    EXPECT_EQ(withToken.status, 200) << withToken.body;
    // Same length as the real token and different only in its last character, so a check of the
    // length or of the beginning alone would be caught. It asks for 56 instead of 55, so the state
    // check below would reveal it if the script ran.
    Reply wrongToken = request(port, "POST", "/api/script", R"({"call":"set","args":["throttle",56]})",
                               {{"Authorization", "Bearer " + files.token.substr(0, files.token.size() - 1) + "x"}});
    EXPECT_EQ(wrongToken.status, 401);
    // The space after 55 belongs to the search: state() writes one after the throttle, so 55.5 or
    // 550 wouldn't match.
    EXPECT_NE(state(engineer).find("throttle=55 "), std::string::npos) << state(engineer);
    // A monitor reads the health answer with the token; without it, it must log in.
    EXPECT_EQ(request(port, "GET", "/api/health", {}, {{"Authorization", "Bearer " + files.token}}).status, 200);
    EXPECT_EQ(request(port, "GET", "/api/health").status, 401);
}

// ---- sessions -----------------------------------------------------------------------

TEST_F(AccessHostTest, LoginSetsAStrictHttpOnlyCookieAndLogoutEndsTheSession) {
    start();
    const Account& a = files.account("operator");
    // Uses request() and not login(), because the attributes checked below are in the full
    // Set-Cookie header, which login() cuts off.
    Reply r = request(port, "POST", "/api/login", std::string("{\"user\":\"") + a.name + "\",\"password\":\"" + a.password + "\"}");
    ASSERT_EQ(r.status, 200) << r.body;
    // Max-Age counts seconds: 28800 / 3600 = 8 hours.
    for (const char* attr : {"HttpOnly", "SameSite=Strict", "Path=/", "Max-Age=28800"}) {
        EXPECT_NE(r.setCookie.find(attr), std::string::npos) << attr << " missing in " << r.setCookie;
    }
    EXPECT_EQ(r.setCookie.find("Secure"), std::string::npos) << "Secure on plain HTTP would never be sent back";
    EXPECT_EQ(r.hsts, "") << "plain HTTP cannot promise TLS";
    EXPECT_EQ(r.cacheControl, "no-store");
    const std::string cookie = cookieOf(r.setCookie);
    // "vx_session=" has 11 characters and the id 64, so the pair must be 75 long.
    EXPECT_EQ(cookie.size(), std::string("vx_session=").size() + 64);
    Message me = get("/api/session", cookie).json();
    ASSERT_TRUE(me);
    EXPECT_EQ(me->getValue<std::string>("user"), "otto");
    EXPECT_EQ(me->getValue<std::string>("role"), "operator");
    // "may" holds what this user is allowed to do, while "needs" below names the lowest role for
    // each action and so doesn't depend on who asks.
    EXPECT_TRUE(me->getObject("may")->getValue<bool>("operate"));
    EXPECT_FALSE(me->getObject("may")->getValue<bool>("edit"));
    // The role each action needs, for the page's reasons.
    EXPECT_EQ(me->getObject("needs")->getValue<std::string>("operate"), "operator");
    EXPECT_EQ(me->getObject("needs")->getValue<std::string>("edit"), "engineer");
    EXPECT_EQ(me->getObject("needs")->getValue<std::string>("watch"), "viewer");
    // Which message needs which action: exactly the table the page's tests read.
    ASSERT_TRUE(me->getObject("actions"));
    // Ties the host's table to the fixture used by the page's unit tests. Adding a message type or
    // changing the action it needs means changing both, or this fails.
    EXPECT_EQ(stringOf(me->getObject("actions")), stringOf(pageFixture("message-actions.json")->getObject("actions")));

    // Two connections share one session, and both must have received their hello before the
    // logout. One then sends a message and the other stays silent, because the host has to end
    // both kinds.
    WsClient ws(port, {{"Cookie", cookie}});
    ASSERT_TRUE(ws.waitFor([](const Message& m) { return typeOf(m) == "hello"; }, kWait));
    WsClient quiet(port, {{"Cookie", cookie}});
    ASSERT_TRUE(quiet.waitFor([](const Message& m) { return typeOf(m) == "hello"; }, kWait));
    Reply out = post("/api/logout", "{}", cookie);
    EXPECT_EQ(out.status, 200);
    EXPECT_NE(out.setCookie.find("Max-Age=0"), std::string::npos);
    // The old cookie is sent again on purpose. Max-Age=0 only makes a browser drop its copy, so
    // these two requests show that the host itself no longer accepts the session.
    EXPECT_EQ(get("/api/session", cookie).status, 401);
    EXPECT_EQ(get("/api/model", cookie).status, 401);
    // The open WebSocket of that session is refused and closed at its next
    // message, with the code the page reads and why.
    ws.send("{\"type\":\"tuning\",\"handle\":1,\"event\":\"ValueChanged\",\"value\":\"1\"}");
    Message ended = ws.waitFor([](const Message& m) { return typeOf(m) == "error"; }, kWait);
    ASSERT_TRUE(ended);
    // optValue() gives the default for a missing member, so an error without a code fails this
    // comparison instead of throwing.
    EXPECT_EQ(ended->optValue<std::string>("code", ""), "session-ended");
    EXPECT_EQ(ended->optValue<std::string>("reason", ""), "logout");
    EXPECT_TRUE(ws.waitClosed(kWait));
    // One that sends nothing is closed too: the live feed stops with the session.
    EXPECT_TRUE(quiet.waitClosed(kWait)) << "a logged-out page still gets the live feed";
    EXPECT_EQ(vxdemo_test::upgradeStatus(port, {{"Cookie", cookie}}), 401);
}

TEST_F(AccessHostTest, ThePageWithoutASessionSendsToTheLoginPageWhichLeadsBackToTheViewAskedFor) {
    start();
    struct Case {
        std::string path, location;
    };
    // `next` is added only when the address has a query worth returning to. It is percent-encoded,
    // so "/?kiosk" becomes %2F%3Fkiosk, and the & before "theme" becomes %26; left as it is, that
    // & would end `next` early and start a parameter of the login page. The last path is 602
    // characters long and is dropped.
    const Case cases[] = {
        {"/", "/login.html"},
        {"/index.html", "/login.html"},
        {"/?kiosk", "/login.html?next=%2F%3Fkiosk"},
        {"/index.html?kiosk&theme=dark", "/login.html?next=%2Findex.html%3Fkiosk%26theme%3Ddark"},
        // Not worth carrying through the login: too long.
        {"/?" + std::string(600, 'k'), "/login.html"},
    };
    for (const Case& c : cases) {
        // The session doesn't follow redirects, so the 303 and its Location can be checked
        // directly.
        Reply r = request(port, "GET", c.path);
        EXPECT_EQ(r.status, 303) << c.path;
        EXPECT_EQ(r.location, c.location) << c.path;
    }
}

// If the two answers differed, trying names would reveal which users exist. Both the status and
// the whole body are therefore compared.
TEST_F(AccessHostTest, AWrongPasswordAndAnUnknownNameGetTheSameAnswer) {
    start();
    Reply wrong = request(port, "POST", "/api/login", R"({"user":"otto","password":"nope"})");
    Reply unknown = request(port, "POST", "/api/login", R"({"user":"nobody","password":"nope"})");
    EXPECT_EQ(wrong.status, 401);
    EXPECT_EQ(unknown.status, 401);
    EXPECT_EQ(wrong.body, unknown.body);
    EXPECT_TRUE(wrong.setCookie.empty());
    // A request without a password is malformed, not a failed login, and so gets 400.
    EXPECT_EQ(request(port, "POST", "/api/login", R"({"user":"otto"})").status, 400);
}

TEST_F(AccessHostTest, RepeatedFailuresSlowDownEvenTheRightPassword) {
    start();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(request(port, "POST", "/api/login", R"({"user":"otto","password":"guess"})").status, 401) << i;
    }
    // The fourth failure asks for a 1 s wait, the fifth for 2 s: an attempt
    // within it is not even checked.
    EXPECT_EQ(request(port, "POST", "/api/login", R"({"user":"otto","password":"guess"})").status, 401);
    // Longer than the 1 s wait, so the fifth attempt is really checked: it gets 401, counts as a
    // failure and starts the 2 s wait. The right password follows at once, falls within that wait
    // and gets 429. With a sleep under 1 s the fifth attempt would itself be turned away.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(request(port, "POST", "/api/login", R"({"user":"otto","password":"guess"})").status, 401);
    const Account& a = files.account("operator");
    Reply throttled =
        request(port, "POST", "/api/login", std::string("{\"user\":\"otto\",\"password\":\"") + a.password + "\"}");
    EXPECT_EQ(throttled.status, 429) << throttled.body;
    EXPECT_TRUE(throttled.setCookie.empty());
    // Another user from the same address is not held up by otto's count.
    EXPECT_FALSE(login("viewer").empty());
}

// The host rereads its users on SIGHUP without a restart. Only users whose entry changed lose
// their sessions, and a file with an error is refused as a whole, leaving the earlier users in
// force.
TEST_F(AccessHostTest, ANewUsersFileTakesEffectOnSighupAndABrokenOneIsRefused) {
    start();
    struct Case {
        const char* role;
        const char* change;  // what the new file changes for this user
        int sessionAfter;    // GET /api/session with the old cookie
    };
    const Case cases[] = {
        {"operator", "role", 401},      // otto becomes a viewer: logged out
        {"viewer", "password", 401},    // vera's new password: logged out
        {"engineer", "nothing", 200},   // erin keeps her session
    };
    std::map<std::string, std::string> cookies;
    for (const Case& c : cases) cookies[c.role] = login(c.role);
    std::string users = readFile(files.usersFile());
    // The inner search finds otto first, so the replacement starts from his entry and hits his
    // role. The 10 characters replaced are the eight letters of "operator" and its two quotes.
    users.replace(users.find("\"operator\"", users.find("\"otto\"")), 10, "\"viewer\"");
    const std::string veraHash = files.hashes[0];
    const std::string newPassword = "vera-new-Lp5s2d";
    users.replace(users.find(veraHash), veraHash.size(), vxdemo::hashPassword(newPassword));
    writeSecretFile(files.usersFile(), users);
    host->signal(SIGHUP);
    // The signal returns before the host has read the file, so the test polls standard error for
    // up to 300 x 20 ms = 6 s. If the message never comes, the loop simply ends and the checks
    // below fail.
    for (int i = 0; i < 300 && host->standardError().find("users file read again") == std::string::npos; ++i) {
        std::this_thread::sleep_for(20ms);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.role) + ", changed: " + c.change);
        EXPECT_EQ(get("/api/session", cookies[c.role]).status, c.sessionAfter);
    }
    // Each logs in again with what the new file says.
    Reply vera = request(port, "POST", "/api/login", "{\"user\":\"vera\",\"password\":\"" + newPassword + "\"}");
    EXPECT_EQ(vera.status, 200) << vera.body;
    // login("operator") picks the account by its original role, so this is still otto with his
    // unchanged password. The role he now gets comes from the new file.
    Message otto = get("/api/session", login("operator")).json();
    ASSERT_TRUE(otto);
    EXPECT_EQ(otto->getValue<std::string>("role"), "viewer");

    // Valid JSON, but with a number where a name belongs. The error must point at the spot,
    // users[0].name.
    writeSecretFile(files.usersFile(), "{\"users\": [ {\"name\": 5 } ]}");
    host->signal(SIGHUP);
    for (int i = 0; i < 300 && host->standardError().find("users file refused") == std::string::npos; ++i) {
        std::this_thread::sleep_for(20ms);
    }
    const std::string err = host->standardError();
    EXPECT_NE(err.find("users file refused"), std::string::npos) << err;
    EXPECT_NE(err.find("users[0].name"), std::string::npos) << err;
    // Checks that a refused file doesn't leave the host without users, or with only part of them:
    // erin's session from before both signals must still work.
    EXPECT_EQ(get("/api/session", cookies["engineer"]).status, 200) << "the previous users stay";
}

// ---- sessions across a restart ------------------------------------------------------

namespace {

/// Runs one statement on a stopped host's session file.
void alterSessionFile(const std::string& path, const std::string& sql) {
    // Only for use while the host is stopped, since it writes to the database behind the host's
    // back. A failed ASSERT here leaves just this function; the test that called it goes on.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    // On failure SQLite allocates the message, which has to be released with sqlite3_free; on
    // success the pointer stays null, and freeing null does nothing.
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

}  // namespace

// Opens five sessions before the stop, three of them erin's. One is to be kept, one is logged out,
// one is made idle, and otto's and vera's fall to changes in the users file. After the restart
// exactly one may work, and each of the others must still say why it ended.
TEST_F(AccessHostTest, SessionsOutliveARestartUnlessTheyEndedOrTheUsersFileNoLongerKeepsThem) {
    start();
    struct Case {
        const char* role;
        const char* between;  // what happens to the user's session while the host is down
        int status;           // GET /api/session with the old cookie after the restart
        const char* reason;   // and why it ended
    };
    const Case cases[] = {
        {"engineer", "nothing", 200, ""},
        {"operator", "removed from the users file", 401, "revoked"},
        {"viewer", "password changed", 401, "changed"},
    };
    std::map<std::string, std::string> cookies;
    for (const Case& c : cases) cookies[c.role] = login(c.role);
    const std::string loggedOut = login("engineer");
    ASSERT_EQ(post("/api/logout", "{}", loggedOut).status, 200);
    // Must be the last login before the stop: the SQL below finds this session as the most
    // recently used one that hasn't ended. Any request with another cookie after it would make the
    // statement age the wrong session.
    const std::string idle = login("engineer");
    ASSERT_EQ(host->stop(SIGTERM, kWait), 0) << host->standardError();
    host.reset();

    // Only hashes of the ids are kept, in a file only the owner may read.
    struct stat st{};
    ASSERT_EQ(::stat(files.sessionFile().c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions; 0600 is read and write for the
    // owner and nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string bytes = readFile(files.sessionFile());
    for (const auto& kv : cookies) {
        // Only the id after "=" is searched for, since the cookie's name isn't secret and the pair
        // would never be stored in that form anyway.
        const std::string id = kv.second.substr(kv.second.find('=') + 1);
        EXPECT_EQ(bytes.find(id), std::string::npos) << "a session id stored as it is";
    }
    for (const std::string& secret : files.secrets()) EXPECT_EQ(bytes.find(secret), std::string::npos);

    // While the host is down: otto goes, vera gets a new password, and the
    // last session has been idle for an hour (the idle time is 15 minutes).
    std::string users = readFile(files.usersFile());
    const std::size_t otto = users.find("{\"name\":\"otto\"");
    // Removes otto's entry with the comma after it: one character for the closing brace and one
    // for the comma, hence the + 2. This works because he stands between two others and his entry
    // has no nested braces; for the last user there would be no comma to take.
    users.erase(otto, users.find('}', otto) + 2 - otto);
    users.replace(users.find(files.hashes[0]), files.hashes[0].size(), vxdemo::hashPassword("vera-new-Lp5s2d"));
    writeSecretFile(files.usersFile(), users);
    // last_used is in milliseconds, so 3600000 moves it back one hour. The condition ended = ''
    // keeps the logged-out session from being picked.
    alterSessionFile(files.sessionFile(),
                     "UPDATE sessions SET last_used = last_used - 3600000 WHERE last_used = (SELECT MAX(last_used) FROM sessions"
                     " WHERE ended = '')");
    start();
    const std::string kept = vxdemo_test::waitForStandardError(*host, "session(s) kept from before the restart");
    // Only erin's first session counts as kept. The logged-out, idle, revoked and changed ones
    // must be left out of the number.
    EXPECT_NE(kept.find("1 session(s) kept from before the restart"), std::string::npos) << kept;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.role) + ", between: " + c.between);
        Reply r = get("/api/session", cookies[c.role]);
        EXPECT_EQ(r.status, c.status) << r.body;
        Message m = r.json();
        ASSERT_TRUE(m) << r.body;
        if (c.status == 200) {
            EXPECT_EQ(m->getValue<std::string>("user"), "erin");
            EXPECT_EQ(m->getValue<std::string>("role"), "engineer");
        } else {
            EXPECT_EQ(m->optValue<std::string>("code", ""), "session-ended");
            EXPECT_EQ(m->optValue<std::string>("reason", ""), c.reason);
        }
    }
    // The kept session carries the live feed on, as before the restart.
    WsClient ws(port, {{"Cookie", cookies["engineer"]}});
    EXPECT_TRUE(ws.waitFor([](const Message& m) { return typeOf(m) == "hello"; }, kWait));
    EXPECT_EQ(vxdemo_test::upgradeStatus(port, {{"Cookie", cookies["operator"]}}), 401);
    // A session that ended before the restart stays ended, and says how.
    Message out = get("/api/session", loggedOut).json();
    ASSERT_TRUE(out);
    EXPECT_EQ(out->optValue<std::string>("reason", ""), "logout");
    // Idle time goes on counting while the host is down: last_used comes from the file, so the
    // session is already too old at its first request.
    Reply expired = get("/api/session", idle);
    EXPECT_EQ(expired.status, 401);
    Message e = expired.json();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->optValue<std::string>("reason", ""), "idle");
    EXPECT_EQ(e->optValue<int>("idleMinutes", 0), 15);
    // The page asked for goes to the login page with why.
    Reply page = get("/?kiosk", idle);
    EXPECT_EQ(page.status, 303);
    EXPECT_EQ(page.location, "/login.html?ended=idle&idle=15&next=%2F%3Fkiosk") << page.location;
    // No cookie at all has a code of its own, "no-session", so the page can tell a visitor who
    // never logged in from one whose session has ended.
    EXPECT_EQ(get("/api/session", "").json()->optValue<std::string>("code", ""), "no-session");
}

TEST_F(AccessHostTest, WithoutAFileForTheSessionsARestartEndsThemAndTheAnswerSaysSo) {
    // A directory where the file should be: the host serves on, without it.
    ASSERT_EQ(::mkdir(files.sessionFile().c_str(), 0700), 0);
    // SQLite can't open a directory as a database, so the host has nowhere to keep its sessions.
    // It must warn and still serve, with logins that work until it stops.
    start();
    const std::string err = vxdemo_test::waitForStandardError(*host, "sessions end with the host");
    EXPECT_NE(err.find("sessions end with the host"), std::string::npos) << err;
    const std::string op = login("operator");
    ASSERT_EQ(get("/api/session", op).status, 200);
    ASSERT_EQ(host->stop(SIGTERM, kWait), 0) << host->standardError();
    host.reset();
    start();
    Reply r = get("/api/session", op);
    EXPECT_EQ(r.status, 401);
    Message m = r.json();
    ASSERT_TRUE(m);
    // The new process has no record of this session, yet the answer must give the restart as the
    // reason rather than treat the cookie as if none had been sent.
    EXPECT_EQ(m->optValue<std::string>("reason", ""), "restart");
    ::rmdir(files.sessionFile().c_str());
}

// ---- the journal --------------------------------------------------------------------

TEST_F(AccessHostTest, TheJournalRecordsWhoChangedWhatAndSurvivesARestart) {
    start();
    const std::string op = login("operator");
    {
        WsClient ws(port, {{"Cookie", op}});
        Message h = ws.waitFor([](const Message& m) { return typeOf(m) == "hello"; }, kWait);
        ASSERT_TRUE(h);
        knob = handleNamed(h, "throttleKnob");
        ws.send("{\"type\":\"tuning\",\"handle\":" + std::to_string(knob) +
                ",\"event\":\"ValueChanged\",\"value\":\"77\"}");
        // Each step waits for its effect before the next is sent. This fixes the order of the
        // journal rows, which is compared as a whole further down.
        ASSERT_TRUE(ws.waitFor([&](const Message& m) {
            return typeOf(m) == "param" && m->getValue<std::string>("name") == "Value" &&
                   m->getValue<std::string>("value") == "77";
        }, kWait));
        ws.send("{\"type\":\"tuning\",\"handle\":" + std::to_string(handleNamed(h, "gearSwitch")) +
                ",\"event\":\"ValueChanged\",\"value\":\"2\"}");
        ASSERT_TRUE(ws.waitFor([&](const Message& m) {
            return typeOf(m) == "model" && m->getObject("variables")->get("gear").toString() == "2";
        }, kWait));
        ws.send("{\"type\":\"save\",\"id\":\"s\"}");
        ASSERT_TRUE(ws.waitFor([](const Message& m) { return typeOf(m) == "error"; }, kWait));
    }
    // The console's scripts are journaled too.
    host->writeStdin("set throttle 31\n");
    // Waits for the script's answer, so that it has run, and can be in the journal, before the
    // host is stopped.
    ASSERT_FALSE(host->waitForLine([](const std::string& l) { return l.find("\"ok\":true") != std::string::npos; }, kWait)
                     .empty());
    ASSERT_EQ(host->stop(SIGTERM, kWait), 0) << host->standardError();
    host.reset();
    start();
    const std::string eng = login("engineer");
    // Filtering by user and by block leaves one row. The console's later change of the throttle
    // belongs to another user, and the gear switch to another block.
    Reply r = get("/api/audit?user=otto&block=throttleKnob", eng);
    ASSERT_EQ(r.status, 200) << r.body;
    Message m = r.json();
    ASSERT_TRUE(m);
    Poco::JSON::Array::Ptr entries = m->getArray("entries");
    ASSERT_EQ(entries->size(), 1u) << r.body;
    Message e = entries->getObject(0);
    EXPECT_EQ(e->getValue<std::string>("user"), "otto");
    EXPECT_EQ(e->getValue<std::string>("role"), "operator");
    EXPECT_EQ(e->getValue<std::string>("action"), "tuning");
    EXPECT_EQ(e->getValue<std::string>("address"), "127.0.0.1");
    EXPECT_EQ(e->getValue<std::string>("oldValue"), "20");
    EXPECT_EQ(e->getValue<std::string>("newValue"), "77");
    EXPECT_EQ(e->getValue<std::string>("outcome"), "done");
    // Requests without a session are journaled once a minute per address.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(get("/api/model", "").status, 401);
    EXPECT_EQ(vxdemo_test::upgradeStatus(port, {}), 401);
    Message anonymous = get("/api/audit?user=(nobody)", eng).json();
    ASSERT_TRUE(anonymous);
    // Four requests were refused, three for the model and one upgrade, but they fall within the
    // same minute from the same address. Only the first is written, which is why the detail names
    // /api/model and not the WebSocket path.
    ASSERT_EQ(anonymous->getArray("entries")->size(), 1u);
    EXPECT_EQ(anonymous->getArray("entries")->getObject(0)->getValue<std::string>("detail"), "not logged in: /api/model");
    EXPECT_EQ(anonymous->getArray("entries")->getObject(0)->getValue<std::string>("outcome"), "refused");
    // The switch, the refused save and the login are there too.
    Message all = get("/api/audit?user=otto", eng).json();
    ASSERT_TRUE(all);
    std::string actions;
    for (std::size_t i = 0; i < all->getArray("entries")->size(); ++i) {
        Message x = all->getArray("entries")->getObject(static_cast<unsigned>(i));
        actions += x->getValue<std::string>("action") + ":" + x->getValue<std::string>("outcome") + " ";
    }
    // The newest entry comes first, so this reads backwards: login, knob, switch, and at last the
    // save that the operator wasn't allowed.
    EXPECT_EQ(actions, "save:refused switch:done tuning:done login:done ");
    Message console = get("/api/audit?user=console", eng).json();
    ASSERT_TRUE(console);
    ASSERT_EQ(console->getArray("entries")->size(), 1u);
    EXPECT_EQ(console->getArray("entries")->getObject(0)->getValue<std::string>("newValue"), "set throttle 31");
    // A time window after all of it finds nothing.
    const std::string later = std::to_string(e->getValue<std::int64_t>("time") + 3600 * 1000);
    // The start of the window is the knob's change plus 3600 * 1000 ms, one hour later than
    // anything this test has done.
    Message none = get("/api/audit?from=" + later, eng).json();
    ASSERT_TRUE(none);
    EXPECT_EQ(none->getArray("entries")->size(), 0u);
    EXPECT_EQ(get("/api/audit?limit=0", eng).status, 400);
    // An unknown parameter is an error and isn't ignored, so a mistyped filter can't pass for an
    // unfiltered result.
    EXPECT_EQ(get("/api/audit?colour=red", eng).status, 400);
}

// One viewer sends many large messages that the role check refuses. Every message must be answered
// and counted, yet the journal may gain only about one short row a second, so the test checks the
// counts, the number of rows and the bytes on disk.
TEST_F(AccessHostTest, AViewersFloodOfLargeRefusedMessagesCostsTheJournalAShortRowASecond) {
    start();
    const std::string viewer = login("viewer");
    const std::string eng = login("engineer");
    // SQLite's write-ahead log holds new rows until they are moved into the main file. Both are
    // added up, so growth can't hide in either.
    auto journalBytes = [&] {
        return readFile(files.auditFile()).size() + readFile(files.auditFile() + "-wal").size();
    };
    const std::size_t bytesBefore = journalBytes();
    // 1500 messages of about 65 kB come to some 97 MB, far above the 1 MiB of growth allowed
    // below. If the texts were stored whole, the limit would clearly be passed.
    const int flood = 1500;
    const auto began = std::chrono::steady_clock::now();
    {
        WsClient ws(port, {{"Cookie", viewer}});
        Message h = ws.waitFor([](const Message& m) { return typeOf(m) == "hello"; }, kWait);
        ASSERT_TRUE(h);
        knob = handleNamed(h, "throttleKnob");
        // 65 kB of digits: a finite number text, so only the role refuses it.
        const std::string big = std::string(65000, '0') + "1";
        const std::string text = "{\"type\":\"tuning\",\"handle\":" + std::to_string(knob) +
                                 ",\"event\":\"ValueChanging\",\"value\":\"" + big + "\"}";
        for (int i = 0; i < flood; ++i) ws.send(text);
        // Each is answered; the last answer means the host has read them all.
        int refused = 0;
        while (refused < flood && ws.waitFor([](const Message& m) { return typeOf(m) == "error"; }, kWait)) ++refused;
        ASSERT_EQ(refused, flood);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // The connection's end writes what its last second counted.
    std::size_t total = 0, rows = 0;
    const auto until = std::chrono::steady_clock::now() + kWait;
    Poco::JSON::Array::Ptr entries;
    // Polls the journal, because the last row is only written once the host has noticed the closed
    // connection. It ends when the counts add up to the whole flood or when the waiting time is
    // over.
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Message m = get("/api/audit?limit=1000&user=vera", eng).json();
        ASSERT_TRUE(m);
        entries = m->getArray("entries");
        // Each round reads the whole list again, so the sums must start from zero or earlier rows
        // would be counted twice.
        total = rows = 0;
        for (std::size_t i = 0; i < entries->size(); ++i) {
            Message e = entries->getObject(static_cast<unsigned>(i));
            // Refused tunings are listed under the action they lack, "operate", and not as
            // "tuning" like those carried out. Vera's login and other rows are skipped.
            if (e->getValue<std::string>("action") != "operate") continue;
            ++rows;
            const std::string d = e->getValue<std::string>("detail");
            const std::string mark = "refused \u00d7";
            // A row that starts with the mark stands for several refusals, any other row for one.
            // In "refused ×25" followed by more text, stoul reads 25 and stops at the first
            // character that isn't a digit. The × takes more than one byte in UTF-8, so the offset
            // comes from mark.size() and not from counting letters.
            total += d.rfind(mark, 0) == 0 ? std::stoul(d.substr(mark.size())) : 1;
            EXPECT_NE(d.find("not allowed: this needs the operator role"), std::string::npos) << d;
            EXPECT_LE(e->getValue<std::string>("newValue").size(), 200u) << "the message's text is cut";
        }
    } while (total < static_cast<std::size_t>(flood) && std::chrono::steady_clock::now() < until);
    EXPECT_EQ(total, static_cast<std::size_t>(flood)) << "every refusal counted once";
    // Allows two rows beyond the elapsed seconds for the partly filled ones at the start and end.
    // A flood that took 3.4 s may leave at most 5 rows.
    EXPECT_LE(static_cast<double>(rows), seconds + 2) << "about one row a second over " << seconds << " s";
    // Without the cut and the count it would hold 1500 x 65 kB.
    EXPECT_LT(journalBytes(), bytesBefore + (1u << 20)) << "the flood costs the journal little";
    EXPECT_EQ(host->stop(SIGTERM, kWait), 0) << host->standardError();
    // Measured again after the stop, when the write-ahead log may have been merged into the main
    // file.
    EXPECT_LT(journalBytes(), bytesBefore + (1u << 20)) << "nor once it is all on disk";
    host.reset();
}

// ---- secrets --------------------------------------------------------------------------

TEST_F(AccessHostTest, NoSecretInLogsAnswersJournalOrSavedModel) {
    start();
    const std::string eng = login("engineer");
    // The id alone, without the cookie's name, so that it is found wherever it might turn up.
    const std::string sessionId = eng.substr(eng.find('=') + 1);
    login("viewer");
    // A password typed into the name box must not be written down either.
    answers.push_back(request(port, "POST", "/api/login", "{\"user\":\"" + files.account("operator").password +
                                                              "\",\"password\":\"x\"}").body);
    answers.push_back(request(port, "POST", "/api/script", R"({"call":"save","args":[]})",
                              {{"Authorization", "Bearer " + files.token}}).body);
    {
        WsClient ws(port, {{"Cookie", eng}});
        ASSERT_TRUE(ws.waitFor([](const Message& m) { return typeOf(m) == "hello"; }, kWait));
        ws.send("{\"type\":\"save\",\"id\":\"s\"}");
        ASSERT_TRUE(ws.waitFor([](const Message& m) { return typeOf(m) == "saved"; }, kWait));
    }
    answers.push_back(get("/api/audit", eng).body);
    answers.push_back(get("/api/session", eng).body);
    // Stopped before the places are collected, so that the output, the saved model and the journal
    // are complete when they are searched.
    ASSERT_EQ(host->stop(SIGTERM, kWait), 0);
    std::vector<std::pair<std::string, std::string>> places = {
        {"standard output", host->standardOutput()},
        {"standard error", host->standardError()},
        {"saved model", readFile(files.modelFile())},
        {"journal", readFile(files.auditFile()) + readFile(files.auditFile() + "-wal")},
    };
    host.reset();
    std::string allAnswers;
    for (const std::string& a : answers) allAnswers += a + "\n";
    places.emplace_back("answers", allAnswers);
    std::vector<std::string> secrets = files.secrets();
    secrets.push_back(sessionId);
    // An empty journal would pass every search below without proving anything. The index 3 depends
    // on the order of the list above.
    ASSERT_FALSE(places[3].second.empty()) << "the journal was not written";
    for (const auto& place : places) {
        for (const std::string& secret : secrets) {
            EXPECT_EQ(place.second.find(secret), std::string::npos) << "a secret in the " << place.first;
        }
        // Argon2 hashes begin with this text, so this also catches a hash that isn't among those
        // the test knows.
        EXPECT_EQ(place.second.find("$argon2"), std::string::npos) << "a hash in the " << place.first;
    }
}

// ---- where the host may serve -----------------------------------------------------------

TEST(AccessHostStart, BeyondLoopbackWithoutUsersAndTlsIsRefusedWithWhatIsMissing) {
    // A host that is to listen beyond loopback must be given both users and TLS. Each case leaves
    // out one or both, and the message has to name exactly what is missing.
    Scratch files;
    const struct {
        std::vector<std::string> args;
        const char* missing;
    } cases[] = {
        {{"--bind", "0.0.0.0"}, "--users FILE and --tls-cert"},
        {{"--bind", "0.0.0.0", "--users", files.usersFile()}, "needs --tls-cert FILE --tls-key FILE"},
        {{"--bind", "::", "--tls-cert", files.dir + "/c.pem", "--tls-key", files.dir + "/k.pem"}, "needs --users FILE"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--port", "0"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Started directly and not through startHost(), because this process is expected to exit
        // and never to announce a port. Status 2 stands for unusable arguments; a users file with
        // an error gives 1, as a later test shows.
        HostProcess host(args);
        EXPECT_EQ(host.waitForExit(kWait), 2);
        EXPECT_NE(host.standardError().find(c.missing), std::string::npos) << host.standardError();
        EXPECT_EQ(host.standardOutput().find("Serving"), std::string::npos);
    }
    // A password isn't accepted as an argument, where it would show up in the system's process
    // list.
    HostProcess noSecretArgument({"--port", "0", "--password", "x"});
    EXPECT_EQ(noSecretArgument.waitForExit(kWait), 2);
}

// Without --users there are no roles to enforce. The session answer must then say that access
// control is off and allow each action it lists, even though this request carries no cookie.
TEST(AccessHostStart, WithoutUsersNothingIsRefusedAndTheSessionAnswerCarriesNoTableOfActions) {
    Scratch files;
    std::unique_ptr<HostProcess> host;
    int port = 0;
    startHost(host, port, {"--port", "0", "--model", files.modelFile()});
    Message me = request(port, "GET", "/api/session").json();
    ASSERT_TRUE(me);
    EXPECT_FALSE(me->getValue<bool>("accessControl"));
    EXPECT_FALSE(me->has("actions"));
    for (const auto& [action, may] : *me->getObject("may")) EXPECT_TRUE(may.convert<bool>()) << action;
    stopHost(host);
}

TEST(AccessHostStart, AMalformedUsersFileStopsTheHostWithThePlaceNamed) {
    Scratch files;
    // Well-formed JSON whose only mistake is a password hash that isn't a hash. The message must
    // start with the file's path and then lead to the value, users[0].passwordHash.
    writeSecretFile(files.usersFile(), "{\"users\": [\n  {\"name\": \"ada\", \"passwordHash\": \"plain\", \"roles\": [\"viewer\"]}]}");
    HostProcess host({"--port", "0", "--users", files.usersFile()});
    EXPECT_EQ(host.waitForExit(kWait), 1);
    EXPECT_NE(host.standardError().find(files.usersFile() + ": users[0].passwordHash"), std::string::npos)
        << host.standardError();
}

TEST(AccessHostStart, HashPasswordReadsStandardInputAndPrintsAnArgon2idHash) {
    HostProcess host({"--hash-password"});
    // The password goes in through standard input, which keeps it out of the command line. The
    // output must not repeat it either, as checked below.
    host.writeStdin("tiger lily\n");
    EXPECT_EQ(host.waitForExit(kWait), 0) << host.standardError();
    const std::string out = host.standardOutput();
    ASSERT_EQ(out.rfind("$argon2id$", 0), 0u) << out;
    // Takes the first line without its line end, as it would be pasted into a users file.
    const std::string hash = out.substr(0, out.find('\n'));
    EXPECT_EQ(out.find("tiger"), std::string::npos);
    // The hash works in a users file.
    auto users = vxdemo::parseUsersFile(
        "{\"users\":[{\"name\":\"a\",\"passwordHash\":\"" + hash + "\",\"roles\":[\"viewer\"]}]}", "f");
    // Passing the printed hash through the real parser shows that the two agree on its format,
    // which checking the beginning alone would not.
    EXPECT_EQ(users.at("a").role, vxdemo::Role::Viewer);
}

// ---- TLS -----------------------------------------------------------------------------------

class AccessTlsTest : public AccessHostTest {
protected:
    // Makes a self-signed certificate, valid for one day, in the scratch directory, which already
    // exists because the fixture's members are built before SetUp runs. The loopback address is in
    // subjectAltName because clients check an IP address there.
    void SetUp() override {
        cert = files.dir + "/cert.pem";
        key = files.dir + "/key.pem";
        const int rc = run("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                           "-addext subjectAltName=IP:127.0.0.1 -keyout '" + key + "' -out '" + cert +
                           "' >/dev/null 2>&1");
        ASSERT_EQ(rc, 0) << "openssl could not make a certificate";
        Poco::Net::initializeSSL();
    }
    void TearDown() override {
        // The host is stopped first, and only then is Poco's SSL support shut down, matching the
        // initializeSSL() in SetUp.
        AccessHostTest::TearDown();
        Poco::Net::uninitializeSSL();
    }
    /// A client that trusts only the certificate made for this test.
    Poco::Net::Context::Ptr client() {
        // The certificate is self-signed and so serves as its own authority. With the system's
        // authorities left out and strict verification on, a request succeeds only if the host
        // presents this very certificate.
        Poco::Net::Context::Params p;
        p.caLocation = cert;
        p.verificationMode = Poco::Net::Context::VERIFY_STRICT;
        p.loadDefaultCAs = false;
        Poco::Net::Context::Ptr c = new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, p);
        c->enableExtendedCertificateVerification(false);
        return c;
    }
    /// The exit status of an openssl handshake forced to `version`.
    int handshake(const std::string& version) {
        // `echo` gives s_client some input and then its end, so it quits after the handshake, and
        // `timeout` ends one that hangs. Security level 0 lets the local openssl offer TLS 1.0 and
        // 1.1, which higher levels forbid. Without it, a failure could come from the client itself
        // and would say nothing about the host.
        return run("echo | timeout 20 openssl s_client -connect 127.0.0.1:" + std::to_string(port) + " " + version +
                   " -cipher 'DEFAULT:@SECLEVEL=0' -CAfile '" + cert + "' >/dev/null 2>&1");
    }
    std::string cert, key;
};

TEST_F(AccessTlsTest, ServesHttpsWithSecureCookiesAndRefusesOldProtocolVersions) {
    start({"--tls-cert", cert, "--tls-key", key});
    ASSERT_NE(host->standardOutput().find("Serving https://127.0.0.1:"), std::string::npos);
    const Account& a = files.account("operator");
    Reply r = request(port, "POST", "/api/login",
                      std::string("{\"user\":\"otto\",\"password\":\"") + a.password + "\"}",
                      {{"Origin", "https://127.0.0.1:" + std::to_string(port)}}, client());
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_NE(r.setCookie.find("; Secure"), std::string::npos) << r.setCookie;
    EXPECT_NE(r.setCookie.find("HttpOnly"), std::string::npos);
    Reply me = request(port, "GET", "/api/session", {}, {{"Cookie", cookieOf(r.setCookie)}}, client());
    EXPECT_EQ(me.status, 200) << me.body;
    // Under TLS every answer pins the browser to TLS; API answers are never cached.
    EXPECT_EQ(me.hsts, "max-age=31536000");
    EXPECT_EQ(me.cacheControl, "no-store");
    Reply page = request(port, "GET", "/login.html", {}, {}, client());
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.hsts, "max-age=31536000");
    EXPECT_EQ(page.cacheControl, "no-cache");  // the page revalidates
    EXPECT_NE(page.csp.find("connect-src 'self';"), std::string::npos) << page.csp;
    EXPECT_NE(me.body.find("\"operator\""), std::string::npos);
    // WSS: the live feed and a tuning event over the same session.
    {
        Poco::Net::HTTPSClientSession session("127.0.0.1", static_cast<Poco::UInt16>(port), client());
        Poco::Net::HTTPRequest upgrade(Poco::Net::HTTPRequest::HTTP_GET, "/ws", Poco::Net::HTTPMessage::HTTP_1_1);
        upgrade.setHost("127.0.0.1:" + std::to_string(port));
        upgrade.set("Origin", "https://127.0.0.1:" + std::to_string(port));
        upgrade.set("Cookie", cookieOf(r.setCookie));
        Poco::Net::HTTPResponse response;
        // The constructor carries out the upgrade over the TLS session and throws if the host
        // refuses it, so reaching the next line means that the connection stands.
        Poco::Net::WebSocket ws(session, upgrade, response);
        ws.setReceiveTimeout(Poco::Timespan(30, 0));
        ws.setMaxPayloadSize(64 << 20);
        Poco::Buffer<char> buffer(0);
        // Every frame is a batch of messages.
        auto nextFrame = [&] {
            int flags = 0;
            // receiveFrame() appends to the buffer. Without emptying it first, the new frame would
            // follow the text of the previous one and the parse would fail.
            buffer.resize(0);
            ws.receiveFrame(buffer, flags);
            std::vector<Message> out;
            Message frame = parseObject(std::string(buffer.begin(), buffer.size()));
            // A frame that isn't a batch gives an empty list, so the callers' loops pass over it
            // and ask for the next.
            if (typeOf(frame) != "batch") return out;
            Poco::JSON::Array::Ptr list = frame->getArray("messages");
            for (std::size_t k = 0; list && k < list->size(); ++k) out.push_back(list->getObject(static_cast<unsigned>(k)));
            return out;
        };
        bool hello = false;
        for (int i = 0; i < 20 && !hello; ++i) {
            for (const Message& m : nextFrame()) hello = hello || typeOf(m) == "hello";
        }
        EXPECT_TRUE(hello) << "no hello over WSS";
        const std::string save = "{\"type\":\"save\",\"id\":\"s\"}";
        ws.sendFrame(save.data(), static_cast<int>(save.size()));
        bool refused = false;
        // The live feed goes on between the request and its answer, so far more frames are allowed
        // for than with the hello. The limit counts frames, not time; silence is ended by the 30 s
        // receive timeout.
        for (int i = 0; i < 200 && !refused; ++i) {
            for (const Message& m : nextFrame()) {
                // The message text is read only once the type is known to be "error", because
                // getValue() would throw on other messages that have no such member.
                refused = refused || (typeOf(m) == "error" &&
                                      m->getValue<std::string>("message").find("engineer") != std::string::npos);
            }
        }
        EXPECT_TRUE(refused) << "the operator's save over WSS was not refused";
        ws.shutdown();
    }
    // Plain HTTP on the TLS port is sent to the same place over TLS, and gets nothing else.
    Reply plain = request(port, "GET", "/api/session", {}, {{"Cookie", cookieOf(r.setCookie)}});
    // 308 makes the client repeat the same method at the new address. The cookie sent here is
    // valid, so the check of the body below shows that the host gives away nothing about the
    // session over plain HTTP.
    EXPECT_EQ(plain.status, 308);
    EXPECT_EQ(plain.location, "https://127.0.0.1:" + std::to_string(port) + "/api/session");
    EXPECT_EQ(plain.body.find("operator"), std::string::npos) << plain.body;
    // TLS 1.2 and 1.3 are taken; 1.0 and 1.1 are refused in the handshake.
    EXPECT_EQ(handshake("-tls1_2"), 0);
    EXPECT_EQ(handshake("-tls1_3"), 0);
    EXPECT_NE(handshake("-tls1"), 0);
    EXPECT_NE(handshake("-tls1_1"), 0);
}
