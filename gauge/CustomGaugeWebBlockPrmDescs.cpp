/*
 * Defines the gauge's parameters and the functions that read and write them. One constant array
 * describes the texts known to the front end, and the constructor turns each entry into a
 * descriptor whose setter also notifies the front end. Four further descriptors follow: ScaleMin
 * and ScaleMax, which check a number and then work on the GaugeMin and GaugeMax texts, and
 * ScaleColors and Limits, which use array setters and getters defined elsewhere. Ids are looked up
 * through the shared table when a setter or getter runs, not while the table is being built.
 */
#include "gauge/CustomGaugeWebBlockPrmDescs.hpp"

#include "gauge/GaugeScaleColorsAndLimits.hpp"
#include "main/Utils.hpp"

#include "host/block.hpp"
#include "host/dashboard_params.hpp"
#include "host/web_block.hpp"

#include <stdexcept>
#include <unordered_map>

namespace {

using Table = CustomGaugeWebBlockPrmDescs;
namespace cwb = vorlic_webblocks_customwebblocks;

// Entries must stand in the order of the Row enum, because rows are used directly as indexes:
// entry 10 is GaugeMin and entry 24 is TickInterval. A new text parameter needs its entry here and
// its enumerator before ScaleMin at the same place, since kStringParamCount is taken from
// ScaleMin. The fields are name, prompt, JSON key, default text, attribute set and whether a
// default entry is sent.
const std::array<CustomGaugeStringParam, Table::kStringParamCount> kStringParams = {{
    {"GaugeValue", "GaugeValue:", "gaugeValue", "0", 1, false},
    {"CenterOffsetX", "Center Offset X: ", "gaugeCenterOffsetX", "0", 2, true},
    {"CenterOffsetY", "Center Offset Y: ", "gaugeCenterOffsetY", "0", 2, true},
    {"NeedleImage", "Needle Image: ", "needleImageBase64", "", 2, true},
    {"NeedleXPos", "Needle X Position:", "needleXLoc", "0.45", 3, true},
    {"NeedleYPos", "Needle Y Position:", "needleYLoc", "0.45", 3, true},
    {"NeedleHeight", "Needle Height:", "needleHeight", "0.125", 3, true},
    {"NeedleWidth", "Needle Width:", "needleWidth", "0.125", 3, true},
    {"NeedleInitialRotation", "Needle Initial Rotation:", "needleInitialRotation", "0", 2, true},
    {"BackgroundImage", "Background Image: ", "backgroundImageBase64", "", 2, false},
    {"GaugeMin", "Gauge Minimum Value:", "gaugeMin", "0", 4, false},
    {"GaugeMax", "Gauge Maximum Value:", "gaugeMax", "100", 4, false},
    {"GaugeArcDefined", "Gauge Arc Defined:", "gaugeArcDefined", "false", 2, true},
    {"GaugeArcRadius", "Gauge Arc Radius:", "gaugeArcRadius", "0.125", 3, true},
    {"GaugeArcStrokeWidth", "Gauge Arc Stroke Width:", "gaugeArcStrokeWidth", "0.05", 3, true},
    {"GaugeArcColor", "Gauge Arc Color:", "gaugeArcColor", "#9ec0f7", 2, true},
    {"GaugeArcRotation", "Gauge Arc Rotation:", "gaugeArcRotation", "0", 2, true},
    {"GaugeArcRatio", "Gauge Arc Ratio:", "gaugeArcRatio", "1", 2, true},
    {"GaugeArcTransparency", "Gauge Arc Transparency: ", "gaugeArcTransparency", "1", 2, true},
    {"ValueArcTransparency", "Value Arc Transparency: ", "valueArcTransparency", "1", 2, true},
    {"ValueArcColor", "Value Arc Color: ", "valueArcColor", "#002d77", 2, true},
    {"GaugeTickVisible", "Gauge Tick Visible: ", "gaugeTickVisible", "true", 2, false},
    {"GaugeTickTransparency", "Gauge Tick Transparency: ", "gaugeTickTransparency", "1", 2, true},
    {"GaugeTickColor", "Gauge Tick Color: ", "gaugeTickColor", "#6D6E70", 2, true},
    {"TickInterval", "Tick Interval:", "gaugeTickInterval", "auto", 4, true},
    {"ScaleColorsJSON", "Scale Colors:", "scaleColors", "", 2, false},
    {"fixedAspectRatio", "Fixed Aspect Ratio:", "fixedAspectRatio", "off", 2, false},
    {"IsLinearGauge", "Is Gauge Linear: ", "isLinearGauge", "false", 2, false},
    {"GaugeTrackLeft", "Gauge Track Left: ", "gaugeTrackLeft", "0.35", 2, true},
    {"GaugeTrackTop", "Gauge Track Top: ", "gaugeTrackTop", "0.35", 2, true},
    {"GaugeTrackHeight", "Gauge Track Height: ", "gaugeTrackHeight", "0.1", 2, true},
    {"GaugeTrackWidth", "Gauge Track Width: ", "gaugeTrackWidth", "0.3", 2, true},
    {"GaugeTrackRotation", "Gauge Track Rotation: ", "gaugeTrackRotation", "0", 2, false},
}};

PrmDescOpts promptOpts(const char* prompt) { return PrmDescOpts(PrmDescOpts::Prompt, vxsvStringOrID(prompt)); }

// Common maker for the text descriptors, so that they share category, view and bridge type and
// differ in name, prompt, attribute set and the two access functions.
std::shared_ptr<VXPrmDesc> makeStringDesc(const char* name, const char* prompt, int set,
                                          prmdesc::VXStringPrmBridge<VXBlock>::Setter setter,
                                          prmdesc::VXStringPrmBridge<VXBlock>::Getter getter) {
    return std::make_shared<VXStringPrmDesc>(name, Table::kCategory, Table::attributeSet(set), promptOpts(prompt),
                                             prmdesc::VXStringPrmBridge<VXBlock>(std::move(setter), std::move(getter)),
                                             VXPrmViewMgr::getDefaultView(Table::kViewType));
}

vxsvDiagnostic invalidLimit() { return vxsvCreateDiagnosticFromMessageID("VorlicHMI:dialogs", "GaugeInvalidLimits"); }

/// Shared by ScaleMin and ScaleMax: validate as a number, store the text as typed.
vxsvDiagnostic setLimitText(VXBlock* block, const ustring& value, Table::Row target) {
    if (!block) return invalidLimit();
    // The check comes before any write, so a refused text leaves the old limit in place and sends
    // nothing. Infinity and NaN are refused as well.
    if (!cwb::isFiniteNumber(cwb::stringToDouble(cwb::utf16ToUtf8(value)))) return invalidLimit();
    const CustomGaugeStringParam& param = kStringParams[static_cast<std::size_t>(target)];
    // The id is that of GaugeMin or GaugeMax, so a limit set through ScaleMin or ScaleMax has one
    // stored text and the two names cannot drift apart.
    block->setGrParamValue(Table::getInstance().paramId(target), value);
    // The front end is told under the key of the target row, "gaugeMin" or "gaugeMax". The cast
    // gives null for a block that is not a WebBlock.
    WebBlock::notifyWebContentOfParamUpdate(dynamic_cast<WebBlock*>(block), param.jsonKey, value, false);
    return nullptr;
}

// Reads the text of the target row, the same one setLimitText writes; a null block gives empty
// text.
ustring limitText(VXBlock* block, Table::Row target) {
    return block ? block->getGrParamUValue(Table::getInstance().paramId(target), false) : ustring();
}

}  // namespace

CustomGaugeWebBlockPrmDescs& CustomGaugeWebBlockPrmDescs::getInstance() {
    // Never destroyed: prototypes and blocks may outlive static destruction.
    static CustomGaugeWebBlockPrmDescs* const table = new CustomGaugeWebBlockPrmDescs;
    return *table;
}

// Must not call getInstance(), directly or through a helper: its static is still being initialised
// while this runs. The setters and getters that do so are merely stored here and run later.
CustomGaugeWebBlockPrmDescs::CustomGaugeWebBlockPrmDescs() {
    for (int row = 0; row < kStringParamCount; ++row) {
        const CustomGaugeStringParam& p = kStringParams[static_cast<std::size_t>(row)];
        // Copied into a string that the lambda captures by value, because the setter lives on in
        // the descriptor after this loop pass has ended.
        const std::string key = p.jsonKey;
        // Bound to the JSON key so that the front end hears the text under its own name.
        auto setter = [key](VXBlock* block, const ustring& value, int id) {
            return WebBlockPrmDescs::notifyingStringSetter(key, block, value, id);
        };
        fDescs[static_cast<std::size_t>(row)] =
            makeStringDesc(p.name, p.prompt, p.attributeSet, setter, &BlockPrmDescBridge::defaultUStringGetValue);
        // The list receives a plain pointer while fDescs keeps the owning one, so a descriptor
        // must stay in fDescs as long as the list is in use.
        addPrmDesc(fDescs[static_cast<std::size_t>(row)].get());
    }

    // The prompt is borrowed from the GaugeMin entry, so both names show the same wording in a
    // dialog.
    fDescs[ScaleMin] = makeStringDesc("ScaleMin", kStringParams[GaugeMin].prompt, 4, &scaleMinSetter, &scaleMinGetter);
    addPrmDesc(fDescs[ScaleMin].get());
    fDescs[ScaleMax] = makeStringDesc("ScaleMax", kStringParams[GaugeMax].prompt, 5, &scaleMaxSetter, &scaleMaxGetter);
    addPrmDesc(fDescs[ScaleMax].get());

    fDescs[ScaleColors] = std::make_shared<vx_hmi::DashboardBlockKxArrayParameter>(
        "ScaleColors", vxsvStringOrID("ScaleColors"), false, true, false, &cwb::setGaugeScaleColors,
        &cwb::getGaugeScaleColors);
    addPrmDesc(fDescs[ScaleColors].get());

    // Named once because the descriptor and its bridge both take the setter and must be given the
    // same one.
    const VXKxArraySetter limitsSetter = &cwb::setGaugeLimits;
    fDescs[Limits] = std::make_shared<VXKxArrayPrmDesc<VXBlock>>(
        "Limits", kCategory, attributeSet(5), PrmDescOpts(), limitsSetter, &cwb::getGaugeLimits,
        prmdesc::VXBlockKxArrayPrmBridge(limitsSetter), nullptr);
    addPrmDesc(fDescs[Limits].get());
}

CustomGaugeWebBlockPrmDescs::~CustomGaugeWebBlockPrmDescs() {
    // Releases the descriptors in the reverse of the order in which they were added, so Limits
    // goes first and GaugeValue last. The table from getInstance() does not come this way.
    for (auto it = fDescs.rbegin(); it != fDescs.rend(); ++it) it->reset();
}

const std::array<CustomGaugeStringParam, CustomGaugeWebBlockPrmDescs::kStringParamCount>&
CustomGaugeWebBlockPrmDescs::stringParams() {
    return kStringParams;
}

int CustomGaugeWebBlockPrmDescs::rowOfJsonKey(const std::string& key) {
    // Built on the first call and then reused, so a lookup costs one hash search: "gaugeMax" gives
    // 11 and an unknown key gives -1. The comparison is exact, including upper and lower case.
    static const std::unordered_map<std::string, int> rows = [] {
        std::unordered_map<std::string, int> m;
        for (int row = 0; row < kStringParamCount; ++row) m.emplace(kStringParams[static_cast<std::size_t>(row)].jsonKey, row);
        return m;
    }();
    const auto it = rows.find(key);
    return it == rows.end() ? -1 : it->second;
}

const VXPrmAttributes& CustomGaugeWebBlockPrmDescs::attributeSet(int set) {
    // Made once, so the returned reference stays valid for the descriptors built from it.
    static const std::array<VXPrmAttributes, 5> sets = {
        makePrmAttributes({0, 4, 12, 15, 30, 31, 32}),
        makePrmAttributes({0, 4, 12, 15, 25, 30, 31, 32}),
        makePrmAttributes({0, 4, 7, 12, 15, 25, 30, 31, 32}),
        makePrmAttributes({0, 4, 15, 25, 30, 31, 32}),
        makePrmAttributes({0, 4, 6, 9, 15, 22, 25, 30, 31, 32}),
    };
    // Sets are numbered from 1 but stored from 0: set 4 is sets[3]. The test must come before the
    // index is formed, as 0 would turn into a huge unsigned number.
    if (set < 1 || set > 5) throw std::out_of_range("gauge attribute sets are S1 to S5");
    return sets[static_cast<std::size_t>(set - 1)];
}

// Picks the row itself and leaves the id unused, since the id passed in is not needed to find
// GaugeMin.
vxsvDiagnostic CustomGaugeWebBlockPrmDescs::scaleMinSetter(VXBlock* block, const ustring& value, int /*id*/) {
    return setLimitText(block, value, GaugeMin);
}

vxsvDiagnostic CustomGaugeWebBlockPrmDescs::scaleMaxSetter(VXBlock* block, const ustring& value, int /*id*/) {
    return setLimitText(block, value, GaugeMax);
}

ustring CustomGaugeWebBlockPrmDescs::scaleMinGetter(VXBlock* block, int /*id*/) { return limitText(block, GaugeMin); }

ustring CustomGaugeWebBlockPrmDescs::scaleMaxGetter(VXBlock* block, int /*id*/) { return limitText(block, GaugeMax); }
