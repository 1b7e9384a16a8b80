/*
 * Sets up the block library once per process, makes blocks for the fuzz targets and checks what
 * those blocks store and send. makeBlock clones a prototype after initialise() has run, and
 * makeFuzzBlock adds a context, a workspace and a starting configuration. The require functions
 * compare nothing themselves but report through fail(), which aborts or throws depending on one
 * process-wide switch. Checks on recorded traffic take the index of the first entry to look at, so
 * a caller can limit them to the latest step.
 */
#include "FuzzEnvironment.hpp"

#include "FuzzInput.hpp"

#include "support/json_validity.hpp"

#include "gauge/CustomGaugeWebBlock.hpp"
#include "main/CustomWebBlock.hpp"
#include "main/CustomWebBlockRegistration.hpp"
#include "main/DefaultConfiguration.hpp"
#include "registration/ZCOSRegistration.hpp"

#include "host/block_info.hpp"
#include "host/engine.hpp"
#include "host/json_helper.hpp"
#include "host/prm_desc_list.hpp"

#include <Poco/JSON/Stringifier.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace vxfuzz {

namespace cwb = vorlic_webblocks_customwebblocks;

namespace {

bool gThrowOnFailure = false;

// One context serves all the prototypes. It is constructed while the gauge prototype is being
// made, therefore destroyed after it at exit.
VxBlockContext& prototypeContext() {
    static VxBlockContext context;
    return context;
}

cwb::CustomGaugeWebBlock* gaugePrototype() {
    // Lives until exit, as the library's own prototypes do.
    static std::unique_ptr<cwb::CustomGaugeWebBlock> prototype(
        cwb::CustomGaugeWebBlock::createPrototype(&prototypeContext()));
    return prototype.get();
}

VXBlock* registeredPrototype(const char* name) {
    // The table ends with an entry whose name is null. A name that is not found ends in fail(),
    // which does not return.
    for (VxBlockRegistration* r = cwb::customWebBlockRegistrationTable(&prototypeContext()); r->name; ++r) {
        if (std::string(name) == r->name) return r->prototype;
    }
    fail(std::string("no registered prototype ") + name);
}

// Makes text fit for a one-line report: the first 300 bytes, with those outside 0x20 to 0x7E as
// hex, so a newline shows as \x0a.
std::string printable(const std::string& text) {
    std::string out;
    for (const char ch : text.substr(0, 300)) {
        // Without the cast a byte such as 0xC3 could be negative, print as ffffffc3 and be cut off
        // by the buffer.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x7F) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
            out += buffer;
        } else {
            out += ch;
        }
    }
    if (text.size() > 300) out += "...";
    return out;
}

}  // namespace

// Never returns, and callers rely on that: they use the checked value straight afterwards. The
// flush comes first because abort() need not write out buffered text.
void fail(const std::string& what) {
    if (gThrowOnFailure) throw InvariantViolation{what};
    std::fprintf(stderr, "\n*** robustness invariant violated: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

bool tracing() {
    // Read once, at the first call; a variable that is set but empty counts as on.
    static const bool on = std::getenv("VX_FUZZ_TRACE") != nullptr;
    return on;
}

void throwOnFailure(bool enabled) { gThrowOnFailure = enabled; }

// The static makes the steps run once, even with concurrent callers. Should a step throw, the
// static stays unset and the next call runs them all again.
void initialise() {
    static const bool done = [] {
        host::registerStandardEngineFunctions();
        host::testing::installEnumEngineDouble();
        // The result is dropped: the call builds the registration table now and fails here if the
        // entry is missing.
        registeredPrototype("CustomWebBlock");
        gaugePrototype();
        vorlic_webblocks_customwebblocks_regfcn::registerZCOS();
        return true;
    }();
    (void)done;
}

// More than labels: makeBlock looks up the prototype by these strings, so they must equal the
// names in the registration table. Only the gauge is fetched another way.
const char* blockKindName(BlockKind kind) {
    switch (kind) {
        case BlockKind::SingleSignal: return "CustomWebBlock";
        case BlockKind::Tuning: return "CustomTuningWebBlock";
        case BlockKind::Standalone: return "CustomStandaloneWebBlock";
        case BlockKind::Gauge: return "CustomGaugeWebBlock";
    }
    return "?";
}

// The block keeps a pointer to `context`, which must therefore outlive it.
std::unique_ptr<vx_hmi::DashboardBlock> makeBlock(BlockKind kind, VxBlockContext& context) {
    initialise();
    const VXBlock* prototype =
        kind == BlockKind::Gauge ? gaugePrototype() : registeredPrototype(blockKindName(kind));
    // `copy` owns the clone until the cast has succeeded, so a throwing fail() still frees it;
    // `dashboard` then points to the same object and takes over.
    std::unique_ptr<VXBlock> copy(prototype->cloneBlock());
    auto* dashboard = dynamic_cast<vx_hmi::DashboardBlock*>(copy.get());
    if (!dashboard) fail(std::string("clone of ") + blockKindName(kind) + " is no dashboard block");
    copy.release();
    dashboard->setContext(&context);
    return std::unique_ptr<vx_hmi::DashboardBlock>(dashboard);
}

// The parts point at each other (context to workspace, block to context), so the FuzzBlock lives
// on the heap and must not be copied or moved to another address.
std::unique_ptr<FuzzBlock> makeFuzzBlock(FuzzInput& in, int kinds, bool modelLoading) {
    auto made = std::make_unique<FuzzBlock>();
    made->context.workspace = &made->workspace;
    made->context.modelLoading = modelLoading;
    // `kinds` limits the draw to that many enumerators, counted from value 0.
    made->kind = static_cast<BlockKind>(in.pick(kinds));
    made->block = makeBlock(made->kind, made->context);
    made->custom = dynamic_cast<cwb::CustomWebBlock*>(made->block.get());
    // `custom` is null for a block that is not a CustomWebBlock; such a block gets no
    // configuration, and users of the pointer have to test it.
    if (made->custom) {
        made->custom->setParamText("Configuration", fl::i18n::to_utf16(in.pickFrom(sampleConfigurations())));
    }
    return made;
}

// Covers both binding types, switch variants with and without an enumeration, legacy settings as
// an object and as an array, an unknown type and the empty text. Reordering the entries can change
// what a stored input selects.
const std::vector<std::string>& sampleConfigurations() {
    static const std::vector<std::string> samples = {
        cwb::defaultConfigurationText(),
        R"({"components":[],"settings":{"BindingType":"param"},"type":"CircularGauge"})",
        R"({"components":[],"settings":{"BindingType":"signal"},"type":"Lamp"})",
        R"({"components":[],"settings":{"BindingType":"param","variant":"rotarySwitch","useEnumDataType":true,"enumDataType":"OnOff"},"type":"RotarySwitch"})",
        R"({"components":[],"settings":{"BindingType":"param","variant":"rotarySwitch"},"type":"Switch"})",
        R"({"components":[],"settings":{"BindingType":"param","variant":"callback"},"type":"Button"})",
        R"({"components":[],"settings":{"BindingType":"signal","orientation":"horizontal"},"type":"LinearGauge"})",
        R"({"legacySettings":{"GaugeMin":"1"},"settings":{"BindingType":"signal"},"type":"CircularGauge"})",
        R"({"legacySettings":[],"settings":{"BindingType":"signal"},"type":"CircularGauge"})",
        R"({"settings":{},"type":"Unknown"})",
        "",
    };
    return samples;
}

// Names that differ only in case, such as gaugeMin and GaugeMin, are separate entries; the empty
// name is there on purpose as a case of its own.
const std::vector<std::string>& handledNames() {
    static const std::vector<std::string> names = {
        "cachedValues", "Configuration", "Orientation", "SelectedStateIndex", "fixedAspectRatio",
        "ValueChanged", "ValueChanging", "Value", "gaugeMin", "gaugeMax", "gaugeTickInterval",
        "scaleColors", "needleXLoc", "gaugeValue", "isLinearGauge", "gaugeArcColor", "GaugeMin",
        "ScaleColorsJSON", "updateConfig", "",
    };
    return names;
}

ustring storedText(const VXBlock& block, const std::string& name) {
    return block.getGrParamUValue(block.prmId(name));
}

// Copies every listed parameter's text under its name, so that the state before and after a step
// can be compared. A block without a parameter list gives an empty map.
std::map<std::string, ustring> snapshot(const VXBlock& block) {
    std::map<std::string, ustring> out;
    const VXPrmDescList* list = block.getParameterList();
    if (!list) return out;
    const VXPrmDesc* const* descs = list->getPrmDescs();
    for (int i = 0; i < list->getLength(); ++i) out[descs[i]->getName()] = block.getGrParamUValue(descs[i]->getID());
    return out;
}

// Predicts the stored text: empty stays empty, text that is no JSON object gives nullopt, and an
// object is written again without three transient members. {"msgId":"7","type":"Lamp"} becomes
// {"type":"Lamp"}; spacing in the input is not kept.
std::optional<ustring> expectedStoredConfiguration(const ustring& value) {
    if (value.empty()) return ustring();
    Poco::JSON::Object::Ptr object = WebBlockPocoHelper::getJsonObj(value);
    if (object.isNull()) return std::nullopt;
    object->remove("msgId");
    object->remove("isDialogUpdate");
    object->remove("silentUpdate");
    return WebBlockPocoHelper::stringifyJsonObjUString(object);
}

void requireJson(const std::string& utf8, const std::string& what) {
    const std::string problem = testsupport::jsonValidityProblem(utf8);
    if (!problem.empty()) fail(what + ": not valid JSON everywhere (" + problem + "): " + printable(utf8));
}

// Checks the text in its stored form; the conversion to UTF-8 is for the report alone.
void requireStoredJson(const ustring& text, const std::string& what) {
    const std::string problem = testsupport::jsonValidityProblem(text);
    if (!problem.empty())
        fail(what + ": stored text not valid JSON everywhere (" + problem + "): " + printable(fl::i18n::to_utf8(text)));
}

void requireConfigurationIntact(const VXBlock& block, const std::string& what) {
    const ustring text = storedText(block, "Configuration");
    if (text.empty()) return;
    // Most steps leave the document alone: check each text once.
    static ustring lastIntact;
    if (text == lastIntact) return;
    requireStoredJson(text, what + " (Configuration)");
    // Valid JSON is not enough: [] passes the check above and is refused here.
    if (WebBlockPocoHelper::getJsonObj(text).isNull())
        fail(what + ": Configuration is no JSON object: " + printable(fl::i18n::to_utf8(text)));
    // Remembered only after both checks, so a bad text fails again next time. The static is shared
    // by all blocks and has no lock.
    lastIntact = text;
}

void requireSentJson(const host::testing::Recorder& recorder, std::size_t first,
                     const std::vector<std::string>& names, const std::string& what) {
    const std::vector<host::testing::FrontEndMessage> messages = recorder.frontEnd();
    // A `first` at or past the end checks nothing. Booleans carry no JSON text, and names outside
    // `names` are skipped because their text need not be JSON.
    for (std::size_t i = first; i < messages.size(); ++i) {
        const auto& m = messages[i];
        if (m.isBoolean() || std::find(names.begin(), names.end(), m.name) == names.end()) continue;
        requireJson(m.text(), what + ": front-end message \"" + m.name + "\"");
    }
}

void requirePublicationsJson(const host::testing::Recorder& recorder, std::size_t first, const std::string& what) {
    const std::vector<host::testing::Publication> publications = recorder.publications();
    // Unlike front-end messages, publications are checked whatever their channel.
    for (std::size_t i = first; i < publications.size(); ++i)
        requireJson(publications[i].text, what + ": publication on " + publications[i].channel);
}

void requireBlockInfoJson(const WebBlock& block, const std::string& what) {
    // The caller owns the information object, hence the unique_ptr; the properties are turned into
    // text first because the check works on text.
    std::unique_ptr<WebBlockInfo> info(block.createBlockInfo());
    if (!info) fail(what + ": no block information");
    Poco::JSON::Object::Ptr props = new Poco::JSON::Object;
    info->getSerializedProps(props);
    std::ostringstream out;
    Poco::JSON::Stringifier::stringify(props, out, 0);
    requireJson(out.str(), what + ": serialised block properties");
}

// Has the form requireSentJson takes for `names`, where the match is exact, case included.
const std::vector<std::string>& builtMessageNames() {
    static const std::vector<std::string> names = {"Limits", "ScaleColors", "DefaultColor",
                                                   "ForegroundColor", "CustomBackgroundColor"};
    return names;
}

}  // namespace vxfuzz
