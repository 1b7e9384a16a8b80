// Each of the front door's deadlines closes a connection that lets it pass:
// a 408 first where a request was begun and nothing answered; all but the
// keep-alive wait count as time-outs.
#include "raw_client.hpp"
#include "test_door.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace vxdemo::test {
namespace {

using std::chrono::milliseconds;

// Each DeadlineCase says what a client sends before it falls silent, whether an answer is due
// first, and how the door must then end the connection. The parameterised test sends the bytes,
// reads the first answer if there is one, waits for a 408 or for nothing, and then checks the
// close and the counters. The write deadline has a separate test, because there the request is
// complete and the client fails to read. Every test starts its own TestDoor, so the counters can
// be compared with plain 0 and 1.
struct DeadlineCase {
    const char* name;
    std::string request;  ///< sent, then nothing more
    int answeredFirst;    ///< the status of an answer read before the wait (0: none)
    bool expect408;
    bool counts;
};

// GoogleTest finds this overload by the argument's type and prints the case name in its messages.
void PrintTo(const DeadlineCase& c, std::ostream* os) { *os << c.name; }

class FrontDoorDeadlines : public ::testing::TestWithParam<DeadlineCase> {};

TEST_P(FrontDoorDeadlines, ClosesTheConnectionOnceItsDeadlinePasses) {
    const DeadlineCase& c = GetParam();
    TestDoor door;
    RawClient client(door.port());
    ASSERT_TRUE(client.connected());
    if (!c.request.empty()) {
        ASSERT_TRUE(client.send(c.request));
    }
    if (c.answeredFirst != 0) {
        const auto first = client.readAnswer();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->status, c.answeredFirst);
    }
    // An empty result can mean a close or just 5 seconds of silence; closedWithin() below tells
    // the two apart.
    const auto late = client.readAnswer(milliseconds(5000));
    if (c.expect408) {
        ASSERT_TRUE(late) << "no 408";
        EXPECT_EQ(late->status, 408);
        EXPECT_EQ(late->headers.at("connection"), "close");
    } else {
        EXPECT_FALSE(late);
    }
    EXPECT_TRUE(client.closedWithin(milliseconds(5000)));
    EXPECT_EQ(door.door().counters().timedOut, c.counts ? 1u : 0u);
    EXPECT_EQ(door.door().counters().open, 0u);
}

// The body case announces 10 bytes and sends 2. The names become part of the test names, so they
// must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Waits, FrontDoorDeadlines,
    ::testing::Values(DeadlineCase{"header_never_ends", "GET /a HTTP/1.1\r\nHost: t\r\nX-Half", 0, true, true},
                      DeadlineCase{"body_never_ends", "POST /p HTTP/1.1\r\nHost: t\r\nContent-Length: 10\r\n\r\n01", 0,
                                   true, true},
                      DeadlineCase{"keep_alive_idle", "GET /a HTTP/1.1\r\nHost: t\r\n\r\n", 200, false, false},
                      DeadlineCase{"nothing_ever_sent", "", 0, false, true}),
    [](const ::testing::TestParamInfo<DeadlineCase>& info) { return std::string(info.param.name); });

TEST(FrontDoorDeadlinesWrite, AnAnswerNeverTakenIsCutOffAtTheWriteDeadline) {
    TestDoor door;
    RawClient client(door.port());
    ASSERT_TRUE(client.send("GET /big HTTP/1.1\r\nHost: t\r\n\r\n"));
    const auto accepted = std::chrono::steady_clock::now() + milliseconds(5000);
    // The connection must be seen open first, or the loop below would end at once on a count that
    // is still 0.
    while (door.door().counters().open == 0 && std::chrono::steady_clock::now() < accepted) {
        std::this_thread::sleep_for(milliseconds(10));
    }
    ASSERT_EQ(door.door().counters().open, 1u);
    // The client reads nothing: the answer cannot all go out.
    const auto until = std::chrono::steady_clock::now() + TestDoor::shortLimits().writeDeadline + milliseconds(5000);
    while (door.door().counters().open != 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(milliseconds(50));
    }
    EXPECT_EQ(door.door().counters().open, 0u);
    EXPECT_EQ(door.door().counters().timedOut, 1u);
    // Bytes already under way can still arrive after the cut. A whole answer would be longer than
    // kBigBody, because its header comes on top.
    const std::string received = client.readBytes(TestDoor::kBigBody, milliseconds(5000));
    EXPECT_LT(received.size(), TestDoor::kBigBody);
}

}  // namespace
}  // namespace vxdemo::test
