// The drags the audit trail is waiting on: one per connection and block,
// ended by its ValueChanged, by the connection's end or by its quiet time.

#include "DragTrail.hpp"

#include <gtest/gtest.h>

using vxdemo::DragTrail;
using namespace std::chrono_literals;

namespace {

// The trail takes the time as an argument, so the tests count from a fixed point and need no
// sleeping.
const DragTrail::Clock::time_point t0{};

TEST(DragTrail, ADragKeepsTheFirstOldValueTheLastNewValueAndTheCount) {
    DragTrail trail(2s);
    for (int i = 1; i <= 50; ++i) {
        // Only the first call opens the drag, so only its old value, 20, may be kept. The last
        // call comes at 500 ms, well within the quiet time of 2 s.
        trail.changing(7, 9, "throttleKnob", "tuning", i == 1 ? "20" : "ignored", std::to_string(i), t0 + i * 10ms);
    }
    EXPECT_TRUE(trail.isOpen(7, 9));
    std::optional<DragTrail::Drag> d = trail.release(7, 9);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->firstOld, "20");
    EXPECT_EQ(d->lastNew, "50");
    EXPECT_EQ(d->changing, 50u);
    EXPECT_EQ(d->block, "throttleKnob");
    EXPECT_EQ(d->end, DragTrail::End::Released);
    EXPECT_EQ(vxdemo::dragDetail(*d, 2s), "50 values while dragging");
    EXPECT_FALSE(trail.release(7, 9)) << "a drag ends once";
    EXPECT_TRUE(trail.empty());
}

TEST(DragTrail, DragsOfOtherConnectionsAndBlocksAreTheirOwn) {
    DragTrail trail(2s);
    trail.changing(1, 9, "knob", "tuning", "20", "30", t0);
    trail.changing(2, 9, "knob", "tuning", "30", "40", t0);
    trail.changing(1, 10, "slider", "tuning", "5", "6", t0);
    // Connection 1 and block 9 already have an open drag, so this adds to it: its count becomes 2,
    // and the connection still has two drags, not three.
    trail.changing(1, 9, "knob", "tuning", "x", "31", t0);
    std::vector<DragTrail::Drag> first = trail.endConnection(1);
    ASSERT_EQ(first.size(), 2u);
    for (const DragTrail::Drag& d : first) {
        EXPECT_EQ(d.connection, 1u);
        EXPECT_EQ(d.end, DragTrail::End::ConnectionClosed);
    }
    // The order of the returned drags isn't relied on, so the knob's is picked by its handle.
    EXPECT_EQ(first[0].handle == 9 ? first[0].changing : first[1].changing, 2u);
    EXPECT_TRUE(trail.isOpen(2, 9)) << "the other connection's drag goes on";
    EXPECT_EQ(vxdemo::dragDetail(first[0], 2s).find("ended by the connection's end") != std::string::npos, true);
}

TEST(DragTrail, ADragEndsOnlyOnceItHasBeenQuietForTheQuietTime) {
    DragTrail trail(2s);
    trail.changing(1, 9, "knob", "tuning", "20", "30", t0);
    // The quiet time runs from the latest value: 1500 ms plus 2000 ms is 3500 ms. At 3499 ms the
    // drag is still open, and at exactly 3500 ms it ends.
    trail.changing(1, 9, "knob", "tuning", "", "35", t0 + 1500ms);
    EXPECT_TRUE(trail.endQuiet(t0 + 3499ms).empty()) << "a value 1.5 s in restarts the quiet time";
    std::vector<DragTrail::Drag> quiet = trail.endQuiet(t0 + 3500ms);
    ASSERT_EQ(quiet.size(), 1u);
    EXPECT_EQ(quiet[0].lastNew, "35");
    EXPECT_EQ(quiet[0].changing, 2u);
    EXPECT_EQ(vxdemo::dragDetail(quiet[0], 2s), "2 values while dragging; ended after 2 s without a further value");
    EXPECT_TRUE(trail.empty());
}

// Drags of different connections and blocks end in one call, marked with the replaced model as the
// reason.
TEST(DragTrail, ANewModelEndsEveryDrag) {
    DragTrail trail(2s);
    trail.changing(1, 9, "knob", "tuning", "20", "30", t0);
    trail.changing(3, 4, "slider", "tuning", "1", "2", t0);
    std::vector<DragTrail::Drag> all = trail.endAll();
    EXPECT_EQ(all.size(), 2u);
    EXPECT_TRUE(trail.empty());
    EXPECT_EQ(all[0].end, DragTrail::End::ModelReplaced);
}

}  // namespace
