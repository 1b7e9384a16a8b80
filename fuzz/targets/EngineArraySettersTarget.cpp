// The engine-array parameters (ScaleColors, Limits, States, DefaultColor of
// the custom web block; ScaleColors and Limits of the gauge) set with engine
// arrays built from the input. A setter answers with a diagnostic, never an
// exception; a refused array changes and sends nothing; an accepted one
// sends (and the gauge stores) JSON that both readers accept and that reads
// back to the same numbers.
#include "ArrayBuilder.hpp"
#include "FuzzEnvironment.hpp"
#include "FuzzInput.hpp"
#include "FuzzTargets.hpp"

#include "main/CustomWebBlock.hpp"

#include "host/prm_desc_list.hpp"

#include <cmath>

namespace vxfuzz {

namespace {

namespace cwb = vorlic_webblocks_customwebblocks;

// The two literals join into one JSON object. Loading it first lets the setters meet a custom web
// block that was already given values under the same names, not just a fresh one.
const char* const kRealisticCachedValues =
    R"({"ScaleMin":"0","ScaleMax":"100","TickInterval":"auto","DefaultColor":[1,0,0],)"
    R"("States":[{"value":0,"color":[1,0,0]}],"ScaleColors":[{"min":0,"max":50,"color":[0,255,0]}]})";

/// [min max] or [min tick max] as the limits reader takes them.
bool expectedLimits(const kxArray* a, double& minimum, double& maximum) {
    // The element count decides, not the orientation: [0 10] gives 0 and 10, and [0 5 10] gives
    // the same pair without the tick. Whether the first number is below the last is not checked
    // here.
    if (!kxIsDouble(a) || kxIsComplex(a)) return false;
    const std::size_t n = kxGetNumberOfElements(a);
    if (n != 2 && n != 3) return false;
    minimum = kxGetPr(a)[0];
    maximum = kxGetPr(a)[n - 1];
    return true;
}

}  // namespace

int fuzzEngineArraySetters(const std::uint8_t* data, std::size_t size) {
    initialise();
    FuzzInput in(data, size);
    const std::unique_ptr<FuzzBlock> made = makeFuzzBlock(in);
    const BlockKind kind = made->kind;
    std::unique_ptr<vx_hmi::DashboardBlock>& block = made->block;
    cwb::CustomWebBlock* custom = made->custom;
    // The gauge has no custom block and reads no flag byte, so the bytes after the block choice
    // shift by one between the kinds.
    if (custom) {
        if (in.flag()) custom->paramUpdated("cachedValues", fl::i18n::to_utf16(kRealisticCachedValues));
    }

    std::vector<std::string> arrayParams;
    const VXPrmDescList* list = block->getParameterList();
    for (int i = 0; i < list->getLength(); ++i)
        if (list->getPrmDescs()[i]->getKind() == VXPrmKind::KxArray) arrayParams.push_back(list->getPrmDescs()[i]->getName());
    // An empty list must stop here, since pickFrom would index element 0 of an empty vector.
    if (arrayParams.empty()) fail(std::string("no engine-array parameter on ") + blockKindName(kind));

    host::testing::Recorder recorder;
    // Past its end the input reads as zeros, so the loop stops there rather than repeat one step.
    // An accepted array stays in the block for the next step.
    for (int step = 0; step < 4 && !in.empty(); ++step) {
        const std::string name = in.pickFrom(arrayParams);
        const KxArrayPtr value = buildArray(in);
        const std::string what = "engine-array setter " + name + " on " + blockKindName(kind);
        const std::map<std::string, ustring> before = snapshot(*block);
        const std::size_t firstMessage = recorder.frontEnd().size();

        vxsvDiagnostic diagnostic;
        // value keeps ownership of the array, because the read-back checks below still compare
        // against it.
        guarded(what.c_str(), kNone, [&] { diagnostic = block->setParamArrayByName(name, value.get()); });
        const std::map<std::string, ustring> after = snapshot(*block);
        // custom is tested first so that at() is not asked for a Configuration on the gauge.
        if (after.at("Value") != before.at("Value") ||
            (custom && after.at("Configuration") != before.at("Configuration")))
            fail(what + ": changed the Value or the Configuration");

        // A set diagnostic means a refusal; the checks after the continue hold only for an
        // accepted array.
        if (diagnostic) {
            if (after != before) fail(what + ": a refused array changed a parameter");
            if (recorder.frontEnd().size() != firstMessage) fail(what + ": a refused array was sent");
            continue;
        }
        requireSentJson(recorder, firstMessage, {"Limits", "ScaleColors", "States", "DefaultColor", "scaleColors"}, what);

        if (kind == BlockKind::Gauge && name == "ScaleColors") {
            requireStoredJson(storedText(*block, "ScaleColorsJSON"), what + ": ScaleColorsJSON");
            // Only the number of bands is compared: three elements set must give three back,
            // whatever their colours.
            guarded((what + " read back").c_str(), kNone, [&] {
                KxArrayPtr back(block->getParamArrayByName("ScaleColors"));
                if (!back || kxGetNumberOfElements(back.get()) != kxGetNumberOfElements(value.get()))
                    fail(what + ": the stored bands do not read back one per element");
            });
        }
        if (kind == BlockKind::Gauge && name == "Limits") {
            double minimum = 0, maximum = 0;
            if (!expectedLimits(value.get(), minimum, maximum)) fail(what + ": accepted an array of another shape");
            guarded((what + " read back").c_str(), kNone, [&] {
                KxArrayPtr back(block->getParamArrayByName("Limits"));
                const double* pr = back ? kxGetPr(back.get()) : nullptr;
                // For [0 10] the getter must give three numbers: 0 and 10 outside and a finite
                // tick between them. An accepted NaN limit fails here too, because NaN differs
                // from itself.
                if (!pr || kxGetNumberOfElements(back.get()) != 3 || pr[0] != minimum || pr[2] != maximum ||
                    !std::isfinite(pr[1]))
                    fail(what + ": the stored limits do not read back to the same numbers");
            });
        }
    }
    requireBlockInfoJson(*block, std::string("after engine-array setters on ") + blockKindName(kind));
    return 0;
}

}  // namespace vxfuzz
