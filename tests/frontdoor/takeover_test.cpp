// A 101 answer with takeOver: the connection and the bytes read past the
// request go to the new owner, and the front door lets the descriptor be.
#include "raw_client.hpp"
#include "test_door.hpp"
#include "tls_context.hpp"

#include <openssl/ssl.h>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <poll.h>

#include <thread>

namespace vxdemo::test {
namespace {

TEST(FrontDoorTakeOver, TheNewOwnerGetsTheSocketAndTheBytesPastTheRequest) {
    TestDoor door;
    RawClient client(door.port());
    ASSERT_TRUE(client.send("GET /upgrade HTTP/1.1\r\nHost: t\r\nUpgrade: test\r\nConnection: Upgrade\r\n\r\nearly-bytes"));
    const auto answer = client.readAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 101);
    EXPECT_EQ(answer->headers.at("connection"), "Upgrade");
    EXPECT_FALSE(answer->has("content-length"));

    SocketTransport transport;
    std::string preread;
    ASSERT_TRUE(door.waitTakenOver(transport, preread));
    ASSERT_TRUE(transport.valid());
    EXPECT_EQ(transport.tls(), nullptr);
    EXPECT_EQ(preread, "early-bytes");
    EXPECT_EQ(door.door().counters().open, 0u);

    // Past the front door's idle deadline, the socket is still the new owner's alone.
    std::this_thread::sleep_for(TestDoor::shortLimits().idleDeadline + std::chrono::milliseconds(400));
    ASSERT_TRUE(client.send("later"));
    char received[16] = {0};
    pollfd p{transport.fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    EXPECT_EQ(::recv(transport.fd(), received, sizeof received, 0), 5);
    EXPECT_EQ(std::string(received, 5), "later");
    const std::string reply = "from-new-owner";
    EXPECT_EQ(::send(transport.fd(), reply.data(), reply.size(), MSG_NOSIGNAL), static_cast<ssize_t>(reply.size()));
    EXPECT_EQ(client.readBytes(reply.size()), reply);
}

TEST(FrontDoorTakeOver, UnderTlsTheNewOwnerGetsTheTlsStateAndTheDecryptedBytesPastTheRequest) {
    TestTls tls;
    TestDoor door(TestDoor::shortLimits(), tls.server);
    RawClient client(door.port());
    ASSERT_TRUE(client.startTls(tls.client));
    ASSERT_TRUE(client.send("GET /upgrade HTTP/1.1\r\nHost: localhost\r\nUpgrade: test\r\nConnection: Upgrade\r\n\r\nearly"));
    const auto answer = client.readAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 101);

    SocketTransport transport;
    std::string preread;
    ASSERT_TRUE(door.waitTakenOver(transport, preread));
    ASSERT_NE(transport.tls(), nullptr);
    EXPECT_EQ(preread, "early");
    const std::string reply = "over-tls";
    EXPECT_EQ(SSL_write(transport.tls(), reply.data(), static_cast<int>(reply.size())), static_cast<int>(reply.size()));
    EXPECT_EQ(client.readBytes(reply.size()), reply);
    EXPECT_EQ(door.door().counters().open, 0u);
}

}  // namespace
}  // namespace vxdemo::test
