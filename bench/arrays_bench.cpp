// The engine-array parameters of the configuration interface at 1, 10, 100
// and 1000 states or scale bands: the getters (POCO floor: reading the same
// members with POCO into the same engine arrays) and the setters (POCO floor: building
// and stringifying the same message with POCO), plus getLimits.
#include "benches.hpp"

#include "bench_support.hpp"

#include "main/ConfigurationInterface.hpp"
#include "main/Utils.hpp"

#include "host/json_helper.hpp"
#include "host/kx_array.hpp"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Stringifier.h>

#include <charconv>
#include <cmath>
#include <sstream>
#include <vector>

namespace benchsupport {

namespace {

using Poco::JSON::Array;
using Poco::JSON::Object;

// Each size is ten times the one before, the step that the 10x input <= 12x time check of the
// scaling table is worded for.
const std::size_t kCounts[] = {1, 10, 100, 1000};

// The report is generated and handed to the block here, during set-up, so the getter benchmarks
// leave that cost out of their loops and allocation counts. n sets the number of states and of
// scale bands alike.
BlockPtr blockWithCachedValues(std::size_t n) {
    BlockPtr block = makeBlock(Variant::SingleSignal);
    block->paramUpdated("cachedValues", cwb::utf8ToUtf16(cachedValuesText(n, n)));
    return block;
}

// The result is owned by a KxArrayPtr inside the loop body, so each iteration also pays for
// releasing the array. The floor releases its result the same way, which keeps the two comparable.
void GetStates(benchmark::State& state, std::size_t n) {
    BlockPtr block = blockWithCachedValues(n);
    cwb::ConfigurationInterface& ci = *block->getConfigurationInterface();
    AllocScope scope(state);
    for (auto _ : state) KxArrayPtr result(ci.getStates());
}

void GetScaleColors(benchmark::State& state, std::size_t n) {
    BlockPtr block = blockWithCachedValues(n);
    cwb::ConfigurationInterface& ci = *block->getConfigurationInterface();
    AllocScope scope(state);
    for (auto _ : state) KxArrayPtr result(ci.getScaleColors());
}

// Takes no size, because the result is three numbers however many states the report holds. The
// fixed 16 only gives the block a report of ordinary shape.
void GetLimits(benchmark::State& state) {
    BlockPtr block = blockWithCachedValues(16);
    cwb::ConfigurationInterface& ci = *block->getConfigurationInterface();
    AllocScope scope(state);
    for (auto _ : state) KxArrayPtr result(ci.getLimits());
}

/// The unavoidable work of getStates: POCO reads of every "value" and
/// "color" element of "States" into the result's engine arrays.
void FloorPocoReadStates(benchmark::State& state, std::size_t n) {
    // Parsed once, before the scope: the floor covers reading members of an existing POCO tree,
    // not parsing text.
    const Object::Ptr cached = WebBlockPocoHelper::getJsonObj(cachedValuesText(n, n));
    AllocScope scope(state);
    for (auto _ : state) {
        const Array::Ptr states = cached->getArray("States");
        const std::size_t count = states->size();
        KxArrayPtr result(kxCreateCellMatrix(1, 2));
        kxArray* values = kxCreateDoubleMatrix(count, 1, kxREAL);
        kxArray* colors = kxCreateDoubleMatrix(count, 3, kxREAL);
        double* v = kxGetPr(values);
        // Colours are stored column by column: all reds, then all greens, then all blues. With
        // count = 10, the green (j = 1) of state 2 goes to index 1 * 10 + 2 = 12.
        double* c = kxGetPr(colors);
        for (std::size_t i = 0; i < count; ++i) {
            const Object::Ptr s = states->getObject(static_cast<unsigned>(i));
            v[i] = s->get("value").convert<double>();
            const Array::Ptr color = s->getArray("color");
            // Scales 0..1 to 0..255 and rounds down, so the generated 0.5 becomes floor(127.5) =
            // 127.
            for (unsigned j = 0; j < 3; ++j) c[j * count + i] = std::floor(color->get(j).convert<double>() * 255);
        }
        // Only the cell array is held by a smart pointer, so both matrices have to be placed in
        // it; nothing here releases them separately.
        kxSetCell(result.get(), 0, values);
        kxSetCell(result.get(), 1, colors);
        benchmark::DoNotOptimize(result.get());
    }
}

/// The unavoidable work of getScaleColors: POCO reads of every band into the
/// result's structure array and its field arrays.
void FloorPocoReadScaleColors(benchmark::State& state, std::size_t n) {
    const Object::Ptr cached = WebBlockPocoHelper::getJsonObj(cachedValuesText(n, n));
    const char* fields[] = {"Min", "Max", "Color"};
    AllocScope scope(state);
    for (auto _ : state) {
        const Array::Ptr bands = cached->getArray("ScaleColors");
        const std::size_t count = bands->size();
        // One structure element per band, each with three field arrays of its own. That makes 3n
        // small arrays besides the structure, where the states floor has two matrices for any n.
        KxArrayPtr result(kxCreateStructMatrix(count, 1, 3, fields));
        for (std::size_t i = 0; i < count; ++i) {
            const Object::Ptr b = bands->getObject(static_cast<unsigned>(i));
            kxSetField(result.get(), i, "Min", kxCreateDoubleScalar(b->get("min").convert<double>()));
            kxSetField(result.get(), i, "Max", kxCreateDoubleScalar(b->get("max").convert<double>()));
            const Array::Ptr color = b->getArray("color");
            kxArray* c = kxCreateDoubleMatrix(1, 3, kxREAL);
            // Goes the opposite way to the states floor: band colours are 0..255 in the report and
            // 0..1 in the result, so 128 becomes about 0.502.
            for (unsigned j = 0; j < 3; ++j) kxGetPr(c)[j] = color->get(j).convert<double>() / 255.0;
            kxSetField(result.get(), i, "Color", c);
        }
        benchmark::DoNotOptimize(result.get());
    }
}

/// The unavoidable work of getLimits: three POCO text reads, three number
/// conversions and the 1-by-3 result.
void FloorPocoReadLimits(benchmark::State& state) {
    const Object::Ptr cached = WebBlockPocoHelper::getJsonObj(cachedValuesText(16, 8));
    AllocScope scope(state);
    for (auto _ : state) {
        const std::string texts[3] = {cached->getValue<std::string>("ScaleMin"),
                                      cached->getValue<std::string>("ScaleMax"),
                                      cached->getValue<std::string>("TickInterval")};
        // from_chars leaves its target untouched when the text is not a number, so -1 stays as the
        // mark for that. The generated report has "auto" as TickInterval, which gives numbers =
        // {0, 100, -1}.
        double numbers[3] = {-1, -1, -1};
        for (int i = 0; i < 3; ++i) std::from_chars(texts[i].data(), texts[i].data() + texts[i].size(), numbers[i]);
        KxArrayPtr result(kxCreateDoubleMatrix(1, 3, kxREAL));
        kxGetPr(result.get())[0] = numbers[0];
        // The result order is minimum, tick interval, maximum, unlike the order of reading. The
        // generated report therefore yields {0, -1, 100}.
        kxGetPr(result.get())[1] = numbers[2];
        kxGetPr(result.get())[2] = numbers[1];
        benchmark::DoNotOptimize(result.get());
    }
}

/// The engine's cell array {values, n-by-3 colours} of n states.
KxArrayPtr statesArray(std::size_t n) {
    // Builds the input of setStates and of its floor, so both work from the same numbers.
    KxArrayPtr cell(kxCreateCellMatrix(1, 2));
    kxArray* values = kxCreateDoubleMatrix(n, 1, kxREAL);
    kxArray* colors = kxCreateDoubleMatrix(n, 3, kxREAL);
    for (std::size_t i = 0; i < n; ++i) {
        kxGetPr(values)[i] = static_cast<double>(i);
        // Fills column by column with whole numbers in 0..255 that differ between states and
        // channels. State 5, channel 1 gets (5 * 37 + 91) % 256 = 20.
        for (std::size_t j = 0; j < 3; ++j) kxGetPr(colors)[j * n + i] = static_cast<double>((i * 37 + j * 91) % 256);
    }
    kxSetCell(cell.get(), 0, values);
    kxSetCell(cell.get(), 1, colors);
    return cell;
}

// Builds n adjoining bands, each 10 wide: band 4 runs from 40 to 50. Colours are 0..1 here, unlike
// the 0..255 of statesArray, and the green part cycles through 0, 1/3 and 2/3.
KxArrayPtr bandsArray(std::size_t n) {
    const char* fields[] = {"Min", "Max", "Color"};
    KxArrayPtr bands(kxCreateStructMatrix(n, 1, 3, fields));
    for (std::size_t i = 0; i < n; ++i) {
        kxSetField(bands.get(), i, "Min", kxCreateDoubleScalar(static_cast<double>(i) * 10));
        kxSetField(bands.get(), i, "Max", kxCreateDoubleScalar(static_cast<double>(i) * 10 + 10));
        kxArray* color = kxCreateDoubleMatrix(1, 3, kxREAL);
        kxGetPr(color)[0] = 0.25;
        kxGetPr(color)[1] = static_cast<double>(i % 3) / 3.0;
        kxGetPr(color)[2] = 1;
        kxSetField(bands.get(), i, "Color", color);
    }
    return bands;
}

// The block starts with a report of 16 states whatever n is, so n changes only the size of the
// value being set. One block serves all iterations, so after the first call the setter works on a
// block that has already been given these states.
void SetStates(benchmark::State& state, std::size_t n) {
    BlockPtr block = blockWithCachedValues(16);
    const KxArrayPtr value = statesArray(n);
    AllocScope scope(state);
    for (auto _ : state) benchmark::DoNotOptimize(block->getConfigurationInterface()->setStates(value.get()));
}

// Same arrangement as SetStates: the input array is built outside the scope, and one block takes
// the same value over and over.
void SetScaleColors(benchmark::State& state, std::size_t n) {
    BlockPtr block = blockWithCachedValues(16);
    const KxArrayPtr value = bandsArray(n);
    AllocScope scope(state);
    for (auto _ : state) benchmark::DoNotOptimize(block->getConfigurationInterface()->setScaleColors(value.get()));
}

// Indent 0 asks POCO for compact text without line breaks.
std::string pocoText(const Poco::Dynamic::Var& value) {
    std::ostringstream out;
    Poco::JSON::Stringifier::stringify(value, out, 0);
    return out.str();
}

/// The "States" message built and stringified with POCO from plain doubles,
/// and kept in a cached-values object as setStates must.
void FloorPocoWriteStates(benchmark::State& state, std::size_t n) {
    // Lives across iterations so that the loop replaces a member of an existing object, not of a
    // fresh one.
    Object::Ptr cached = WebBlockPocoHelper::getJsonObj(cachedValuesText(16, 8));
    const KxArrayPtr value = statesArray(n);
    const double* values = kxGetPr(kxGetCell(value.get(), 0));
    const double* colors = kxGetPr(kxGetCell(value.get(), 1));
    AllocScope scope(state);
    for (auto _ : state) {
        Array::Ptr states = new Array;
        for (std::size_t i = 0; i < n; ++i) {
            Object::Ptr s = new Object;
            s->set("value", values[i]);
            Array::Ptr color = new Array;
            // Turns 0..255 into 0..1 for the message, reading the same column layout that
            // statesArray wrote.
            for (std::size_t j = 0; j < 3; ++j) color->add(colors[j * n + i] / 255.0);
            s->set("color", color);
            states->add(s);
        }
        // Replacing the member drops the tree of the previous iteration, so the cost of destroying
        // n states falls inside the measured loop.
        cached->set("States", states);
        const std::string text = pocoText(states);
        // Widens each char to one unit without decoding. That is enough because the text holds
        // only ASCII keys, digits and punctuation.
        benchmark::DoNotOptimize(ustring(text.begin(), text.end()));
    }
}

// Computes the values bandsArray would hold instead of reading them from engine arrays, so this
// floor covers just building the message, writing it as text and widening it.
void FloorPocoWriteScaleColors(benchmark::State& state, std::size_t n) {
    AllocScope scope(state);
    for (auto _ : state) {
        Array::Ptr bands = new Array;
        for (std::size_t i = 0; i < n; ++i) {
            Object::Ptr b = new Object;
            b->set("Min", static_cast<double>(i) * 10);
            b->set("Max", static_cast<double>(i) * 10 + 10);
            Array::Ptr color = new Array;
            // Colours go out as whole numbers in 0..255: 0.25 * 255 = 63.75 becomes 64, and a
            // green of 1/3 becomes 85.
            color->add(std::round(0.25 * 255));
            color->add(std::round(static_cast<double>(i % 3) / 3.0 * 255));
            color->add(255.0);
            b->set("Color", color);
            bands->add(b);
        }
        const std::string text = pocoText(bands);
        benchmark::DoNotOptimize(ustring(text.begin(), text.end()));
    }
}

// Registers an operation and its floor at each size, with a summary row per size and one scaling
// table for the operation. The table finds results by benchmark name, so the strings given to
// addRow and addScaling must equal the registered ones, such as "GetStates/100".
void registerFamily(const char* label, const char* name, const char* floorName,
                    void (*bench)(benchmark::State&, std::size_t), void (*floor)(benchmark::State&, std::size_t),
                    std::size_t bytesPerElement) {
    std::vector<std::pair<double, std::string>> points;
    for (const std::size_t n : kCounts) {
        const std::string b = std::string(name) + "/" + std::to_string(n);
        const std::string f = std::string(floorName) + "/" + std::to_string(n);
        benchmark::RegisterBenchmark(b.c_str(), bench, n);
        benchmark::RegisterBenchmark(f.c_str(), floor, n);
        // The copy floor grows with the input: 32 bytes per element at n = 1000 gives
        // "Floor/CopyBytes/32000". The goal sets no time limit, only at most 1.5 times the POCO
        // floor.
        addRow(std::string(label) + " n=" + std::to_string(n), b, f, copyFloor(bytesPerElement * n),
               Goal{0, 1.5, false});
        points.emplace_back(static_cast<double>(n), b);
    }
    addScaling(label, "elements", points);
}

}  // namespace

void registerArraysBenchmarks() {
    // 32 bytes match the four doubles per state in the result (value and three colour parts), and
    // the 40 below match the five per band.
    registerFamily("getStates", "GetStates", "Floor/PocoReadStates", GetStates, FloorPocoReadStates, 32);
    registerFamily("getScaleColors", "GetScaleColors", "Floor/PocoReadScaleColors", GetScaleColors,
                   FloorPocoReadScaleColors, 40);
    // Both setters use 64 bytes per element, so at equal n they share one copy floor, which
    // copyFloor registers once.
    registerFamily("setStates", "SetStates", "Floor/PocoWriteStates", SetStates, FloorPocoWriteStates, 64);
    registerFamily("setScaleColors", "SetScaleColors", "Floor/PocoWriteScaleColors", SetScaleColors,
                   FloorPocoWriteScaleColors, 64);
    benchmark::RegisterBenchmark("GetLimits", GetLimits);
    benchmark::RegisterBenchmark("Floor/PocoReadLimits", FloorPocoReadLimits);
    // 24 bytes are the three doubles of the result. No scaling table is added, since there is no
    // input size to vary.
    addRow("getLimits", "GetLimits", "Floor/PocoReadLimits", copyFloor(24), Goal{0, 1.5, false});
}

}  // namespace benchsupport
