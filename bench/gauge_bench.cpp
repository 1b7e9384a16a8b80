// The custom gauge block's information: making it (33 texts read) and
// serialising it (33 keyed texts and 24 default entries), beside the same
// members set with POCO from texts that are already UTF-8.
#include "benches.hpp"

#include "bench_support.hpp"

#include "gauge/CustomGaugeWebBlock.hpp"
#include "gauge/CustomGaugeWebBlockInfo.hpp"
#include "gauge/CustomGaugeWebBlockPrmDescs.hpp"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Stringifier.h>

#include <memory>
#include <sstream>

namespace benchsupport {

namespace {

using vorlic_webblocks_customwebblocks::CustomGaugeWebBlock;
using GaugePtr = std::unique_ptr<CustomGaugeWebBlock>;

GaugePtr gaugeBlock() {
    static const std::unique_ptr<CustomGaugeWebBlock> prototype(CustomGaugeWebBlock::createPrototype(&context()));
    return GaugePtr(static_cast<CustomGaugeWebBlock*>(prototype->cloneBlock()));
}

void GaugeBlockInfo(benchmark::State& state) {
    GaugePtr block = gaugeBlock();
    AllocScope scope(state);
    for (auto _ : state) {
        std::unique_ptr<WebBlockInfo> info(block->createBlockInfo());
        Poco::JSON::Object::Ptr props = new Poco::JSON::Object;
        info->getSerializedProps(props);
        benchmark::DoNotOptimize(props.get());
    }
}

void FloorPocoGaugeProps(benchmark::State& state) {
    GaugePtr block = gaugeBlock();
    const auto& params = CustomGaugeWebBlockPrmDescs::stringParams();
    std::vector<std::pair<std::string, std::string>> members;
    for (const CustomGaugeStringParam& p : params) members.emplace_back(p.jsonKey, p.defaultText);
    for (const CustomGaugeStringParam& p : params)
        if (p.hasDefaultEntry) members.emplace_back(std::string(p.jsonKey) + "Default", p.defaultText);
    AllocScope scope(state);
    for (auto _ : state) {
        vx_hmi::DashboardBlockInfo info(block.get());
        Poco::JSON::Object::Ptr props = new Poco::JSON::Object;
        info.getSerializedProps(props);
        for (const auto& m : members) props->set(m.first, m.second);
        benchmark::DoNotOptimize(props.get());
    }
}

void GaugeBlockInfoText(benchmark::State& state) {
    GaugePtr block = gaugeBlock();
    AllocScope scope(state);
    for (auto _ : state) {
        std::unique_ptr<WebBlockInfo> info(block->createBlockInfo());
        benchmark::DoNotOptimize(info->getExtendedWebBlockConfigParams());
    }
}

void FloorPocoGaugeInfoText(benchmark::State& state) {
    GaugePtr block = gaugeBlock();
    std::unique_ptr<WebBlockInfo> info(block->createBlockInfo());
    Poco::JSON::Object::Ptr props = new Poco::JSON::Object;
    info->getSerializedProps(props);
    AllocScope scope(state);
    for (auto _ : state) {
        std::ostringstream out;
        Poco::JSON::Stringifier::stringify(props, out, 0);
        benchmark::DoNotOptimize(out.str());
    }
}

}  // namespace

void registerGaugeBenchmarks() {
    benchmark::RegisterBenchmark("Gauge/BlockInfo", GaugeBlockInfo);
    benchmark::RegisterBenchmark("Floor/PocoGaugeProps", FloorPocoGaugeProps);
    benchmark::RegisterBenchmark("Gauge/BlockInfoText", GaugeBlockInfoText);
    benchmark::RegisterBenchmark("Floor/PocoGaugeInfoText", FloorPocoGaugeInfoText);
    addRow("gauge block info (make + getSerializedProps)", "Gauge/BlockInfo", "Floor/PocoGaugeProps",
           copyFloor(2048), Goal{0, 1.5, false});
    addRow("gauge block info text", "Gauge/BlockInfoText", "Floor/PocoGaugeInfoText", copyFloor(2048),
           Goal{0, 1.5, false});
}

}  // namespace benchsupport
