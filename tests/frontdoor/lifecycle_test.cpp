// The front door's start and stop: a port in use is refused, stop() closes
// what it holds and takes no new connection.
#include "raw_client.hpp"
#include "test_door.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace vxdemo::test {
namespace {

using std::chrono::milliseconds;

// Checks both ends of a front door's life, using served() to tell whether a connection still gets
// a 200. The start test builds a second door on a port already taken, and the stop test destroys a
// door while one connection is idle and another is halfway through its header.
bool served(RawClient& client) {
    if (!client.send("GET /plain HTTP/1.1\r\nHost: t\r\n\r\n")) return false;
    const auto answer = client.readAnswer();
    return answer && answer->status == 200;
}

TEST(FrontDoorStart, APortInUseIsRefusedNamingTheAddress) {
    TestDoor first;
    try {
        // The constructor itself has to throw: start() is never called on this door.
        FrontDoor second("127.0.0.1", first.port(), nullptr, TestDoor::shortLimits(),
                         [](const HttpRequest&, HttpResponse&) {}, [](const HttpRequest&) { return std::size_t(0); });
        FAIL() << "a second front door bound the same port";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("127.0.0.1:" + std::to_string(first.port())), std::string::npos) << e.what();
    }
    RawClient client(first.port());
    EXPECT_TRUE(served(client));
}

TEST(FrontDoorStop, ClosesIdleConnectionsAndRefusesNewOnes) {
    auto door = std::make_unique<TestDoor>();
    // Kept because the port is needed after the door is gone.
    const int port = door->port();
    RawClient idle(port);
    ASSERT_TRUE(served(idle));
    RawClient begun(port);
    ASSERT_TRUE(begun.send("GET /half HTTP/1.1\r\nHo"));
    door.reset();
    EXPECT_TRUE(idle.closedWithin(milliseconds(2000)));
    EXPECT_TRUE(begun.closedWithin(milliseconds(2000)));
    RawClient late(port);
    // Either failure will do: no connection, or one that gets no 200.
    EXPECT_FALSE(late.connected() && served(late));
}

}  // namespace
}  // namespace vxdemo::test
