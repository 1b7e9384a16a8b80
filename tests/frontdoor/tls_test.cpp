// The front door on a TLS port: a handshake must be done within its
// deadline, others are served meanwhile, plain HTTP is redirected to https.
#include "raw_client.hpp"
#include "test_door.hpp"
#include "tls_context.hpp"

#include <gtest/gtest.h>

namespace vxdemo::test {
namespace {

using std::chrono::milliseconds;

class FrontDoorTls : public ::testing::Test {
protected:
    TestTls tls;
    TestDoor door{TestDoor::shortLimits(), tls.server};
};

TEST_F(FrontDoorTls, ServesRequestsOverTlsWithKeepAlive) {
    RawClient client(door.port());
    ASSERT_TRUE(client.startTls(tls.client));
    ASSERT_TRUE(client.send("POST /p HTTP/1.1\r\nHost: localhost\r\nContent-Length: 5\r\n\r\nhello"));
    auto answer = client.readAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "POST /p 5:hello");
    ASSERT_TRUE(client.send("GET /second HTTP/1.1\r\nHost: localhost\r\n\r\n"));
    answer = client.readAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "GET /second 0:");
}

TEST_F(FrontDoorTls, AHandshakeNeverBegunOrLeftHalfwayIsClosedAtItsDeadlineWhileOthersAreServed) {
    RawClient silent(door.port());
    RawClient halfway(door.port());
    ASSERT_TRUE(silent.connected());
    // A TLS record header that promises more than ever comes.
    ASSERT_TRUE(halfway.send(std::string("\x16\x03\x01\x02\x00\x01", 6)));

    const auto start = std::chrono::steady_clock::now();
    RawClient served(door.port());
    ASSERT_TRUE(served.startTls(tls.client));
    ASSERT_TRUE(served.send("GET /meanwhile HTTP/1.1\r\nHost: localhost\r\n\r\n"));
    const auto answer = served.readAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "GET /meanwhile 0:");

    EXPECT_TRUE(silent.closedWithin(milliseconds(5000)));
    EXPECT_TRUE(halfway.closedWithin(milliseconds(5000)));
    EXPECT_GE(std::chrono::steady_clock::now() - start, TestDoor::shortLimits().handshakeDeadline - milliseconds(50));
    EXPECT_GE(door.door().counters().timedOut, 2u);
}

struct RedirectCase {
    const char* name;
    std::string request;
    int status;
    std::string location;  ///< with PORT for the door's port
};

void PrintTo(const RedirectCase& c, std::ostream* os) { *os << c.name; }

class FrontDoorTlsRedirect : public FrontDoorTls, public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(FrontDoorTlsRedirect, PlainHttpOnTheTlsPortIsRedirectedThenClosed) {
    const RedirectCase& c = GetParam();
    RawClient client(door.port());
    std::string request = c.request;
    const auto portAt = request.find("PORT");
    if (portAt != std::string::npos) request.replace(portAt, 4, std::to_string(door.port()));
    ASSERT_TRUE(client.send(request));
    const auto answer = client.readAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status) << answer->statusLine;
    if (!c.location.empty()) {
        std::string location = c.location;
        const auto at = location.find("PORT");
        if (at != std::string::npos) location.replace(at, 4, std::to_string(door.port()));
        ASSERT_TRUE(answer->has("location"));
        EXPECT_EQ(answer->headers.at("location"), location);
    } else {
        EXPECT_FALSE(answer->has("location"));
    }
    EXPECT_EQ(answer->headers.at("connection"), "close");
    EXPECT_TRUE(client.closedWithin(milliseconds(5000)));
}

INSTANTIATE_TEST_SUITE_P(
    Requests, FrontDoorTlsRedirect,
    ::testing::Values(
        RedirectCase{"host_and_port", "GET /login.html?next=%2F HTTP/1.1\r\nHost: localhost:PORT\r\n\r\n", 308,
                     "https://localhost:PORT/login.html?next=%2F"},
        RedirectCase{"bare_host", "GET / HTTP/1.1\r\nHost: plant.example\r\n\r\n", 308, "https://plant.example/"},
        RedirectCase{"with_body_left_unread", "POST /api/x HTTP/1.1\r\nHost: h\r\nContent-Length: 4\r\n\r\nabcd", 308,
                     "https://h/api/x"},
        RedirectCase{"host_with_path", "GET / HTTP/1.1\r\nHost: evil.example/x\r\n\r\n", 400, ""},
        RedirectCase{"no_host_1_0", "GET / HTTP/1.0\r\n\r\n", 400, ""},
        RedirectCase{"two_hosts", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400, ""}),
    [](const ::testing::TestParamInfo<RedirectCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vxdemo::test
