// A block instance's resident size: the heap in use (glibc's mallinfo2, which
// also sees the host's zero-filled block allocation) before and after making
// a batch of blocks, fresh and in service (default document, a cached-values
// report, one publication).
#include "benches.hpp"

#include "bench_support.hpp"

#include "main/DefaultConfiguration.hpp"
#include "main/Utils.hpp"

#include <malloc.h>

#include <cstdio>
#include <vector>

namespace benchsupport {

namespace {

std::size_t heapInUse() { return mallinfo2().uordblks; }

template <class Prepare>
double bytesPerBlock(Prepare prepare) {
    constexpr int kBlocks = 200;
    std::vector<BlockPtr> blocks;
    blocks.reserve(kBlocks);
    const std::size_t before = heapInUse();
    for (int i = 0; i < kBlocks; ++i) {
        blocks.push_back(makeBlock(Variant::SingleSignal));
        prepare(*blocks.back());
    }
    return static_cast<double>(heapInUse() - before) / kBlocks;
}

}  // namespace

void registerMemoryFigures() {
    makeBlock(Variant::SingleSignal);  // registration and tables first
    const double fresh = bytesPerBlock([](cwb::CustomWebBlock&) {});
    const ustring document = cwb::utf8ToUtf16(cwb::defaultConfigurationText());
    const ustring cached = cwb::utf8ToUtf16(cachedValuesText(16, 8));
    const double inService = bytesPerBlock([&](cwb::CustomWebBlock& b) {
        b.setParamText("Configuration", document);
        b.paramUpdated("cachedValues", cached);
        b.publishValue(1.5);
        b.publishValue(2.5);
    });
    char line[256];
    std::snprintf(line, sizeof line,
                  "Resident size of a block: sizeof %zu B; fresh clone %.0f B of heap; in service (default "
                  "document %zu B, cached values %zu B, published) %.0f B",
                  sizeof(cwb::CustomWebBlock), fresh, 2 * document.size(), cached.size(), inService);
    addNote(line);
}

}  // namespace benchsupport
