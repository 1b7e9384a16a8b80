// The text setters as a dialog or "set_param" reaches them (setParamByName):
// Configuration, CustomBackgroundColor, the legacy gauge parameters that are
// recorded in the document, the enumerated-type parameters and every other
// parameter of the block's table, with any text. A refused value changes
// nothing; an accepted one changes only its own part of the document.
#include "FuzzEnvironment.hpp"
#include "FuzzInput.hpp"
#include "FuzzTargets.hpp"

#include "main/CustomWebBlock.hpp"
#include "main/DefaultConfiguration.hpp"

#include "host/color.hpp"
#include "host/json_helper.hpp"
#include "host/prm_desc_list.hpp"

#include <algorithm>

namespace vxfuzz {

namespace {

namespace cwb = vorlic_webblocks_customwebblocks;
using Poco::JSON::Object;

/// The 25 gauge parameters that the single-signal table records in "legacySettings".
const std::vector<std::string>& legacyNames() {
    // Built on the first call and then kept, so the picker in fuzzParamSetters and isLegacy work
    // from one list, and the returned reference stays valid.
    static const std::vector<std::string> names = {
        "GaugeValue", "CenterOffsetX", "CenterOffsetY", "NeedleImage", "NeedleXPos", "NeedleYPos", "NeedleHeight",
        "NeedleWidth", "NeedleInitialRotation", "BackgroundImage", "GaugeMin", "GaugeMax", "GaugeArcDefined",
        "GaugeArcRadius", "GaugeArcStrokeWidth", "GaugeArcColor", "GaugeArcRotation", "GaugeArcRatio",
        "GaugeArcTransparency", "ValueArcTransparency", "ValueArcColor", "GaugeTickVisible",
        "GaugeTickTransparency", "GaugeTickColor", "ScaleColorsJSON"};
    return names;
}

// Asked by name rather than by the branch that chose it, because raw bytes can also spell a legacy
// name. The match is exact and minds case.
bool isLegacy(const std::string& name) {
    const auto& names = legacyNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

/// The document without `member` (and without "settings"."<settingsMember>"), as compact text.
std::string documentWithout(const ustring& text, const std::string& member, const std::string& settingsMember) {
    // Both sides of a comparison take this same parse and rewrite, so mere spacing does not count
    // as a change.
    Object::Ptr document = WebBlockPocoHelper::getJsonObj(text);
    // Two texts without an object compare equal through this marker, while an object against a
    // non-object still differs.
    if (document.isNull()) return "<no object>";
    if (!member.empty()) document->remove(member);
    if (!settingsMember.empty()) {
        Object::Ptr settings = document->getObject("settings");
        if (!settings.isNull()) {
            // The allowance below works one way: when enumDataType is the member set, a change of
            // useEnumDataType still shows up as a difference.
            settings->remove(settingsMember);
            // Turning the type off may also clear the name.
            if (settingsMember == "useEnumDataType") settings->remove("enumDataType");
        }
    }
    return WebBlockPocoHelper::stringifyJsonObj(document);
}

// A copy of the colour by value, since the block's own colour may be replaced by the set under
// test. The flag present tells no colour from black, which are both 0, 0, 0.
struct Rgb {
    bool present;
    double r, g, b;
};
Rgb backgroundOf(const vx_hmi::DashboardBlock& block) {
    const vxColor* c = block.getBackgroundColor();
    return c ? Rgb{true, c->r, c->g, c->b} : Rgb{false, 0, 0, 0};
}
// Two absent colours are equal whatever their numbers. Channels are compared without tolerance,
// because a refused set must leave them exactly as they were.
bool operator==(const Rgb& a, const Rgb& b) {
    return a.present == b.present && (!a.present || (a.r == b.r && a.g == b.g && a.b == b.b));
}

}  // namespace

int fuzzParamSetters(const std::uint8_t* data, std::size_t size) {
    initialise();
    FuzzInput in(data, size);
    // True for 32 of the 256 byte values: 8 gives true, 9 gives false. The order of reads from the
    // input fixes what a stored input means, so moving a read changes every later choice.
    const bool modelLoading = (in.byte() & 7) == 0;
    const std::unique_ptr<FuzzBlock> made = makeFuzzBlock(in, kBlockKinds, modelLoading);
    const BlockKind kind = made->kind;
    std::unique_ptr<vx_hmi::DashboardBlock>& block = made->block;
    cwb::CustomWebBlock* custom = made->custom;

    std::vector<std::string> names;
    const VXPrmDescList* list = block->getParameterList();
    // Taken from the block's own table, so a parameter added there is tried without a change here.
    for (int i = 0; i < list->getLength(); ++i) names.push_back(list->getPrmDescs()[i]->getName());

    host::testing::Recorder recorder;
    // At most six sets on one block. Its state carries over, so a later set meets the document
    // that earlier ones left behind.
    for (int step = 0; step < 6 && !in.empty(); ++step) {
        // The ranges weight the names: 0 to 63 is Configuration, 160 to 247 the table, 248 and up
        // raw bytes. The legacy range needs the single-signal kind; on another kind, 120 fails
        // that test and falls through to the enumerated-type names.
        const std::uint8_t choice = in.byte();
        std::string name;
        if (choice < 64) name = "Configuration";
        else if (choice < 112) name = "CustomBackgroundColor";
        else if (choice < 144 && kind == BlockKind::SingleSignal) name = in.pickFrom(legacyNames());
        else if (choice < 160) name = in.byte() & 1 ? "EnumeratedDataType" : "UseEnumeratedDataType";
        else if (choice < 248) name = in.pickFrom(names);
        else name = in.bytes();
        const ustring value = in.anyText();
        const std::string what = "setParamByName(\"" + name + "\") on " + blockKindName(kind);

        // These copies and the two counts must be taken before the call. The counts mark where
        // this step's messages and publications begin, as the recorder keeps those of earlier
        // steps too.
        const std::map<std::string, ustring> before = snapshot(*block);
        const Rgb backgroundBefore = backgroundOf(*block);
        const ustring configurationBefore = storedText(*block, "Configuration");
        const std::size_t firstMessage = recorder.frontEnd().size();
        const std::size_t firstPublication = recorder.publications().size();

        vxsvDiagnostic diagnostic;
        const bool returned =
            guarded(what.c_str(), kPoco | kInternal | kEngine, [&] { diagnostic = block->setParamByName(name, value); });
        // Both parts are needed: when the call raises, diagnostic is not assigned and says nothing
        // about the outcome.
        const bool accepted = returned && !diagnostic;

        if (custom) requireConfigurationIntact(*block, what);
        // This covers a raised exception as well as a refusal. The stricter checks that follow
        // apply to a returned diagnostic, where the whole snapshot, the colour and the message
        // count must be unchanged.
        if (!accepted && storedText(*block, "Configuration") != configurationBefore)
            fail(what + ": a refused or failed set changed the Configuration");
        if (returned && diagnostic) {
            if (snapshot(*block) != before) fail(what + ": a refused value changed a parameter");
            if (!(backgroundOf(*block) == backgroundBefore)) fail(what + ": a refused value changed the colour");
            if (recorder.frontEnd().size() != firstMessage) fail(what + ": a refused value was sent");
        }

        // Names of the messages whose value has to be JSON. Configuration joins them below once
        // the text set is known to be an object.
        std::vector<std::string> jsonNames = builtMessageNames();
        if (custom && name == "Configuration") {
            // The expected text doubles as the verdict: no value means the set must not succeed, a
            // value means it must, and then gives the exact text to be stored.
            const std::optional<ustring> expected = expectedStoredConfiguration(value);
            if (accepted != expected.has_value()) fail(what + ": accepted a text that is no object, or refused one");
            if (accepted && storedText(*block, "Configuration") != *expected)
                fail(what + ": stored Configuration is not the cleaned text");
            if (!value.empty()) jsonNames.push_back("Configuration");  // empty: the default document
        }
        if (custom && name == "CustomBackgroundColor" && accepted) {
            if (storedText(*block, name) != value) fail(what + ": the accepted text was not stored unchanged");
            requireJson(fl::i18n::to_utf8(value), what + ": accepted background text");
        }
        if (custom && accepted && kind == BlockKind::SingleSignal && isLegacy(name)) {
            // Only "legacySettings"."<name>" changes; the rest of the document stays.
            const ustring base =
                configurationBefore.empty() ? fl::i18n::to_utf16(cwb::defaultConfigurationText()) : configurationBefore;
            // The whole legacySettings member is dropped from both sides here; the entry for this
            // name is then checked on its own.
            const ustring after = storedText(*block, "Configuration");
            if (documentWithout(after, "legacySettings", "") != documentWithout(base, "legacySettings", ""))
                fail(what + ": recording a legacy setting changed the rest of the document");
            const Object::Ptr legacy = WebBlockPocoHelper::getJsonObj(after)->getObject("legacySettings");
            // The fallback text keeps a missing entry from passing as an empty one: with an empty
            // value, a recorded empty text matches, while an absent entry yields the fallback and
            // fails.
            if (legacy.isNull() || legacy->optValue<std::string>(name, "\x01") != fl::i18n::to_utf8(value))
                fail(what + ": the legacy setting was not recorded");
        }
        if (custom && accepted && (name == "EnumeratedDataType" || name == "UseEnumeratedDataType")) {
            // The parameter and its member under "settings" have different names; the comparison
            // leaves out the latter on both sides. It does not count when there was no earlier
            // document text to compare with.
            const char* member = name == "EnumeratedDataType" ? "enumDataType" : "useEnumDataType";
            if (documentWithout(storedText(*block, "Configuration"), "", member) !=
                    documentWithout(configurationBefore, "", member) &&
                !configurationBefore.empty())
                fail(what + ": the enumerated-type setting changed the rest of the document");
        }
        if (custom && accepted && name == "BackgroundColor")
            requireStoredJson(storedText(*block, "CustomBackgroundColor"), what + ": CustomBackgroundColor");
        if (custom) requireSentJson(recorder, firstMessage, jsonNames, what);
        requirePublicationsJson(recorder, firstPublication, what);
    }
    // The result is dropped; the point is that reading CustomType after the sets raises nothing
    // outside the two allowed kinds.
    if (custom) guarded("CustomType", kPoco | kInternal, [&] { (void)block->getParamByName("CustomType"); });
    requireBlockInfoJson(*block, std::string("after setters on ") + blockKindName(kind));
    return 0;
}

}  // namespace vxfuzz
