/*
 * Checks that the workspace keeps parameters and variables in two independent name spaces, tells a
 * listener about writes to either, and stays consistent when several threads use it at once. An
 * absent name reads as NaN, so presence is asked for separately.
 */
#include "host/block_context.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

TEST(Workspace, ParametersAndVariablesAreSeparateAndAbsentIsNaN) {
    host::Workspace ws;
    EXPECT_TRUE(std::isnan(ws.parameter("k")));
    EXPECT_TRUE(std::isnan(ws.variable("k")));
    ws.setParameter("k", 1.5);
    EXPECT_TRUE(ws.hasParameter("k"));
    EXPECT_FALSE(ws.hasVariable("k"));
    EXPECT_EQ(ws.parameter("k"), 1.5);
    EXPECT_TRUE(std::isnan(ws.variable("k")));
    // The same name now exists on both sides, and writing one must leave the other alone: the
    // variable stays -3 while the parameter goes from 1.5 to 2.
    ws.setVariable("k", -3);
    ws.setParameter("k", 2);
    EXPECT_EQ(ws.variable("k"), -3);
    EXPECT_EQ(ws.parameter("k"), 2);
    EXPECT_EQ(ws.parameters(), (std::map<std::string, double>{{"k", 2}}));
    EXPECT_EQ(ws.variables(), (std::map<std::string, double>{{"k", -3}}));
}

TEST(Workspace, ListenerSeesEveryWriteAndMayReadTheWorkspace) {
    host::Workspace ws;
    std::vector<std::tuple<bool, std::string, double, double>> seen;
    ws.setChangeListener([&](bool isVariable, const std::string& name, double value) {
        // Reading back from the listener would deadlock if it ran under the lock.
        seen.emplace_back(isVariable, name, value, isVariable ? ws.variable(name) : ws.parameter(name));
    });
    ws.setParameter("a", 1);
    ws.setVariable("b", 2);
    ASSERT_EQ(seen.size(), 2u);
    // The last element is what the listener read back. It equals the new value, so the write is
    // stored before the listener runs.
    EXPECT_EQ(seen[0], std::make_tuple(false, std::string("a"), 1.0, 1.0));
    EXPECT_EQ(seen[1], std::make_tuple(true, std::string("b"), 2.0, 2.0));
    ws.setChangeListener(nullptr);
    ws.setParameter("a", 5);
    EXPECT_EQ(seen.size(), 2u);
}

TEST(Workspace, ConcurrentWritersAndReaders) {
    host::Workspace ws;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run. Each thread
        // writes only names with its own prefix, so no writes collide and 4 * 250 gives 1000
        // entries on each side.
        threads.emplace_back([&ws, t] {
            for (int i = 0; i < 250; ++i) {
                const std::string name = "p" + std::to_string(t) + "_" + std::to_string(i);
                ws.setParameter(name, i);
                ws.setVariable(name, -i);
                // No other thread writes this name, so the value just stored must come back.
                if (ws.parameter(name) != i) ADD_FAILURE() << name;
                (void)ws.parameters().size();
            }
        });
    }
    // The totals are final only after the joins, and destroying a thread that is still joinable
    // would terminate the process.
    for (auto& th : threads) th.join();
    EXPECT_EQ(ws.parameters().size(), 1000u);
    EXPECT_EQ(ws.variables().size(), 1000u);
    EXPECT_EQ(ws.variable("p3_249"), -249);
}
