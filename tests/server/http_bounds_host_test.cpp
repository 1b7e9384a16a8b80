// The bounds of the real vx_hmi_server's HTTP side: clients that trickle
// their requests do not keep others out, one address or one login cannot
// take every feed, and one user's logins never end another user's session.
// Clients come from several loopback addresses (127.0.0.x), as from several
// machines.
#include "test_support.hpp"

#include "EmbeddedFiles.hpp"
#include "Users.hpp"

#include <gtest/gtest.h>

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;
using vxdemo_test::HostProcess;
using vxdemo_test::kWait;
using vxdemo_test::startHost;
using vxdemo_test::stopHost;
using vxdemo_test::writeFile;
using vxdemo_test::writeSecretFile;

namespace {

using Clock = std::chrono::steady_clock;

/// Room for the test's own thousand sockets.
void raiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

/// A TCP connection from `source` (a 127.0.0.x address) to the host; -1
/// when it cannot be made.
int connectFrom(const std::string& source, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

struct RawAnswer {
    int status = 0;  ///< 0: no answer in time
    std::string head, body;
};

/// Reads one answer: its head and, unless it is a 101, its body (by its
/// Content-Length). Bytes past it stay unread.
RawAnswer readAnswer(int fd, std::chrono::milliseconds timeout) {
    RawAnswer a;
    const auto until = Clock::now() + timeout;
    std::string in;
    auto fill = [&]() {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
        char c;
        // One byte at a time: what follows a 101 is the feed's, not ours.
        if (::recv(fd, &c, 1, 0) != 1) return false;
        in += c;
        return true;
    };
    while (in.find("\r\n\r\n") == std::string::npos) {
        if (!fill()) return a;
    }
    a.head = in;
    if (a.head.rfind("HTTP/1.1 ", 0) != 0) return a;
    a.status = std::atoi(a.head.c_str() + 9);
    if (a.status == 101) return a;
    std::size_t length = 0;
    const std::size_t at = a.head.find("Content-Length: ");
    if (at != std::string::npos) length = std::strtoul(a.head.c_str() + at + 16, nullptr, 10);
    in.clear();
    while (in.size() < length) {
        if (!fill()) break;
    }
    a.body = in;
    return a;
}

/// The feeds a test holds open; a thread reads and drops what the host
/// sends them, so that none is cut off for not reading.
class Feeds {
public:
    Feeds() : fReader([this] { drain(); }) {}
    ~Feeds() {
        fStop = true;
        fReader.join();
        closeAll();
    }

    /// Opens /ws from `source` with `cookie` (may be empty): the answer's
    /// status and body; a 101's connection is kept open.
    RawAnswer open(const std::string& source, int port, const std::string& cookie) {
        const int fd = connectFrom(source, port);
        if (fd < 0) return {};
        const std::string request = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                    "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
                                    (cookie.empty() ? std::string() : "Cookie: " + cookie + "\r\n") + "\r\n";
        RawAnswer a;
        if (sendAll(fd, request)) a = readAnswer(fd, kWait);
        if (a.status == 101) {
            std::lock_guard<std::mutex> lock(fMutex);
            fOpen.push_back(fd);
        } else {
            ::close(fd);
        }
        return a;
    }
    /// Closes the feed opened last.
    void closeLast() {
        std::lock_guard<std::mutex> lock(fMutex);
        if (fOpen.empty()) return;
        ::close(fOpen.back());
        fOpen.pop_back();
    }
    void closeAll() {
        std::lock_guard<std::mutex> lock(fMutex);
        for (int fd : fOpen) ::close(fd);
        fOpen.clear();
    }

private:
    void drain() {
        char buffer[65536];
        while (!fStop) {
            {
                std::lock_guard<std::mutex> lock(fMutex);
                for (int fd : fOpen) {
                    while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
                    }
                }
            }
            std::this_thread::sleep_for(20ms);
        }
    }

    std::mutex fMutex;
    std::vector<int> fOpen;
    std::atomic<bool> fStop{false};
    std::thread fReader;
};

/// One request with Poco's client from 127.0.0.1.
struct Reply {
    int status = 0;
    std::string setCookie, body;
};

Reply request(int port, const std::string& method, const std::string& path, const std::string& body = {},
              const std::string& cookie = {}) {
    Poco::Net::HTTPClientSession session("127.0.0.1", static_cast<Poco::UInt16>(port));
    session.setTimeout(Poco::Timespan(30, 0));
    Poco::Net::HTTPRequest r(method, path, Poco::Net::HTTPMessage::HTTP_1_1);
    r.setHost("127.0.0.1:" + std::to_string(port));
    if (!cookie.empty()) r.set("Cookie", cookie);
    if (method == "POST") {
        r.setContentType("application/json");
        r.setContentLength(static_cast<std::streamsize>(body.size()));
    }
    Reply reply;
    try {
        session.sendRequest(r) << body;
        Poco::Net::HTTPResponse response;
        std::istream& in = session.receiveResponse(response);
        std::ostringstream out;
        Poco::StreamCopier::copyStream(in, out);
        reply.status = response.getStatus();
        reply.setCookie = response.get("Set-Cookie", "");
        reply.body = out.str();
    } catch (const Poco::Exception& e) {
        reply.body = e.displayText();
    }
    return reply;
}

/// A host with users (one per role) and the demo model, in a scratch directory.
class BoundsHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        raiseOpenFileLimit();
        char tmpl[] = "/tmp/vx_bounds_host_XXXXXX";
        fDir = ::mkdtemp(tmpl);
        std::string users = "{\"users\": [";
        for (std::size_t i = 0; i < kUsers.size(); ++i) {
            users += std::string(i ? "," : "") + "{\"name\":\"" + kUsers[i] + "\",\"passwordHash\":\"" +
                     vxdemo::hashPassword(password(kUsers[i])) + "\",\"roles\":[\"viewer\"]}";
        }
        writeSecretFile(fDir + "/users.json", users + "]}");
        writeFile(fDir + "/model.json", vxdemo::embeddedDemoModelText());
    }
    void TearDown() override {
        stopHost(host);
        const int removed = std::system(("rm -rf '" + fDir + "'").c_str());
        EXPECT_EQ(removed, 0);
    }

    void start(bool withUsers, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"--port", "0", "--model", fDir + "/model.json"};
        if (withUsers) args.insert(args.end(), {"--users", fDir + "/users.json"});
        args.insert(args.end(), extra.begin(), extra.end());
        startHost(host, port, args);
    }

    static std::string password(const std::string& user) { return user + "-pass-Kd83hq"; }

    /// Logs `user` in: the Cookie header's value, empty when refused.
    std::string login(const std::string& user) {
        const Reply r = request(port, "POST", "/api/login",
                                "{\"user\":\"" + user + "\",\"password\":\"" + password(user) + "\"}");
        EXPECT_EQ(r.status, 200) << r.body;
        return r.status == 200 ? r.setCookie.substr(0, r.setCookie.find(';')) : std::string();
    }

    const std::vector<std::string> kUsers = {"ada", "bob", "cy"};
    std::string fDir;
    std::unique_ptr<HostProcess> host;
    int port = -1;
};

// ---- slow clients ---------------------------------------------------------------

TEST_F(BoundsHostTest, AThousandTricklingClientsDoNotKeepTheLoginPageFromOthers) {
    start(true);
    constexpr int kTricklers = 1000;
    // 125 from each of 127.0.0.2 .. 127.0.0.9: under the front door's cap per address.
    std::vector<int> tricklers;
    for (int i = 0; i < kTricklers; ++i) {
        const int fd = connectFrom("127.0.0." + std::to_string(2 + i % 8), port);
        ASSERT_GE(fd, 0) << "connection " << i << ": " << std::strerror(errno);
        tricklers.push_back(fd);
    }
    const std::string head = "GET /login.html HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> sentBytes{0};
    // A byte of the request head per connection every 500 ms: never a whole head.
    std::thread trickle([&] {
        for (std::size_t at = 0; !stop && at < head.size(); ++at) {
            for (int fd : tricklers) {
                if (::send(fd, &head[at], 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) ++sentBytes;
            }
            for (int i = 0; i < 10 && !stop; ++i) std::this_thread::sleep_for(50ms);
        }
    });
    // Meanwhile another client keeps asking for the login page, a new
    // connection each time, for six seconds.
    int asked = 0, answered = 0;
    long worstMs = 0;
    std::string lastFailure;
    const auto until = Clock::now() + 6s;
    while (Clock::now() < until) {
        const auto begin = Clock::now();
        const Reply r = request(port, "GET", "/login.html");
        const long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin).count());
        worstMs = std::max(worstMs, ms);
        ++asked;
        if (r.status == 200 && r.body.find("<html") != std::string::npos && ms < 5000) {
            ++answered;
        } else {
            lastFailure = std::to_string(r.status) + " after " + std::to_string(ms) + " ms: " + r.body.substr(0, 200);
        }
        std::this_thread::sleep_for(50ms);
    }
    // The tricklers were really there: every one still open, none answered.
    int stillOpen = 0;
    for (int fd : tricklers) {
        char c;
        const ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) ++stillOpen;
    }
    stop = true;
    trickle.join();
    for (int fd : tricklers) ::close(fd);
    EXPECT_EQ(stillOpen, kTricklers);
    EXPECT_GE(sentBytes.load(), static_cast<std::size_t>(kTricklers) * 5);
    EXPECT_GT(asked, 10);
    EXPECT_EQ(answered, asked) << "last failure: " << lastFailure;
    std::printf("login page while %d clients trickle: %d requests, the slowest %ld ms\n", kTricklers, asked, worstMs);
}

// ---- request bodies ----------------------------------------------------------------

/// A POST of `size` bytes from 127.0.0.1 that waits for "100 Continue"
/// before its body: the final answer's status (0: none).
int postSized(int port, const std::string& path, std::size_t size, const std::string& cookie) {
    const int fd = connectFrom("127.0.0.1", port);
    if (fd < 0) return 0;
    const std::string head = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                             "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(size) +
                             "\r\nExpect: 100-continue\r\n" +
                             (cookie.empty() ? std::string() : "Cookie: " + cookie + "\r\n") + "\r\n";
    RawAnswer a;
    if (sendAll(fd, head)) a = readAnswer(fd, kWait);
    if (a.status == 100) {
        // Taken: the body (no JSON, so a route that reads it refuses it with 400).
        if (sendAll(fd, std::string(size, 'x'))) a = readAnswer(fd, kWait);
    }
    ::close(fd);
    return a.status;
}

struct BodyCase {
    const char* name;
    const char* path;
    std::size_t size;
    bool loggedIn;
    int status;  ///< 413: refused before the body was read
};

class BodyLimitTest : public BoundsHostTest, public ::testing::WithParamInterface<std::vector<BodyCase>> {};

TEST_P(BodyLimitTest, EachRouteTakesBodiesUpToItsLimitAndNobodyUnknownMoreThanTheSmallOne) {
    start(true);
    const std::string cookie = login("ada");  // a viewer
    for (const BodyCase& c : GetParam()) {
        EXPECT_EQ(postSized(port, c.path, c.size, c.loggedIn ? cookie : ""), c.status) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Host, BodyLimitTest,
    ::testing::Values(std::vector<BodyCase>{
        // A viewer may not import or run scripts (403), but the body was taken first.
        {"model file of 2 MiB, logged in", "/api/model-file", 2u << 20, true, 403},
        {"model file of 8 MiB, logged in", "/api/model-file", 8u << 20, true, 403},
        {"model file over 8 MiB, logged in", "/api/model-file", (8u << 20) + 1, true, 413},
        {"model file of 2 MiB, nobody", "/api/model-file", 2u << 20, false, 413},
        {"script of 100 KiB, logged in", "/api/script", 100u << 10, true, 403},
        {"script over 1 MiB, logged in", "/api/script", (1u << 20) + 1, true, 413},
        {"script of 100 KiB, nobody", "/api/script", 100u << 10, false, 413},
        {"script of 1 KiB, nobody", "/api/script", 1024, false, 401},
        {"login of 4 KiB, not JSON", "/api/login", 4096, false, 400},
        {"login over 4 KiB", "/api/login", 4097, false, 413},
        {"a page file with 64 KiB, logged in", "/index.html", 64u << 10, true, 405},
        {"a page file with more, logged in", "/index.html", (64u << 10) + 1, true, 413},
    }),
    [](const ::testing::TestParamInfo<std::vector<BodyCase>>&) { return std::string("Routes"); });

// ---- feed caps --------------------------------------------------------------------

struct FeedStep {
    const char* source;  ///< the client's address
    int session;         ///< index into the case's logins; -1: none
    int times;           ///< how many feeds this step opens
    int status;          ///< what each of them gets
    const char* textHas = "";  ///< in a refusal's body
    bool closeOneAfter = false;  ///< then close one of the feeds this step opened
};

struct FeedCase {
    const char* name;
    bool withUsers;
    std::vector<const char*> logins;  ///< users logged in first, one session each
    std::vector<FeedStep> steps;
    std::vector<std::string> args = {};  ///< more options for the host
};

class FeedCapsTest : public BoundsHostTest, public ::testing::WithParamInterface<FeedCase> {};

TEST_P(FeedCapsTest, EachCapRefusesTheFeedBeyondItAndNamesItself) {
    const FeedCase& c = GetParam();
    start(c.withUsers, c.args);
    std::vector<std::string> cookies;
    for (const char* user : c.logins) cookies.push_back(login(user));
    Feeds feeds;
    for (std::size_t s = 0; s < c.steps.size(); ++s) {
        const FeedStep& step = c.steps[s];
        const std::string cookie = step.session >= 0 ? cookies.at(static_cast<std::size_t>(step.session)) : "";
        for (int i = 0; i < step.times; ++i) {
            RawAnswer a = feeds.open(step.source, port, cookie);
            // A place given back is free once the host has seen the feed end.
            for (int retry = 0; retry < 100 && s > 0 && c.steps[s - 1].closeOneAfter && i == 0 && a.status != step.status;
                 ++retry) {
                std::this_thread::sleep_for(50ms);
                a = feeds.open(step.source, port, cookie);
            }
            ASSERT_EQ(a.status, step.status) << c.name << ", step " << s << ", feed " << i << ":\n" << a.head << a.body;
            if (step.status != 101) {
                EXPECT_NE(a.body.find(step.textHas), std::string::npos) << a.body;
                EXPECT_NE(a.body.find("\"ok\":false"), std::string::npos) << a.body;
            }
        }
        if (step.closeOneAfter) feeds.closeLast();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Host, FeedCapsTest,
    ::testing::Values(
        FeedCase{"NinthFeedOfOneLogin",
                 true,
                 {"ada", "ada"},
                 {{"127.0.0.2", 0, 8, 101},
                  {"127.0.0.2", 0, 1, 429, "too many feeds for this login (8 at most)"},
                  // From another address the same login is still at its cap ...
                  {"127.0.0.3", 0, 1, 429, "too many feeds for this login (8 at most)"},
                  // ... while another login of the same user, from the same address, is not.
                  {"127.0.0.2", 1, 8, 101}}},
        FeedCase{"AClosedFeedGivesItsPlaceBack",
                 true,
                 {"bob"},
                 {{"127.0.0.2", 0, 8, 101, "", true}, {"127.0.0.2", 0, 1, 101}, {"127.0.0.2", 0, 1, 429, "8 at most"}}},
        FeedCase{"SixtyFifthFeedOfOneAddress",
                 true,
                 {"ada", "ada", "ada", "ada", "ada", "ada", "ada", "ada", "bob"},
                 {{"127.0.0.4", 0, 8, 101},
                  {"127.0.0.4", 1, 8, 101},
                  {"127.0.0.4", 2, 8, 101},
                  {"127.0.0.4", 3, 8, 101},
                  {"127.0.0.4", 4, 8, 101},
                  {"127.0.0.4", 5, 8, 101},
                  {"127.0.0.4", 6, 8, 101},
                  {"127.0.0.4", 7, 8, 101},
                  {"127.0.0.4", 8, 1, 429, "too many feeds from this address (64 at most)"},
                  {"127.0.0.5", 8, 1, 101}}},
        FeedCase{"FiveHundredAndFirstFeed",
                 false,
                 {},
                 {{"127.0.0.10", -1, 63, 101},
                  {"127.0.0.11", -1, 63, 101},
                  {"127.0.0.12", -1, 63, 101},
                  {"127.0.0.13", -1, 63, 101},
                  {"127.0.0.14", -1, 63, 101},
                  {"127.0.0.15", -1, 63, 101},
                  {"127.0.0.16", -1, 63, 101},
                  {"127.0.0.17", -1, 59, 101},
                  {"127.0.0.18", -1, 1, 503, "too many browsers connected (500 at most)"}}},
        FeedCase{"AnAddressCapOfTwoFromTheCommandLine",
                 false,
                 {},
                 {{"127.0.0.6", -1, 2, 101},
                  {"127.0.0.6", -1, 1, 429, "too many feeds from this address (2 at most)"},
                  {"127.0.0.7", -1, 2, 101}},
                 {"--feeds-per-address", "2"}}),
    [](const ::testing::TestParamInfo<FeedCase>& info) { return std::string(info.param.name); });

// ---- sessions per user --------------------------------------------------------------

struct LoginCase {
    const char* name;
    std::vector<const char*> logins;  ///< in order
    std::vector<bool> validAfter;     ///< per login: its session still answers /api/session
};

class SessionCapHostTest : public BoundsHostTest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(SessionCapHostTest, AUsersNinthLoginEndsOnlyThatUsersOldestSession) {
    const LoginCase& c = GetParam();
    start(true);
    std::vector<std::string> cookies;
    for (const char* user : c.logins) {
        cookies.push_back(login(user));
        std::this_thread::sleep_for(5ms);  // each session used later than the one before
    }
    ASSERT_EQ(cookies.size(), c.validAfter.size());
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        const Reply r = request(port, "GET", "/api/session", {}, cookies[i]);
        EXPECT_EQ(r.status, c.validAfter[i] ? 200 : 401) << c.name << ": login " << i << " (" << c.logins[i] << ") "
                                                         << r.body;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Host, SessionCapHostTest,
    ::testing::Values(
        LoginCase{"EightLoginsOfOneUserAllStay",
                  {"ada", "ada", "ada", "ada", "ada", "ada", "ada", "ada"},
                  {true, true, true, true, true, true, true, true}},
        LoginCase{"TheNinthEndsTheFirst",
                  {"ada", "ada", "ada", "ada", "ada", "ada", "ada", "ada", "ada"},
                  {false, true, true, true, true, true, true, true, true}},
        LoginCase{"AnotherUsersLoginsLeaveTheseAlone",
                  {"ada", "cy", "bob", "bob", "bob", "bob", "bob", "bob", "bob", "bob", "bob", "bob"},
                  {true, true, false, false, true, true, true, true, true, true, true, true}}),
    [](const ::testing::TestParamInfo<LoginCase>& info) { return std::string(info.param.name); });

}  // namespace
