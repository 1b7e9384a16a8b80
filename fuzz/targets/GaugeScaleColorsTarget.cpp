// The gauge's ScaleColors getter on any ScaleColorsJSON text (stored raw, as
// the gauge's front end may leave it). The getter gives null, a structure
// array of bands, or the JSON library's conversion error; an array it gives
// that the setter accepts again is stored as JSON that both readers accept.
#include "FuzzEnvironment.hpp"
#include "FuzzInput.hpp"
#include "FuzzTargets.hpp"

namespace vxfuzz {

int fuzzGaugeScaleColors(const std::uint8_t* data, std::size_t size) {
    initialise();
    FuzzInput in(data, size);
    VxBlockContext context;
    std::unique_ptr<vx_hmi::DashboardBlock> block = makeBlock(BlockKind::Gauge, context);
    const bool utf16 = in.flag();
    const ustring text = utf16 ? in.utf16Units() : fl::i18n::to_utf16(in.rest());
    block->setGrParamValue(block->prmId("ScaleColorsJSON"), text);
    host::testing::Recorder recorder;

    KxArrayPtr bands;
    guarded("gauge ScaleColors getter", kPoco, [&] { bands.reset(block->getParamArrayByName("ScaleColors")); });
    if (!bands) return 0;
    if (!kxIsStruct(bands.get()) || kxGetN(bands.get()) != 1) fail("ScaleColors getter gave no n-by-1 structure");
    const char* const fields[] = {"Min", "Max", "Color"};
    for (int f = 0; f < 3; ++f)
        if (kxGetFieldNumber(bands.get(), fields[f]) != f) fail("ScaleColors getter fields are not Min, Max, Color");
    for (std::size_t i = 0; i < kxGetNumberOfElements(bands.get()); ++i) {
        for (const char* f : fields)
            if (!kxGetField(bands.get(), i, f)) fail(std::string("ScaleColors band without ") + f);
        if (kxGetNumberOfElements(kxGetField(bands.get(), i, "Color")) != 3) fail("ScaleColors band colour is not 1-by-3");
    }

    // Round trip: what the getter gave, set again, stores valid JSON or is refused whole.
    const ustring stored = block->getGrParamUValue(block->prmId("ScaleColorsJSON"));
    vxsvDiagnostic diagnostic;
    guarded("gauge ScaleColors setter", kNone, [&] { diagnostic = block->setParamArrayByName("ScaleColors", bands.get()); });
    const ustring after = block->getGrParamUValue(block->prmId("ScaleColorsJSON"));
    if (diagnostic) {
        if (after != stored) fail("refused ScaleColors changed ScaleColorsJSON");
    } else {
        requireStoredJson(after, "ScaleColorsJSON after the round trip");
        requireSentJson(recorder, 0, {"scaleColors"}, "ScaleColors round trip");
    }
    return 0;
}

}  // namespace vxfuzz
