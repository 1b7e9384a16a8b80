// The front end's cached values: paramUpdated("cachedValues") with reports of
// about 1 KB, 10 KB and 100 KB (the POCO floor parses the same text), and
// CachedValueGetter reads (the POCO floor reads the same member).
#include "benches.hpp"

#include "bench_support.hpp"

#include "main/ConfigurationInterface.hpp"
#include "main/ParamAccessors.hpp"
#include "main/Utils.hpp"

#include "host/json_helper.hpp"

#include <Poco/JSON/Parser.h>

namespace benchsupport {

namespace {

void ParamUpdatedCachedValues(benchmark::State& state, const std::string& utf8) {
    BlockPtr block = makeBlock(Variant::SingleSignal);
    const ustring text = cwb::utf8ToUtf16(utf8);
    AllocScope scope(state);
    for (auto _ : state) block->paramUpdated("cachedValues", text);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * utf8.size()));
}

/// POCO's parser on the same text (UTF-8), a fresh parser per report.
void FloorPocoParse(benchmark::State& state, const std::string& utf8) {
    AllocScope scope(state);
    for (auto _ : state) {
        Poco::JSON::Parser parser;
        benchmark::DoNotOptimize(parser.parse(utf8));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * utf8.size()));
}


void CachedValueGetterRead(benchmark::State& state) {
    BlockPtr block = makeBlock(Variant::Tuning);
    block->paramUpdated("cachedValues", cwb::utf8ToUtf16(cachedValuesText(16, 8)));
    const int id = block->prmId("ScaleMin");
    const std::string key = "ScaleMin";
    AllocScope scope(state);
    for (auto _ : state) benchmark::DoNotOptimize(cwb::CachedValueGetter(block.get(), id, key));
}

/// The unavoidable work: the host's changed-by-user test and the same member
/// read with POCO from the same object, widened to UTF-16.
void FloorPocoMemberRead(benchmark::State& state) {
    BlockPtr block = makeBlock(Variant::Tuning);
    const int id = block->prmId("ScaleMin");
    const Poco::JSON::Object::Ptr cached = WebBlockPocoHelper::getJsonObj(cachedValuesText(16, 8));
    const std::string key = "ScaleMin";
    AllocScope scope(state);
    for (auto _ : state) {
        if (block->getGrPrmChangedByUser(id)) continue;
        const std::string text = cached->optValue<std::string>(key, std::string());
        benchmark::DoNotOptimize(ustring(text.begin(), text.end()));
    }
}

}  // namespace

void registerCachedValuesBenchmarks() {
    std::vector<std::pair<double, std::string>> points;
    for (const std::size_t kb : {1, 10, 100}) {
        const std::string text = cachedValuesTextOfSize(kb * 1024);
        const std::string suffix = std::to_string(kb) + "KB";
        const std::string name = "ParamUpdated/cachedValues/" + suffix;
        const std::string floor = "Floor/PocoParse/cachedValues/" + suffix;
        benchmark::RegisterBenchmark(name.c_str(), ParamUpdatedCachedValues, text);
        benchmark::RegisterBenchmark(floor.c_str(), FloorPocoParse, text);
        addRow("paramUpdated cachedValues " + suffix, name, floor, copyFloor(2 * text.size()), Goal{0, 1.5, false});
    }
    // Scaling with the report's make-up kept: n states and n scale bands.
    for (const std::size_t n : {10, 100, 1000}) {
        const std::string name = "ParamUpdated/cachedValues/elements/" + std::to_string(n);
        benchmark::RegisterBenchmark(name.c_str(), ParamUpdatedCachedValues, cachedValuesText(n, n));
        points.emplace_back(static_cast<double>(2 * n), name);
    }
    addScaling("paramUpdated cachedValues (n states + n bands)", "elements", points);

    benchmark::RegisterBenchmark("CachedValueGetter/ScaleMin", CachedValueGetterRead);
    benchmark::RegisterBenchmark("Floor/PocoMemberRead", FloorPocoMemberRead);
    addRow("CachedValueGetter ScaleMin", "CachedValueGetter/ScaleMin", "Floor/PocoMemberRead", copyFloor(2),
           Goal{0, 1.5, false});
}

}  // namespace benchsupport
