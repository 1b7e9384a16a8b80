// How often one connection's refusals reach the journal: at once after a
// quiet second, then one row a second with the count, with a clock moved by
// hand; and how much of a refused message's text is kept.

#include "RefusalThrottle.hpp"

#include <gtest/gtest.h>

using vxdemo::AuditEntry;
using vxdemo::journalExcerpt;
using vxdemo::RefusalThrottle;
using namespace std::chrono_literals;

namespace {

// The throttles read `now` through a lambda that captures the clock by reference, so assigning to
// it moves their time and no test has to sleep.
struct HandClock {
    RefusalThrottle::Clock::time_point now{};
};

AuditEntry refusal(const std::string& detail) {
    AuditEntry e;
    e.user = "vera";
    e.action = "operate";
    e.outcome = "refused";
    e.detail = detail;
    return e;
}

std::size_t countOf(const AuditEntry& e) {
    const std::string mark = "refused \u00d7";
    if (e.detail.rfind(mark, 0) != 0) return 1;
    return std::stoul(e.detail.substr(mark.size()));
}

TEST(RefusalThrottle, AFloodBecomesOneRowASecondWithTheCountAndTheFirstReason) {
    HandClock clock;
    RefusalThrottle throttle(1s, [&] { return clock.now; });
    std::vector<AuditEntry> rows;
    // 5000 refusals over 5 s, the network loop asking every 200 ms.
    for (int i = 0; i < 5000; ++i) {
        // One refusal a millisecond, so i is also the time in milliseconds.
        clock.now = RefusalThrottle::Clock::time_point{} + i * 1ms;
        for (AuditEntry& e : throttle.refused(1, refusal("reason " + std::to_string(i)))) rows.push_back(e);
        if (i % 200 == 0) {
            for (AuditEntry& e : throttle.due(1)) rows.push_back(e);
        }
    }
    // Refusals still being counted when the loop stops come out only here; without them the total
    // would fall short of 5000.
    for (AuditEntry& e : throttle.end(1)) rows.push_back(e);
    ASSERT_GE(rows.size(), 5u);
    ASSERT_LE(rows.size(), 7u) << "about one row a second";
    EXPECT_EQ(rows[0].detail, "reason 0") << "the first after a quiet second goes in at once";
    std::size_t total = 0;
    for (const AuditEntry& e : rows) total += countOf(e);
    EXPECT_EQ(total, 5000u) << "every refusal is counted once";
    // Only the part from the colon on is compared, as the count before it depends on when the row
    // was written. "reason 0" had a row of its own, so the counting began with "reason 1".
    EXPECT_EQ(rows[1].detail.substr(rows[1].detail.find(':')), ": reason 1") << "the first reason of its second";
}

// The times run: "a" at 0 is written, "b" at 100 ms is counted, due() at 1100 ms hands "b" out,
// and after an empty second "c" at 2100 ms is written at once again.
TEST(RefusalThrottle, AQuietSecondLetsTheNextRefusalInAtOnce) {
    HandClock clock;
    RefusalThrottle throttle(1s, [&] { return clock.now; });
    EXPECT_EQ(throttle.refused(1, refusal("a")).size(), 1u);
    clock.now += 100ms;
    EXPECT_TRUE(throttle.refused(1, refusal("b")).empty()) << "counted";
    EXPECT_TRUE(throttle.due(1).empty()) << "its second has not ended";
    clock.now += 1s;
    std::vector<AuditEntry> due = throttle.due(1);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].detail, "b") << "one counted refusal is a row of its own";
    clock.now += 1s;
    EXPECT_TRUE(throttle.due(1).empty()) << "a second without refusals";
    std::vector<AuditEntry> next = throttle.refused(1, refusal("c"));
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].detail, "c");
}

TEST(RefusalThrottle, ConnectionsAreCountedApartAndTheEndWritesWhatWasCounted) {
    HandClock clock;
    RefusalThrottle throttle(1s, [&] { return clock.now; });
    EXPECT_EQ(throttle.refused(1, refusal("one")).size(), 1u);
    EXPECT_EQ(throttle.refused(2, refusal("two")).size(), 1u) << "another connection's first goes in at once";
    // The clock stands still, so these three fall into the second that "one" opened and are only
    // counted.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(throttle.refused(1, refusal("more")).empty());
    std::vector<AuditEntry> end = throttle.end(1);
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(end[0].detail, "refused \u00d73: more");
    // The first end() handed over the count, so a second one has nothing left to write.
    EXPECT_TRUE(throttle.end(1).empty());
    EXPECT_TRUE(throttle.end(2).empty()) << "nothing counted after its first";
}

TEST(RefusalThrottle, ARefusedMessagesTextIsCutToAShortBoundAtACharacter) {
    EXPECT_EQ(journalExcerpt("short"), "short");
    const std::string big(65000, 'v');
    EXPECT_EQ(journalExcerpt(big).size(), 200u);
    // The dots are part of the 200 bytes, which leaves 197 for the text.
    EXPECT_EQ(journalExcerpt(big).substr(197), "...");
    // 'é' is two bytes: a cut never leaves half of one.
    std::string accents;
    // 600 bytes in two-byte characters. As 197 is odd, a plain cut there would keep 98 characters
    // and half of the next.
    for (int i = 0; i < 300; ++i) accents += "\xc3\xa9";
    const std::string cut = journalExcerpt(accents);
    EXPECT_LE(cut.size(), 200u);
    EXPECT_EQ((cut.size() - 3) % 2, 0u) << "whole characters only";
}

}  // namespace
