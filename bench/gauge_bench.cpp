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

// The prototype is built on the first call alone and kept for the program's life; each call then
// clones it, and the caller owns the clone. The cast is unchecked, so it relies on the clone
// having the prototype's own class.
GaugePtr gaugeBlock() {
    static const std::unique_ptr<CustomGaugeWebBlock> prototype(CustomGaugeWebBlock::createPrototype(&context()));
    return GaugePtr(static_cast<CustomGaugeWebBlock*>(prototype->cloneBlock()));
}

// The block is cloned before the scope and the loop begin, so a pass covers making the
// information, filling the object and releasing both.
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

/// The unavoidable work of the information: the host's properties, the 33
/// stored texts read and narrowed, and the 57 members set with POCO under
/// ready names.
class GaugePropsFloor {
public:
    // Names are joined here, once, so the measured passes don't pay for it: a row with key "title"
    // and a default entry yields "titleDefault". fKeys keeps the order of stringParams(), so an
    // index into it is also a row number.
    GaugePropsFloor() {
        const auto& params = CustomGaugeWebBlockPrmDescs::stringParams();
        for (const CustomGaugeStringParam& p : params) fKeys.emplace_back(p.jsonKey);
        for (const CustomGaugeStringParam& p : params)
            if (p.hasDefaultEntry) fDefaults.emplace_back(std::string(p.jsonKey) + "Default", p.defaultText);
    }
    Poco::JSON::Object::Ptr make(const CustomGaugeWebBlock& block) const {
        const CustomGaugeWebBlockPrmDescs& table = CustomGaugeWebBlockPrmDescs::getInstance();
        vx_hmi::DashboardBlockInfo info(&block);
        std::string texts[CustomGaugeWebBlockPrmDescs::kStringParamCount];
        for (std::size_t row = 0; row < fKeys.size(); ++row) {
            // The position in stringParams() is used as the Row, so both orders must agree for a
            // text to land under its own key.
            const ustring* stored =
                block.getGrPrmValue(table.descriptor(static_cast<CustomGaugeWebBlockPrmDescs::Row>(row)));
            // A null leaves the text empty, and its key is still set below. Units are copied one
            // by one without encoding, which equals UTF-8 only for ASCII texts.
            if (stored) texts[row].assign(stored->begin(), stored->end());
        }
        Poco::JSON::Object::Ptr props = new Poco::JSON::Object;
        info.getSerializedProps(props);
        for (std::size_t row = 0; row < fKeys.size(); ++row) props->set(fKeys[row], texts[row]);
        for (const auto& m : fDefaults) props->set(m.first, m.second);
        return props;
    }

private:
    std::vector<std::string> fKeys;
    std::vector<std::pair<std::string, std::string>> fDefaults;
};

void FloorPocoGaugeProps(benchmark::State& state) {
    GaugePtr block = gaugeBlock();
    const GaugePropsFloor floor;
    AllocScope scope(state);
    for (auto _ : state) benchmark::DoNotOptimize(floor.make(*block).get());
}

// The information is made anew in each pass, so the figure holds its construction as well as the
// text.
void GaugeBlockInfoText(benchmark::State& state) {
    GaugePtr block = gaugeBlock();
    AllocScope scope(state);
    for (auto _ : state) {
        std::unique_ptr<WebBlockInfo> info(block->createBlockInfo());
        benchmark::DoNotOptimize(info->getExtendedWebBlockConfigParams());
    }
}

/// The floor of the information, stringified by POCO.
void FloorPocoGaugeInfoText(benchmark::State& state) {
    GaugePtr block = gaugeBlock();
    const GaugePropsFloor floor;
    AllocScope scope(state);
    for (auto _ : state) {
        // A new stream per pass keeps the growth of its buffer in the figure, and the indent of 0
        // below gives compact JSON.
        std::ostringstream out;
        Poco::JSON::Stringifier::stringify(floor.make(*block), out, 0);
        benchmark::DoNotOptimize(out.str());
    }
}

}  // namespace

// The rows refer to the benchmarks by the same strings they are registered under, so a renamed
// benchmark must be changed in both places.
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
