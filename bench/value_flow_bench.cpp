// Value traffic: publishValue (a repeated value, a new value with short and
// with full-precision texts) and handleTuningUpdate, each beside the same
// work done directly with POCO and beside copying the bytes it writes.
#include "benches.hpp"

#include "bench_support.hpp"

#include "main/Utils.hpp"

#include "host/message_service.hpp"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Stringifier.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <vector>

namespace benchsupport {

namespace {

const std::string kChannel = "/vx_hmi";

/// A signal as a simulation produces it: full-precision doubles, never
/// repeating from one step to the next.
std::vector<double> signalValues() {
    std::vector<double> values(4096);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = 50.0 + 40.0 * std::sin(0.001 * static_cast<double>(i));
    return values;
}

void PublishRepeated(benchmark::State& state) {
    BlockPtr block = makeBlock(Variant::SingleSignal);
    block->publishValue(42.0);
    AllocScope scope(state);
    for (auto _ : state) block->publishValue(42.0);
}

void PublishNewShort(benchmark::State& state) {
    BlockPtr block = makeBlock(Variant::SingleSignal);
    double value = 0.5;
    block->publishValue(value);
    for (int i = 0; i < 1000; ++i) block->publishValue(value += 1.25);  // steady state
    AllocScope scope(state);
    for (auto _ : state) block->publishValue(value += 1.25);
}

void PublishNewSignal(benchmark::State& state) {
    BlockPtr block = makeBlock(Variant::SingleSignal);
    const std::vector<double> values = signalValues();
    for (double v : values) block->publishValue(v);  // steady state
    std::size_t i = 0;
    AllocScope scope(state);
    for (auto _ : state) {
        block->publishValue(values[i]);
        i = (i + 1) & (values.size() - 1);
    }
}

/// As PublishNewSignal with a subscriber on every channel, as a host that
/// forwards publications has (the subscriber itself only counts).
void PublishNewSignalSubscribed(benchmark::State& state) {
    BlockPtr block = makeBlock(Variant::SingleSignal);
    const std::vector<double> values = signalValues();
    std::size_t seen = 0;
    const std::uint64_t token = host::subscribeChannel(
        "", [&seen](const std::string&, const std::string& text, const std::string&, host::PublishPath) {
            seen += text.size();
        });
    for (double v : values) block->publishValue(v);
    std::size_t i = 0;
    {
        AllocScope scope(state);
        for (auto _ : state) {
            block->publishValue(values[i]);
            i = (i + 1) & (values.size() - 1);
        }
    }
    host::unsubscribeChannel(token);
    benchmark::DoNotOptimize(seen);
}

/// The work done directly with POCO: "%f" text, the three-member message
/// (built once, its value replaced) stringified by POCO, published on the bus.
void FloorPocoPublish(benchmark::State& state) {
    BlockPtr block = makeBlock(Variant::SingleSignal);
    const std::vector<double> values = signalValues();
    std::string latest;
    Poco::JSON::Object::Ptr params = new Poco::JSON::Object;
    params->set("Model", block->getModelHandleAsFormatedString());
    params->set("id", block->getWebBlockInstanceId());
    params->set("value", 0.5);
    Poco::JSON::Object::Ptr message = new Poco::JSON::Object;
    message->set("action", std::string("update"));
    message->set("params", params);
    std::size_t i = 0;
    AllocScope scope(state);
    for (auto _ : state) {
        const double value = values[i];
        i = (i + 1) & (values.size() - 1);
        char fixed[400];
        const int n = std::snprintf(fixed, sizeof fixed, "%f", value);
        latest.assign(fixed, static_cast<std::size_t>(n));
        params->set("value", value);
        std::ostringstream out;
        Poco::JSON::Stringifier::stringify(message, out, 0, -1);
        vx_observer::msgservice::publish(kChannel, out.str());
    }
}

/// A tuning block bound to a model parameter, as a knob is.
BlockPtr boundTuningBlock() {
    BlockPtr block = makeBlock(Variant::Tuning);
    block->setBinding({vx_hmi::BindingKind::Parameter, "gain"});
    return block;
}

const ustring kTuningTexts[] = {u"42.5", u"17.25", u"3.1415926535897931", u"-0.001"};

void HandleTuningUpdate(benchmark::State& state) {
    BlockPtr block = boundTuningBlock();
    std::size_t i = 0;
    AllocScope scope(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(block->handleTuningUpdate("ValueChanged", kTuningTexts[i]));
        i = (i + 1) & 3;
    }
}

/// The same work done directly: store the text in the block's Value (the
/// host's store), narrow it, read it with from_chars and write the workspace.
void FloorDirectTuning(benchmark::State& state) {
    BlockPtr block = boundTuningBlock();
    const int id = block->prmId("Value");
    host::Workspace& ws = *context().workspace;
    const std::string target = "gain";
    std::size_t i = 0;
    AllocScope scope(state);
    for (auto _ : state) {
        const ustring& text = kTuningTexts[i];
        i = (i + 1) & 3;
        block->setGrParamValue(id, text);
        char narrow[64];
        std::size_t n = 0;
        for (char16_t c : text) narrow[n++] = static_cast<char>(c);
        double value = 0;
        std::from_chars(narrow, narrow + n, value);
        ws.setParameter(target, value);
    }
}

}  // namespace

void registerValueFlowBenchmarks() {
    benchmark::RegisterBenchmark("PublishValue/Repeated", PublishRepeated);
    benchmark::RegisterBenchmark("PublishValue/NewShort", PublishNewShort);
    benchmark::RegisterBenchmark("PublishValue/NewSignal", PublishNewSignal);
    benchmark::RegisterBenchmark("PublishValue/NewSignalSubscribed", PublishNewSignalSubscribed);
    benchmark::RegisterBenchmark("Floor/PocoPublish", FloorPocoPublish);
    benchmark::RegisterBenchmark("HandleTuningUpdate/ValueChanged", HandleTuningUpdate);
    benchmark::RegisterBenchmark("Floor/DirectTuning", FloorDirectTuning);

    // The bytes a publication must write: the message and the "%f" text.
    BlockPtr block = makeBlock(Variant::SingleSignal);
    const std::size_t messageBytes = 60 + block->getWebBlockInstanceId().size() + 17 + 10;
    const std::string copy = copyFloor(messageBytes);
    addRow("publishValue, repeated value", "PublishValue/Repeated", "Floor/PocoPublish", copy,
           Goal{50, 0, true});
    addRow("publishValue, new value (short texts)", "PublishValue/NewShort", "Floor/PocoPublish", copy,
           Goal{300, 0, true});
    addRow("publishValue, new value (signal)", "PublishValue/NewSignal", "Floor/PocoPublish", copy,
           Goal{300, 0, true});
    addRow("publishValue, new value, one subscriber", "PublishValue/NewSignalSubscribed", "Floor/PocoPublish", copy,
           Goal{300, 0, true});
    addRow("handleTuningUpdate ValueChanged (bound)", "HandleTuningUpdate/ValueChanged", "Floor/DirectTuning",
           copyFloor(2 * 18), Goal{0, 1.5, false});
}

}  // namespace benchsupport
