// The front door's bounds: connections at once and per address (closed at
// accept), requests in flight per address and the workers' queue (503 with
// Retry-After and a JSON body naming the bound).
#include "raw_client.hpp"
#include "test_door.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace vxdemo::test {
namespace {

using std::chrono::milliseconds;

// Each test starts a TestDoor on shortened limits with the bound under test lowered, fills that
// bound from clients on chosen 127.0.0.x addresses, then checks the connection or request that is
// one too many. A connection bound shows as a closed socket, a request bound as the 503 that
// expectBusy() checks. A kBlock request stays in its handler until door.release(), and
// waitBlocked(n) has to succeed before the next client acts, or the order of arrival would be left
// to chance.
const std::string kBlock = "GET /block HTTP/1.1\r\nHost: t\r\n\r\n";
const std::string kPlain = "GET /plain HTTP/1.1\r\nHost: t\r\n\r\n";

/// The connection is served: a request on it is answered 200.
bool served(RawClient& client) {
    if (!client.send(kPlain)) return false;
    const auto answer = client.readAnswer();
    return answer && answer->status == 200;
}

TEST(FrontDoorBounds, AConnectionBeyondThePerAddressCapIsClosedAtAccept) {
    auto limits = TestDoor::shortLimits();
    limits.maxConnectionsPerAddress = 3;
    TestDoor door(limits);
    std::vector<std::unique_ptr<RawClient>> kept;
    for (int i = 0; i < 3; ++i) {
        kept.push_back(std::make_unique<RawClient>(door.port(), "127.0.0.5"));
        // A connect can succeed before the door has accepted the connection, so an answered
        // request is what proves that this one is counted.
        ASSERT_TRUE(served(*kept.back()));
    }
    RawClient fourth(door.port(), "127.0.0.5");
    EXPECT_TRUE(fourth.closedWithin(milliseconds(5000)));
    EXPECT_EQ(door.door().counters().refusedAtAccept, 1u);
    // Another address still gets in, so the refusal came from the cap of 3 per address and not
    // from the total.
    RawClient other(door.port(), "127.0.0.6");
    EXPECT_TRUE(served(other));
    for (auto& client : kept) EXPECT_TRUE(served(*client));
    // Three kept connections and the one from the other address make 4; the refused one must not
    // be counted as open.
    EXPECT_EQ(door.door().counters().open, 4u);
}

TEST(FrontDoorBounds, AConnectionBeyondTheTotalIsClosedAtAccept) {
    auto limits = TestDoor::shortLimits();
    limits.maxConnections = 2;
    TestDoor door(limits);
    RawClient first(door.port(), "127.0.0.2");
    RawClient second(door.port(), "127.0.0.3");
    ASSERT_TRUE(served(first));
    ASSERT_TRUE(served(second));
    // All three clients use different addresses, so only the total of 2 can refuse this one.
    RawClient third(door.port(), "127.0.0.4");
    EXPECT_TRUE(third.closedWithin(milliseconds(5000)));
    EXPECT_EQ(door.door().counters().refusedAtAccept, 1u);
}

// A failed ASSERT leaves only this helper, and the calling test goes on after it.
void expectBusy(RawClient& client, const std::string& bound) {
    ASSERT_TRUE(client.send(kPlain));
    const auto answer = client.readAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 503);
    ASSERT_TRUE(answer->has("retry-after"));
    // With position 0, rfind can match only at the start, so this compares a prefix; the bound's
    // name is looked for anywhere in the body.
    EXPECT_EQ(answer->body.rfind("{\"ok\":false,\"error\":\"the server is busy: ", 0), 0u) << answer->body;
    EXPECT_NE(answer->body.find(bound), std::string::npos) << answer->body;
    // Not a framing fault: the connection stays usable.
    EXPECT_FALSE(answer->has("connection"));
}

TEST(FrontDoorBounds, EveryWorkerBusyAndTheQueueFullGives503) {
    auto limits = TestDoor::shortLimits();
    limits.workers = 1;
    // One worker and one queue place hold two requests: the first blocks the worker, the second
    // waits, and the third has to be refused.
    limits.maxQueuedRequests = 1;
    TestDoor door(limits);
    RawClient running(door.port(), "127.0.0.2");
    ASSERT_TRUE(running.send(kBlock));
    ASSERT_TRUE(door.waitBlocked(1));
    RawClient queued(door.port(), "127.0.0.3");
    ASSERT_TRUE(queued.send(kBlock));
    // The queued request reaches no handler yet, so waitBlocked() cannot report it. The pause lets
    // it take the queue place before the next client asks.
    std::this_thread::sleep_for(milliseconds(100));
    RawClient refused(door.port(), "127.0.0.4");
    expectBusy(refused, "queue");

    door.release();
    // The queued request was only delayed: it gets its 200 as well once the worker is free.
    for (RawClient* client : {&running, &queued}) {
        const auto answer = client->readAnswer();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
    }
    EXPECT_TRUE(served(refused));
}

TEST(FrontDoorBounds, OneAddressCannotHoldMoreThanItsRequestsInFlight) {
    auto limits = TestDoor::shortLimits();
    // At most three requests block here, so four workers leave one spare and a full queue cannot
    // be the cause of the 503.
    limits.workers = 4;
    limits.maxRequestsInFlightPerAddress = 2;
    TestDoor door(limits);
    RawClient a(door.port(), "127.0.0.7");
    RawClient b(door.port(), "127.0.0.7");
    ASSERT_TRUE(a.send(kBlock));
    ASSERT_TRUE(b.send(kBlock));
    ASSERT_TRUE(door.waitBlocked(2));
    RawClient third(door.port(), "127.0.0.7");
    expectBusy(third, "this address");
    RawClient elsewhere(door.port(), "127.0.0.8");
    ASSERT_TRUE(elsewhere.send(kBlock));
    ASSERT_TRUE(door.waitBlocked(3));
    door.release();
    for (RawClient* client : {&a, &b, &elsewhere}) {
        const auto answer = client->readAnswer();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
    }
}

TEST(FrontDoorBounds, AClientGoneWhileItsRequestRunsStillHoldsItsPlaceUntilTheHandlerEnds) {
    auto limits = TestDoor::shortLimits();
    limits.maxRequestsInFlightPerAddress = 1;
    TestDoor door(limits);
    {
        // The inner scope ends this client while its handler is still blocked.
        RawClient gone(door.port(), "127.0.0.9");
        ASSERT_TRUE(gone.send(kBlock));
        ASSERT_TRUE(door.waitBlocked(1));
    }
    // Gives the door time to notice the lost connection; otherwise the 503 below might only mean
    // that it had not noticed yet.
    std::this_thread::sleep_for(milliseconds(100));
    RawClient next(door.port(), "127.0.0.9");
    expectBusy(next, "this address");
    door.release();
    // Its place is free once the loop has the handler's answer.
    bool servedAfterwards = false;
    // The place comes back some time after release(), so the request is repeated for about 5
    // seconds (100 tries, 50 ms apart). The same client can be used because a 503 leaves its
    // connection open.
    for (int attempt = 0; attempt < 100 && !servedAfterwards; ++attempt) {
        servedAfterwards = served(next);
        if (!servedAfterwards) std::this_thread::sleep_for(milliseconds(50));
    }
    EXPECT_TRUE(servedAfterwards);
}

}  // namespace
}  // namespace vxdemo::test
