// "cachedValues" with any text, then every parameter of the block's table
// read through its getter: the cached text getters, the engine-array getters
// and the rest. A getter may raise the JSON library's errors for a cached
// member of the wrong kind; anything else is a fault. Cached values never
// touch the Configuration.
#include "FuzzEnvironment.hpp"
#include "FuzzInput.hpp"
#include "FuzzTargets.hpp"

#include "main/CustomWebBlock.hpp"

#include "host/prm_desc_list.hpp"

namespace vxfuzz {

namespace {

namespace cwb = vorlic_webblocks_customwebblocks;

/// Walks an engine array that a getter returned: every element and field
/// must be readable (ASan sees any bad pointer).
void walk(const kxArray* a, int depth, const std::string& what) {
    if (!a) return;
    if (depth > 8) fail(what + ": getter returned an array nested too deeply");
    const std::size_t n = kxGetNumberOfElements(a);
    if (kxIsDouble(a)) {
        const double* pr = kxGetPr(a);
        double sum = 0;
        for (std::size_t i = 0; i < n; ++i) sum += pr[i];
        (void)sum;
    } else if (kxIsCell(a)) {
        for (std::size_t i = 0; i < n; ++i) walk(kxGetCell(a, i), depth + 1, what);
    } else if (kxIsStruct(a)) {
        const int fields = kxGetNumberOfFields(a);
        for (std::size_t i = 0; i < n; ++i)
            for (int f = 0; f < fields; ++f) walk(kxGetField(a, i, kxGetFieldNameByNumber(a, f)), depth + 1, what);
    }
}

}  // namespace

int fuzzCachedValues(const std::uint8_t* data, std::size_t size) {
    initialise();
    FuzzInput in(data, size);
    // The gauge has no cached values: the custom web block variants only.
    const std::unique_ptr<FuzzBlock> made = makeFuzzBlock(in, 3);
    const BlockKind kind = made->kind;
    std::unique_ptr<vx_hmi::DashboardBlock>& block = made->block;
    const bool utf16 = in.flag();
    const ustring text = utf16 ? in.utf16Units() : fl::i18n::to_utf16(in.rest());

    host::testing::Recorder recorder;
    const std::map<std::string, ustring> before = snapshot(*block);
    guarded("paramUpdated(\"cachedValues\")", kNone, [&] { block->paramUpdated("cachedValues", text); });
    const std::map<std::string, ustring> afterUpdate = snapshot(*block);
    std::map<std::string, ustring> after = afterUpdate;
    after["fixedAspectRatio"] = before.at("fixedAspectRatio");
    if (after != before) fail("cachedValues changed a parameter other than fixedAspectRatio");
    if (!recorder.frontEnd().empty()) fail("cachedValues sent something to the front end");

    const VXPrmDescList* list = block->getParameterList();
    for (int i = 0; i < list->getLength(); ++i) {
        const VXPrmDesc* desc = list->getPrmDescs()[i];
        const std::string what = "getter of " + desc->getName() + " on " + blockKindName(kind);
        if (desc->getKind() == VXPrmKind::KxArray) {
            guarded(what.c_str(), kPoco, [&] {
                KxArrayPtr value(block->getParamArrayByName(desc->getName()));
                walk(value.get(), 0, what);
            });
        } else {
            // CustomType and the enumerated-type gate derive the custom type
            // from the Configuration, which may name none of the known types.
            guarded(what.c_str(), kPoco | kInternal, [&] { (void)block->getParamByName(desc->getName()); });
        }
    }
    if (snapshot(*block) != afterUpdate) fail("reading the parameters changed a stored text");
    requireConfigurationIntact(*block, "after cached values");
    requireBlockInfoJson(*block, "after cached values");
    return 0;
}

}  // namespace vxfuzz
