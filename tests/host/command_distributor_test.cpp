/*
 * Tests the queue that runs engine functions on a thread of its own and returns their results
 * through futures. A test registers a function under a name, queues calls to it and waits on the
 * futures; results, exceptions and the end of printing all become visible to the caller that way.
 * The engine, the function registry and the queue capacity are shared by the tests, so each one
 * undoes what it changes. The later tests cover order, nested calls, shutdown, a bounded queue and
 * process exit.
 */
#include "host/command_distributor.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

using cmddistributor::RunOptions;
using cmddistributor::Results;

cmddistributor::LocalEngine& engine() { return cmddistributor::currentLocalEngine(); }

// Keeps a function registered for one scope. The lambdas often refer to locals of the test, so
// those are declared before this object: it is then destroyed first, and the name is gone before
// the locals are.
struct ScopedFunction {
    std::string name;
    ScopedFunction(std::string n, host::EngineFunction fn) : name(std::move(n)) {
        host::registerEngineFunction(name, std::move(fn));
    }
    ~ScopedFunction() { host::unregisterEngineFunction(name); }
};

/// A gate that engine functions wait at until the test opens it.
class Gate {
public:
    // A promise can be fulfilled once, so a gate opens a single time and stays open for later
    // waiters.
    void open() { fPromise.set_value(); }
    void wait() const { fFuture.wait(); }

private:
    std::promise<void> fPromise;
    // Relies on the member order: the promise is declared first and so exists when the future is
    // taken from it.
    std::shared_future<void> fFuture = fPromise.get_future().share();
};

TEST(CommandDistributor, RunsEveryRequestOnOneEngineThreadOfItsOwn) {
    std::mutex m;
    std::vector<std::thread::id> ids;
    ScopedFunction f("cd.where", [&](int, kxArray*[], int, const kxArray* const[], const host::EngineOutput&) {
        std::lock_guard<std::mutex> lock(m);
        ids.push_back(std::this_thread::get_id());
    });
    // Waiting for each call in turn means that all five ids are recorded before the vector is read
    // below.
    for (int i = 0; i < 5; ++i) engine().queue("cd.where", {}, 0, RunOptions()).get();
    ASSERT_EQ(ids.size(), 5u);
    for (const auto& id : ids) {
        EXPECT_NE(id, std::this_thread::get_id());
        EXPECT_EQ(id, ids.front());
    }
}

TEST(CommandDistributor, HandsBackResultsWithNullEntries) {
    ScopedFunction f("cd.two", [](int nlhs, kxArray* out[], int nrhs, const kxArray* const in[],
                                  const host::EngineOutput&) {
        // Fills at most the first output. With three requested, the other two stay null and must
        // come back as empty entries, not be dropped. The input 41 gives 42.
        if (nlhs > 0) out[0] = kxCreateDoubleScalar(nrhs > 0 ? kxGetScalar(in[0]) + 1 : 0);
    });
    KxArrayPtr x(kxCreateDoubleScalar(41));
    Results r = engine().queue("cd.two", {x.get()}, 3, RunOptions()).get();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(kxGetScalar(r[0].get()), 42.0);
    EXPECT_FALSE(r[1]);
    EXPECT_FALSE(r[2]);
    EXPECT_TRUE(engine().queue("cd.two", {}, 0, RunOptions()).get().empty());
}

TEST(CommandDistributor, PropagatesTheExceptionAndKeepsItsType) {
    ScopedFunction f("cd.fail", [](int, kxArray* out[], int, const kxArray* const[], const host::EngineOutput&) {
        out[0] = kxCreateDoubleScalar(1);  // released when the function fails
        throw std::invalid_argument("no such enumeration");
    });
    // The exception surfaces at get(), not at queue(), and must arrive with its original type for
    // the catch clause to match.
    auto future = engine().queue("cd.fail", {}, 1, RunOptions());
    try {
        future.get();
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "no such enumeration");
    }
    // An unknown name and a negative output count are reported through the future as well. The
    // second gives an EngineError and not the invalid_argument of cd.fail, which shows that the
    // function was not run.
    auto unknown = engine().queue("cd.unknown", {}, 1, RunOptions());
    EXPECT_THROW(unknown.get(), host::EngineError);
    auto negative = engine().queue("cd.fail", {}, -1, RunOptions());
    EXPECT_THROW(negative.get(), host::EngineError);
}

TEST(CommandDistributor, PrintedTextGoesToTheRunOptionSinksEvenOnFailure) {
    ScopedFunction f("cd.print", [](int, kxArray*[], int nrhs, const kxArray* const[], const host::EngineOutput& io) {
        io.print(u"out 1\n");
        // The "%s" must arrive unchanged, so printed text may not be used as a format string.
        io.printError(u"err %s\n");
        io.print(u"out 2\n");
        if (nrhs > 0) throw host::EngineError("failed after printing");
    });
    ustring out, err;
    // The streams write into these strings, which must stay alive until the request is finished.
    // Reading them is fine after get() has returned.
    cmddistributor::OutputStream outStream(out), errStream(err);
    RunOptions options;
    options.outputSink = &outStream;
    options.errorSink = &errStream;
    options.dequeueOption = 1;
    engine().queue("cd.print", {}, 0, options).get();
    EXPECT_EQ(out, u"out 1\nout 2\n");
    EXPECT_EQ(err, u"err %s\n");

    out.clear();
    err.clear();
    // Passing an input makes the function throw after its last print. The sinks must hold the same
    // text as on success.
    KxArrayPtr flag(kxCreateDoubleScalar(1));
    EXPECT_THROW(engine().queue("cd.print", {flag.get()}, 0, options).get(), host::EngineError);
    EXPECT_EQ(out, u"out 1\nout 2\n");
    EXPECT_EQ(err, u"err %s\n");

    // Without sinks the text is dropped.
    EXPECT_NO_THROW(engine().queue("cd.print", {}, 0, RunOptions()).get());
}

TEST(CommandDistributor, CopiesTheInputsBeforeQueueReturns) {
    Gate gate;
    ScopedFunction f("cd.late", [&](int, kxArray* out[], int nrhs, const kxArray* const in[], const host::EngineOutput&) {
        gate.wait();  // runs only after the caller destroyed its arrays
        std::string joined;
        // Each input is a cell holding a string, so a copy of the outer array alone would leave
        // the inner text dangling.
        for (int i = 0; i < nrhs; ++i) joined += kxGetUtf8String(kxGetCell(in[i], 0));
        out[0] = kxCreateString(joined.c_str());
    });
    std::future<Results> future;
    {
        // Both arrays are destroyed at the end of this block, while the gate still holds the
        // function back.
        KxArrayPtr a(kxCreateCellMatrix(1, 1)), b(kxCreateCellMatrix(1, 1));
        kxSetCell(a.get(), 0, kxCreateString("left "));
        kxSetCell(b.get(), 0, kxCreateString("right"));
        future = engine().queue("cd.late", {a.get(), b.get()}, 1, RunOptions());
    }
    gate.open();
    EXPECT_EQ(kxGetUtf8String(future.get()[0].get()), "left right");
}

TEST(CommandDistributor, KeepsFifoOrderForEachCaller) {
    std::mutex m;
    std::vector<std::pair<int, int>> order;  // (caller, sequence)
    ScopedFunction f("cd.order", [&](int, kxArray*[], int, const kxArray* const in[], const host::EngineOutput&) {
        std::lock_guard<std::mutex> lock(m);
        order.emplace_back(static_cast<int>(kxGetScalar(in[0])), static_cast<int>(kxGetScalar(in[1])));
    });
    constexpr int kCallers = 4, kEach = 50;
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c) {
        // The caller number is captured by value because the loop variable changes while the
        // threads run.
        callers.emplace_back([c] {
            std::vector<std::future<Results>> futures;
            for (int s = 0; s < kEach; ++s) {
                KxArrayPtr who(kxCreateDoubleScalar(c)), seq(kxCreateDoubleScalar(s));
                // All 50 requests are queued before the first wait, so that there is a queue whose
                // order can go wrong.
                futures.push_back(engine().queue("cd.order", {who.get(), seq.get()}, 0, RunOptions()));
            }
            for (auto& fu : futures) fu.get();
        });
    }
    for (auto& t : callers) t.join();
    ASSERT_EQ(order.size(), std::size_t(kCallers * kEach));
    std::vector<int> next(kCallers, 0);
    // Callers may interleave freely, but each one's numbers must rise by one from 0. The entry for
    // a caller holds the number expected next: for caller 2 it is 0, then 1, and so on.
    for (const auto& e : order) EXPECT_EQ(e.second, next[static_cast<std::size_t>(e.first)]++);
}

// The outer function occupies the one engine thread while it waits for the inner call. A request
// queued from that thread therefore cannot simply wait its turn, or neither call would finish.
TEST(CommandDistributor, AFunctionThatQueuesAndWaitsDoesNotDeadlock) {
    ScopedFunction inner("cd.inner", [](int, kxArray* out[], int, const kxArray* const[], const host::EngineOutput& io) {
        io.print(u"inner ");
        out[0] = kxCreateDoubleScalar(5);
    });
    ScopedFunction outer("cd.outer", [](int, kxArray* out[], int, const kxArray* const[], const host::EngineOutput& io) {
        RunOptions options;
        // Passes the outer call's output on to the inner one, so the inner text ends up in the
        // string of the original caller. The result is 5 doubled, 10.
        cmddistributor::OutputStream stream(*io.out);
        options.outputSink = &stream;
        Results r = engine().queue("cd.inner", {}, 1, options).get();
        out[0] = kxCreateDoubleScalar(kxGetScalar(r[0].get()) * 2);
    });
    ustring printed;
    cmddistributor::OutputStream stream(printed);
    RunOptions options;
    options.outputSink = &stream;
    EXPECT_EQ(kxGetScalar(engine().queue("cd.outer", {}, 1, options).get()[0].get()), 10.0);
    EXPECT_EQ(printed, u"inner ");
}

TEST(CommandDistributor, ShutdownRunsWhatIsQueuedJoinsAndALaterQueueRestarts) {
    Gate gate;
    std::atomic<int> ran{0};
    ScopedFunction f("cd.slow", [&](int, kxArray*[], int, const kxArray* const[], const host::EngineOutput&) {
        gate.wait();
        ++ran;
    });
    std::vector<std::future<Results>> futures;
    // The closed gate holds the first request, so none of the five can finish before it opens.
    for (int i = 0; i < 5; ++i) futures.push_back(engine().queue("cd.slow", {}, 0, RunOptions()));
    // Shutdown waits for the queued work, so it runs on a second thread while this one opens the
    // gate. Called here directly, it would block before the gate could be opened.
    std::thread stopper([] { cmddistributor::shutdown(); });
    gate.open();
    stopper.join();
    EXPECT_EQ(ran.load(), 5);  // every queued request ran before shutdown returned
    EXPECT_EQ(cmddistributor::pendingRequests(), 0u);
    for (auto& fu : futures) EXPECT_NO_THROW(fu.get());
    cmddistributor::shutdown();  // twice is harmless

    // The gate is still open, so the sixth call runs straight through, on an engine that must have
    // started again by itself.
    engine().queue("cd.slow", {}, 0, RunOptions()).get();
    EXPECT_EQ(ran.load(), 6);
}

TEST(CommandDistributor, ABoundedQueueNeverHoldsMoreThanItsCapacity) {
    cmddistributor::setQueueCapacity(2);
    std::atomic<std::size_t> most{0};
    ScopedFunction f("cd.bounded", [&](int, kxArray*[], int, const kxArray* const[], const host::EngineOutput&) {
        const std::size_t now = cmddistributor::pendingRequests();
        std::size_t seen = most.load();
        // Raises the maximum without a lock. A failed exchange reloads the current value into
        // seen, and the loop ends once that value is at least as large as now.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
    });
    std::vector<std::thread> producers;
    std::atomic<int> done{0};
    for (int p = 0; p < 3; ++p) {
        producers.emplace_back([&] {
            std::vector<std::future<Results>> futures;
            // Three producers queue 30 requests each, far more than the capacity of 2, so queue()
            // has to hold them back until there is room. The done count shows that none got stuck.
            for (int i = 0; i < 30; ++i) futures.push_back(engine().queue("cd.bounded", {}, 0, RunOptions()));
            for (auto& fu : futures) fu.get();
            ++done;
        });
    }
    for (auto& t : producers) t.join();
    // The capacity belongs to the whole process, so it is reset here to keep the limit of 2 away
    // from later tests.
    cmddistributor::setQueueCapacity(0);
    EXPECT_EQ(done.load(), 3);
    EXPECT_LE(most.load(), 2u);
}

TEST(CommandDistributorDeathTest, ProcessExitsCleanlyWithTheEngineThreadIdleOrBusy) {
    // This style runs the child as a fresh start of the test program. A plain fork would copy just
    // the calling thread, and the engine thread may already be running from earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // std::exit does not unwind the stack, so the function is still registered when the process
    // ends with its engine thread idle.
    EXPECT_EXIT(
        {
            ScopedFunction f("cd.idle", [](int, kxArray*[], int, const kxArray* const[], const host::EngineOutput&) {});
            engine().queue("cd.idle", {}, 0, RunOptions()).get();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // One request is running and a second is still queued at exit. The gate, the flag and the
    // futures are allocated and not freed, so the blocked thread does not lose them while static
    // objects are destroyed.
    EXPECT_EXIT(
        {
            static Gate* never = new Gate;  // the engine thread waits here while the process exits
            static std::atomic<bool>* started = new std::atomic<bool>(false);
            host::registerEngineFunction("cd.busy", [](int, kxArray*[], int, const kxArray* const[],
                                                       const host::EngineOutput&) {
                // Tells the main thread that the function has really begun; without this the
                // process could exit before the engine thread is busy.
                started->store(true);
                never->wait();
            });
            static auto* future = new std::future<Results>(engine().queue("cd.busy", {}, 0, RunOptions()));
            static auto* queued = new std::future<Results>(engine().queue("cd.busy", {}, 0, RunOptions()));
            while (!started->load()) std::this_thread::yield();
            (void)future;
            (void)queued;
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
