// Benchmarks of publishValue (repeat skipped, new value, and a floor for the
// same work done directly), setCachedValues with a realistic report and
// setLegacySetting on the default document. Heap allocations are counted with
// a counting operator new and reported per call.
#include "main/ConfigurationInterface.hpp"
#include "main/CustomWebBlock.hpp"
#include "main/CustomWebBlockRegistration.hpp"
#include "main/DefaultConfiguration.hpp"
#include "main/Utils.hpp"

#include "host/block_context.hpp"
#include "host/message_service.hpp"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Stringifier.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>
#include <string>

// ---- allocation counting ------------------------------------------------------------

namespace {
// Shared by the replaced operators below and read by each benchmark before and after its loop.
// Relaxed order is enough, since it is a plain tally and no other data is published through it.
std::atomic<unsigned long long> allocations{0};

void* countedAllocation(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like exhausted memory here, so an empty request
    // asks for one byte.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
}  // namespace

// Replacing the global operators also counts what std::string, the streams and containers request
// in this program, not just the allocations written out in the loops.
void* operator new(std::size_t size) { return countedAllocation(size); }
void* operator new[](std::size_t size) { return countedAllocation(size); }
// The nothrow forms must report failure by returning null, so they cannot go through
// countedAllocation, which throws.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
// Memory comes from malloc above, so each delete form has to hand it to free. The sized forms
// ignore the size, as free does not need it.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace cwb = vorlic_webblocks_customwebblocks;
using BlockPtr = std::unique_ptr<cwb::CustomWebBlock>;

VxBlockContext& benchContext() {
    // Built on first use and then shared by the benchmarks, so the cost of building it falls in
    // their setup and not in a timed loop.
    static VxBlockContext context;
    return context;
}

BlockPtr singleSignalBlock() {
    VxBlockRegistration* table = cwb::customWebBlockRegistrationTable(&benchContext());
    // Clones the prototype of the table's first entry. The unique_ptr owns the clone, so every run
    // starts with a block of its own that carries no values over from an earlier run.
    return BlockPtr(static_cast<cwb::CustomWebBlock*>(table[0].prototype->cloneBlock()));
}

/// Allocations per iteration as a counter; call after the loop.
void reportAllocations(benchmark::State& state, unsigned long long before) {
    // The count before must be read after the setup and just ahead of the loop, or setup
    // allocations are spread over the calls. For example, 3000 allocations over 1000 iterations
    // are reported as 3.
    const double perCall =
        static_cast<double>(allocations.load(std::memory_order_relaxed) - before) / static_cast<double>(state.iterations());
    state.counters["allocs/call"] = perCall;
}

// ---- publishValue ------------------------------------------------------------------------

void PublishRepeatedValue(benchmark::State& state) {
    BlockPtr block = singleSignalBlock();
    // Publishing once before the loop makes even the first timed call a repeat.
    block->publishValue(42.0);
    const auto before = allocations.load();
    for (auto _ : state) block->publishValue(42.0);
    reportAllocations(state, before);
}
BENCHMARK(PublishRepeatedValue);

void PublishNewValue(benchmark::State& state) {
    BlockPtr block = singleSignalBlock();
    // Both 0.5 and the step 1.25 are exact in binary, so the sums 1.75, 3, 4.25 and so on carry no
    // rounding and each differs from the one before. No timed call can turn into a repeat.
    double value = 0.5;
    block->publishValue(value);
    const auto before = allocations.load();
    for (auto _ : state) {
        value += 1.25;
        block->publishValue(value);
    }
    reportAllocations(state, before);
}
BENCHMARK(PublishNewValue);

/// The same work done directly: "%f" text, the 3-member message (built once,
/// its value replaced) stringified with POCO, published without subscribers.
void PublishFloor(benchmark::State& state) {
    BlockPtr block = singleSignalBlock();
    const std::string channel = "/vx_hmi";
    // Kept outside the loop so that its buffer is reused from one value to the next.
    std::string latest;
    Poco::JSON::Object::Ptr params = new Poco::JSON::Object;
    params->set("Model", block->getModelHandleAsFormatedString());
    params->set("id", block->getWebBlockInstanceId());
    params->set("value", 0.5);
    Poco::JSON::Object::Ptr message = new Poco::JSON::Object;
    message->set("action", std::string("update"));
    // The message holds a shared pointer to params, so setting the value in params later changes
    // what the message prints without building it again.
    message->set("params", params);
    double value = 0.5;
    const auto before = allocations.load();
    for (auto _ : state) {
        value += 1.25;
        // Room for any double: the largest prints 309 digits before the point, then the point, six
        // decimals, a sign and the terminator, 318 characters in all. So n is below the buffer
        // size.
        char fixed[400];
        const int n = std::snprintf(fixed, sizeof fixed, "%f", value);
        latest.assign(fixed, static_cast<std::size_t>(n));
        params->set("value", value);
        std::ostringstream out;
        // Indent 0 writes the message without line breaks.
        Poco::JSON::Stringifier::stringify(message, out, 0, -1);
        vx_observer::msgservice::publish(channel, out.str());
    }
    reportAllocations(state, before);
}
BENCHMARK(PublishFloor);

/// As the floor, with the message built anew for every value.
void PublishFloorBuildingEachMessage(benchmark::State& state) {
    BlockPtr block = singleSignalBlock();
    const std::string channel = "/vx_hmi";
    // The model and id texts are fetched once, so the loop pays for copying them into the new
    // message but not for producing them.
    const std::string model = block->getModelHandleAsFormatedString();
    const std::string id = block->getWebBlockInstanceId();
    std::string latest;
    double value = 0.5;
    const auto before = allocations.load();
    for (auto _ : state) {
        value += 1.25;
        char fixed[400];
        const int n = std::snprintf(fixed, sizeof fixed, "%f", value);
        latest.assign(fixed, static_cast<std::size_t>(n));
        // Both objects are created and released within one iteration; the gap to PublishFloor is
        // the price of building the message.
        Poco::JSON::Object::Ptr params = new Poco::JSON::Object;
        params->set("Model", model);
        params->set("id", id);
        params->set("value", value);
        Poco::JSON::Object::Ptr message = new Poco::JSON::Object;
        message->set("action", std::string("update"));
        message->set("params", params);
        std::ostringstream out;
        Poco::JSON::Stringifier::stringify(message, out, 0, -1);
        vx_observer::msgservice::publish(channel, out.str());
    }
    reportAllocations(state, before);
}
BENCHMARK(PublishFloorBuildingEachMessage);

// ---- configuration interface ---------------------------------------------------------------

/// A cached-values report with every member the system reads, 16 states and
/// 8 scale colours, as a front end would send it.
std::string realisticCachedValues() {
    std::ostringstream out;
    out << "{\"fixedAspectRatio\":\"on\",\"ScaleMin\":\"0\",\"ScaleMax\":\"100\",\"TickInterval\":\"auto\","
           "\"ScaleType\":\"linear\",\"ButtonType\":\"push\",\"ButtonText\":\"Start\",\"OnValue\":\"1\","
           "\"ClickFcn\":\"\",\"PressFcn\":\"\",\"PressDelay\":\"500\",\"RepeatInterval\":\"100\","
           "\"DefaultColor\":[0.25,0.5,0.75],";
    const char* legacy[] = {"GaugeValue", "CenterOffsetX", "CenterOffsetY", "NeedleImage", "NeedleXPos",
                            "NeedleYPos", "NeedleHeight", "NeedleWidth", "NeedleInitialRotation",
                            "BackgroundImage", "GaugeMin", "GaugeMax", "GaugeArcDefined", "GaugeArcRadius",
                            "GaugeArcStrokeWidth", "GaugeArcColor", "GaugeArcRotation", "GaugeArcRatio",
                            "GaugeArcTransparency", "ValueArcTransparency", "ValueArcColor", "GaugeTickVisible",
                            "GaugeTickTransparency", "GaugeTickColor", "ScaleColorsJSON"};
    // Every entry ends in a comma, which is valid JSON only because the States member follows.
    for (const char* name : legacy) out << "\"" << name << "\":\"0.125\",";
    out << "\"States\":[";
    // The comma goes before each element but the first. For i = 3 this writes
    // {"value":3,"color":[1,0.5,0.1875]}.
    for (int i = 0; i < 16; ++i)
        out << (i ? "," : "") << "{\"value\":" << i << ",\"color\":[" << (i % 2) << ",0.5," << (i / 16.0) << "]}";
    out << "],\"ScaleColors\":[";
    // For i = 2 this writes a range from 20 to 30 with the colour [60,128,255]; neighbouring
    // ranges share a bound.
    for (int i = 0; i < 8; ++i)
        out << (i ? "," : "") << "{\"min\":" << i * 10 << ",\"max\":" << i * 10 + 10 << ",\"color\":[" << i * 30
            << ",128,255]}";
    out << "]}";
    return out.str();
}

void SetCachedValues(benchmark::State& state) {
    BlockPtr block = singleSignalBlock();
    const ustring text = cwb::utf8ToUtf16(realisticCachedValues());
    // Throughput is given in UTF-8 bytes, though the call takes the UTF-16 text.
    const std::size_t bytes = cwb::utf16ToUtf8(text).size();
    const auto before = allocations.load();
    for (auto _ : state) block->getConfigurationInterface()->setCachedValues(text);
    reportAllocations(state, before);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(SetCachedValues);

void SetLegacySettingOnDefaultDocument(benchmark::State& state) {
    BlockPtr block = singleSignalBlock();
    const int id = block->prmId("Configuration");
    const auto before = allocations.load();
    for (auto _ : state) {
        // Resetting inside the loop keeps one iteration's edit from becoming the next one's input.
        // The reset is therefore part of the measured time.
        block->setGrParamValue(id, ustring());  // the empty text stands for the default document
        block->getConfigurationInterface()->setLegacySetting("GaugeMin", u"5");
    }
    reportAllocations(state, before);
    const std::size_t bytes = cwb::defaultConfigurationText().size();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(SetLegacySettingOnDefaultDocument);

// ---- ratios ------------------------------------------------------------------------------

/// The console output, plus the time per call of every benchmark for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // The base class prints the usual table first; the times are then kept for main.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Aggregate rows such as mean and median are skipped. With repetitions, the last one
            // overwrites the earlier times under the same name.
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                nsPerCall[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
    }
    std::map<std::string, double> nsPerCall;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // An unknown option ends the program before anything is measured.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& t = reporter.nsPerCall;
    // Prints nothing when either benchmark did not run, for instance under a filter, or when the
    // divisor is not positive. With 260 ns against 200 ns it prints 1.30.
    const auto ratio = [&t](const char* a, const char* b) {
        const auto ia = t.find(a), ib = t.find(b);
        if (ia == t.end() || ib == t.end() || ib->second <= 0) return;
        std::printf("%-48s %6.2f\n", (std::string(a) + " / " + b).c_str(), ia->second / ib->second);
    };
    std::printf("\nRatios (goal: new value <= 1.3 x floor; skipped repeat < 50 ns, no allocation)\n");
    ratio("PublishNewValue", "PublishFloor");
    ratio("PublishNewValue", "PublishFloorBuildingEachMessage");
    ratio("PublishRepeatedValue", "PublishNewValue");
    // The check comes first because at throws for a name that was filtered out.
    if (t.count("PublishRepeatedValue"))
        std::printf("%-48s %6.1f ns\n", "PublishRepeatedValue", t.at("PublishRepeatedValue"));
    benchmark::Shutdown();
    return 0;
}
