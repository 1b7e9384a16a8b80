// The state that other threads share with the block thread: the latest value
// text (copied by host threads while the block thread publishes) and the
// command distributor (the block thread waits on getEnumDefinition while
// other threads queue requests). Built with ThreadSanitizer by
// scripts/tsan.sh; in the ordinary builds these check the results.
#include "RobustnessFixture.hpp"

#include "main/Utils.hpp"

#include "host/command_distributor.hpp"
#include "host/engine.hpp"
#include "host/message_service.hpp"

#include <atomic>
#include <cstdio>
#include <set>
#include <thread>
#include <vector>

namespace robustness {
namespace {

// Publications per block; the values 0 to 1999 also make up the set of texts a reader may see.
constexpr int kValues = 2000;

// Gives the six-decimal form that copyLatestValueText() is compared with: 1999 becomes
// "1999.000000". The longest int needs 19 bytes with its terminator, so the buffer cannot
// overflow.
std::string fixed(int value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(value));
    return buffer;
}

// Three readers copy the text while this thread publishes. A copy mixing two values would not be
// in `valid` and counts as torn.
TEST_F(RobustnessFixture, LatestValueTextIsNeverSeenTornWhileTheBlockPublishes) {
    for (BlockKind kind : {BlockKind::SingleSignal, BlockKind::Gauge}) {
        std::unique_ptr<vx_hmi::DashboardBlock> block = make(kind);
        if (auto* c = dynamic_cast<cwb::CustomWebBlock*>(block.get()))
            c->setParamText("Configuration", utf16(vxfuzz::sampleConfigurations()[0]));
        // Filled before the readers start; from then on they only look things up in it, so it
        // needs no lock.
        std::set<std::string> valid = {""};
        for (int i = 0; i < kValues; ++i) valid.insert(fixed(i));

        std::atomic<bool> done{false};
        std::atomic<int> torn{0}, reads{0};
        std::vector<std::thread> readers;
        for (int r = 0; r < 3; ++r) {
            readers.emplace_back([&] {
                while (!done.load()) {
                    const std::string text = block->copyLatestValueText();
                    if (!valid.count(text)) ++torn;
                    // The result is dropped; the call is made so that it runs at the same time as
                    // publishValue().
                    if (kind != BlockKind::Gauge) (void)block->useLatestValueForValueParam();
                    ++reads;
                }
            });
        }
        // Publishing is fast enough to finish before a reader starts: wait for one.
        while (reads.load() == 0) std::this_thread::yield();
        for (int i = 0; i < kValues; ++i) block->publishValue(i);  // the block thread
        done = true;
        // The readers hold references to the locals of this iteration, so they have to end before
        // it does.
        for (auto& t : readers) t.join();

        EXPECT_EQ(torn.load(), 0);
        EXPECT_GT(reads.load(), 0);
        EXPECT_EQ(block->copyLatestValueText(), fixed(kValues - 1));
        for (const auto& p : recorder.publications()) testsupport::expectParsesEverywhere(p.text);
        // Otherwise the next kind would check this block's publications again.
        recorder.clear();
    }
}

TEST_F(RobustnessFixture, EnumDefinitionsAreRightWhileOtherThreadsQueueRequests) {
    host::testing::installEnumEngineDouble();
    host::registerEngineFunction("robustness.twice", [](int nlhs, kxArray* outputs[], int nrhs,
                                                        const kxArray* const inputs[], const host::EngineOutput& io) {
        io.print(u"twice ");
        if (nlhs > 0 && nrhs > 0) outputs[0] = kxCreateDoubleScalar(2 * kxGetScalar(inputs[0]));
    });

    std::atomic<bool> done{false};
    std::atomic<int> wrong{0}, answered{0};
    std::vector<std::thread> queuers;
    for (int q = 0; q < 3; ++q) {
        queuers.emplace_back([&, q] {
            // Each thread goes on until the block thread is finished, but does at least 20 rounds.
            // Three threads give the minimum of 60 answers checked at the end.
            for (int i = 0; !done.load() || i < 20; ++i) {
                ustring out, err;
                cmddistributor::OutputStream outSink(out), errSink(err);
                cmddistributor::RunOptions options;
                options.outputSink = &outSink;
                options.errorSink = &errSink;
                // The argument tells requests apart, so a swapped answer shows: thread 2 in round
                // 5 sends 2005 and expects 4010.
                KxArrayPtr arg(kxCreateDoubleScalar(q * 1000 + i));
                std::future<cmddistributor::Results> f =
                    cmddistributor::currentLocalEngine().queue("robustness.twice", {arg.get()}, 1, options);
                // Waiting here keeps the argument and both sinks, locals of this round, alive
                // until the request is answered.
                const cmddistributor::Results results = f.get();
                if (results.size() != 1 || !results[0] || kxGetScalar(results[0].get()) != 2.0 * (q * 1000 + i) ||
                    out != u"twice ")
                    ++wrong;
                ++answered;
            }
        });
    }

    // The block thread asks for definitions and for names that are none.
    for (int i = 0; i < 200; ++i) {
        cwb::EnumDefinition definition;
        // Every third name, from i = 0 on, is unknown: 67 of the 200 requests must report false.
        const bool known = i % 3 != 0;
        ASSERT_EQ(cwb::getEnumDefinition(known ? u"TrafficLight" : u"NoSuchType", definition), known);
        if (known) {
            ASSERT_EQ(definition.labels.size(), 3u);
            EXPECT_EQ(definition.labels[2], u"Green");
            EXPECT_EQ(definition.values[2], 3);
        }
    }
    done = true;
    for (auto& t : queuers) t.join();
    // Only after the join, because the queuing threads call the function by this name.
    host::unregisterEngineFunction("robustness.twice");
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GE(answered.load(), 60);
}

TEST_F(RobustnessFixture, SubscribersComeAndGoWhileTheBlockPublishes) {
    auto block = custom(BlockKind::SingleSignal, vxfuzz::sampleConfigurations()[0]);
    std::atomic<bool> done{false};
    std::atomic<int> heard{0}, invalid{0};
    std::thread churn([&] {
        while (!done.load()) {
            // At most one subscription of this thread exists at a time, so a publication is heard
            // once at most. That gives the upper bound below; there is no lower one, as the timing
            // may let values pass unheard.
            const std::uint64_t token = host::subscribeChannel(
                "/vx_hmi", [&](const std::string&, const std::string& text, const std::string&, host::PublishPath) {
                    ++(testsupport::parsesEverywhere(text) ? heard : invalid);
                });
            std::this_thread::yield();
            host::unsubscribeChannel(token);
        }
    });
    // Odd i publish i, even i publish -i/2: 3 gives 3 and 4 gives -2. The last i, 1999, is odd,
    // hence the final text.
    for (int i = 0; i < kValues; ++i) block->publishValue(i % 2 ? i : -i * 0.5);
    done = true;
    churn.join();
    EXPECT_EQ(block->copyLatestValueText(), fixed(kValues - 1));
    EXPECT_EQ(invalid.load(), 0);
    EXPECT_LE(heard.load(), kValues);
}

}  // namespace
}  // namespace robustness
