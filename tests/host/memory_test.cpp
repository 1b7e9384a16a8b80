/*
 * Checks the zero-filling allocator, its injected one-shot failure and the out-of-memory
 * exception. The injection setting outlasts the call that makes it, so the tests that use it hold
 * a guard that turns it off.
 */
#include "host/memory.hpp"

#include <gtest/gtest.h>

#include <new>

namespace {

// The destructor also runs when a fatal assertion leaves the test early, so no pending failure
// reaches a later test.
struct InjectionOff {
    ~InjectionOff() { utInjectAllocationFailure(-1); }
};

TEST(Memory, CallocIsZeroFilled) {
    auto* p = static_cast<unsigned char*>(utCalloc(64, 3));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 192; ++i) ASSERT_EQ(p[i], 0) << i;
    utFree(p);
    void* empty = utCalloc(0, 8);  // never null for a zero size
    EXPECT_NE(empty, nullptr);
    utFree(empty);
    utFree(nullptr);
}

TEST(Memory, InjectedFailureHitsExactlyTheChosenAllocationOnce) {
    InjectionOff off;
    for (int after = 0; after < 4; ++after) {
        utInjectAllocationFailure(after);
        for (int k = 0; k < after; ++k) {
            void* p = utCalloc(1, 16);
            ASSERT_NE(p, nullptr) << "allocation " << k << " with failure after " << after;
            utFree(p);
        }
        // With after = 2, two allocations succeed and the third gives null.
        EXPECT_EQ(utCalloc(1, 16), nullptr) << "failure after " << after;
        void* again = utCalloc(1, 16);  // one-shot
        EXPECT_NE(again, nullptr);
        utFree(again);
    }
}

TEST(Memory, NegativeCountTurnsInjectionOff) {
    InjectionOff off;
    utInjectAllocationFailure(0);
    // Cancels the failure that is already due on the next call.
    utInjectAllocationFailure(-5);
    void* p = utCalloc(1, 1);
    EXPECT_NE(p, nullptr);
    utFree(p);
}

TEST(Memory, OutOfMemoryIsABadAlloc) {
    try {
        throw fl::except::OutOfMemory();
    } catch (const std::bad_alloc& e) {
        EXPECT_STREQ(e.what(), "Out of memory.");
    }
}

}  // namespace
