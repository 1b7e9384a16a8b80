// Slow clients do not shut the door on others: 1 000 connections trickle
// header bytes from several addresses while a normal client keeps asking;
// every normal request is answered, and every trickling connection is
// closed by the header deadline.
#include "raw_client.hpp"
#include "test_door.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace vxdemo::test {
namespace {

using std::chrono::milliseconds;

/// How many of `clients` the server closes within `wait`, all together.
int closedWithin(std::vector<std::unique_ptr<RawClient>>& clients, milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    int closed = 0;
    for (auto& client : clients) {
        const auto left = std::chrono::duration_cast<milliseconds>(until - std::chrono::steady_clock::now());
        closed += client->closedWithin(std::max(left, milliseconds(1))) ? 1 : 0;
    }
    return closed;
}

TEST(FrontDoorSlowClients, TricklingHeadersFromManyAddressesNeitherStallOthersNorOutliveTheHeaderDeadline) {
    auto limits = TestDoor::shortLimits();
    limits.headerDeadline = milliseconds(1500);
    TestDoor door(limits);

    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 1000; ++i) {
        // 880 from 127.0.0.2..9, 120 from the normal client's own address.
        const std::string source = i < 880 ? "127.0.0." + std::to_string(2 + i % 8) : "127.0.0.1";
        slow.push_back(std::make_unique<RawClient>(door.port(), source));
        ASSERT_TRUE(slow.back()->connected()) << i;
        ASSERT_TRUE(slow.back()->send("GET /slow HTTP/1.1\r\nX-Trickle: "));
    }

    std::atomic<bool> trickling{true};
    std::thread trickler([&] {
        while (trickling) {
            for (auto& client : slow) client->send("a");
            std::this_thread::sleep_for(milliseconds(100));
        }
    });

    int answered = 0;
    const auto until = std::chrono::steady_clock::now() + milliseconds(2500);
    while (std::chrono::steady_clock::now() < until) {
        RawClient normal(door.port());
        ASSERT_TRUE(normal.send("GET /login.html HTTP/1.1\r\nHost: t\r\n\r\n"));
        const auto answer = normal.readAnswer(milliseconds(5000));
        ASSERT_TRUE(answer) << "a normal request was not answered within 5 s, after " << answered;
        EXPECT_EQ(answer->status, 200);
        ++answered;
        std::this_thread::sleep_for(milliseconds(20));
    }
    trickling = false;
    trickler.join();
    EXPECT_GT(answered, 10);

    const int closed = closedWithin(slow, milliseconds(5000));
    EXPECT_EQ(closed, 1000);
    EXPECT_GE(door.door().counters().timedOut, 1000u);
    EXPECT_EQ(door.door().counters().refusedAtAccept, 0u);
}

TEST(FrontDoorSlowClients, TwoThousandIdleConnectionsNeitherStallOthersNorOutliveTheFirstByteDeadline) {
    auto limits = TestDoor::shortLimits();
    limits.idleDeadline = milliseconds(1500);
    TestDoor door(limits);
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 2000; ++i) {
        idle.push_back(std::make_unique<RawClient>(door.port(), "127.0.0." + std::to_string(2 + i % 8)));
        ASSERT_TRUE(idle.back()->connected()) << i;
    }
    for (int i = 0; i < 20; ++i) {
        RawClient normal(door.port());
        ASSERT_TRUE(normal.send("GET /login.html HTTP/1.1\r\nHost: t\r\n\r\n"));
        const auto answer = normal.readAnswer(milliseconds(5000));
        ASSERT_TRUE(answer) << "a normal request was not answered within 5 s, after " << i;
        EXPECT_EQ(answer->status, 200);
    }
    const int closed = closedWithin(idle, milliseconds(5000));
    EXPECT_EQ(closed, 2000);
    EXPECT_EQ(door.door().counters().refusedAtAccept, 0u);
    EXPECT_GE(door.door().counters().timedOut, 2000u);
}

}  // namespace
}  // namespace vxdemo::test
