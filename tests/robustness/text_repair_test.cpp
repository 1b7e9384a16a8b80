// A text parameter holding a lone surrogate (UTF-16) or bytes that are not
// UTF-8 never leaves a Configuration that no longer parses: the host's one
// conversion rule turns every invalid unit into U+FFFD before the text
// becomes JSON, and every path that writes the document goes through it.
#include "RobustnessFixture.hpp"

#include "main/DefaultConfiguration.hpp"

namespace robustness {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

struct LegacyCase {
    const char* label;
    ustring text;
    std::string recorded;  ///< what "legacySettings" must hold, UTF-8
};

void PrintTo(const LegacyCase& c, std::ostream* os) { *os << c.label; }

class LegacyTextRepair : public RobustnessFixture, public ::testing::WithParamInterface<LegacyCase> {};

TEST_P(LegacyTextRepair, RecordsTheRepairedTextAndTheDocumentStillParses) {
    for (const std::string& start : {std::string(), cwb::defaultConfigurationText()}) {
        auto block = custom(BlockKind::SingleSignal, start);
        ASSERT_FALSE(block->setParamByName("GaugeArcColor", GetParam().text));
        const ustring configuration = stored(*block, "Configuration");
        testsupport::expectParsesEverywhere(configuration);
        EXPECT_EQ(legacySetting(*block, "GaugeArcColor"), GetParam().recorded);
        // The parameter itself keeps what it was given; only the JSON copy is repaired.
        EXPECT_EQ(stored(*block, "GaugeArcColor"), GetParam().text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LegacyTextRepair,
    ::testing::Values(LegacyCase{"LoneHigh", u"5\xD800", "5" + kReplacement},
                      LegacyCase{"LoneLow", u"\xDC00x", kReplacement + "x"},
                      LegacyCase{"ReversedPair", u"\xDC00\xD800", kReplacement + kReplacement},
                      LegacyCase{"HighAtEnd", ustring(u"ab") + char16_t(0xDBFF), "ab" + kReplacement},
                      LegacyCase{"ValidPair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
                      LegacyCase{"InvalidUtf8", fl::i18n::to_utf16("#\xff\xc0\xaf"),
                                 "#" + kReplacement + kReplacement + kReplacement},
                      LegacyCase{"ControlAndQuote", u"\x01\"\\\x7f", "\x01\"\\\x7f"}),
    [](const ::testing::TestParamInfo<LegacyCase>& info) { return info.param.label; });

/// Configuration texts with a lone surrogate: inside a string the unit
/// becomes U+FFFD and the document is kept; outside a string the text is no
/// JSON and the document stays as it was.
struct ConfigurationCase {
    const char* label;
    ustring text;
    bool accepted;
    std::string bindingType;  ///< what "settings"."BindingType" must hold when accepted
};

void PrintTo(const ConfigurationCase& c, std::ostream* os) { *os << c.label; }

class ConfigurationTextRepair : public RobustnessFixture, public ::testing::WithParamInterface<ConfigurationCase> {};

TEST_P(ConfigurationTextRepair, EveryPathKeepsAParsableDocument) {
    const std::string start = vxfuzz::sampleConfigurations()[2];  // a lamp
    // Three roads to the setter: a dialog, the front end's silent update,
    // and the front end's update through "set_param".
    for (int road = 0; road < 3; ++road) {
        SCOPED_TRACE(road);
        auto block = custom(BlockKind::Tuning, start);
        ustring text = GetParam().text;
        if (road == 0) {
            const vxsvDiagnostic d = block->setParamByName("Configuration", text);
            EXPECT_EQ(d == nullptr, GetParam().accepted);
        } else {
            if (road == 1) text.insert(1, u"\"silentUpdate\":true,");
            block->paramUpdated("Configuration", text);
        }
        const ustring configuration = stored(*block, "Configuration");
        testsupport::expectParsesEverywhere(configuration);
        if (!GetParam().accepted) {
            EXPECT_EQ(utf8(configuration), start);
            continue;
        }
        const Poco::JSON::Object::Ptr document = WebBlockPocoHelper::getJsonObj(configuration);
        ASSERT_FALSE(document.isNull());
        EXPECT_EQ(document->getObject("settings")->getValue<std::string>("BindingType"), GetParam().bindingType);
        EXPECT_FALSE(document->has("silentUpdate"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ConfigurationTextRepair,
    ::testing::Values(
        ConfigurationCase{"InString", u"{\"settings\":{\"BindingType\":\"p\xD800\"},\"type\":\"Lamp\"}", true,
                          "p" + kReplacement},
        ConfigurationCase{"LowInString", u"{\"settings\":{\"BindingType\":\"p\xDFFF\"},\"type\":\"Lamp\"}", true,
                          "p" + kReplacement},
        ConfigurationCase{"InvalidUtf8InString",
                          fl::i18n::to_utf16("{\"settings\":{\"BindingType\":\"p\xed\xa0\x80\"},\"type\":\"Lamp\"}"), true,
                          "p" + kReplacement + kReplacement + kReplacement},
        ConfigurationCase{"OutsideAString", u"{\"settings\":{},\"type\":\"Lamp\"\xD800}", false, ""},
        ConfigurationCase{"EscapedLoneSurrogate", u"{\"settings\":{\"BindingType\":\"p\\ud800\"},\"type\":\"Lamp\"}",
                          false, ""}),
    [](const ::testing::TestParamInfo<ConfigurationCase>& info) { return info.param.label; });

TEST_F(RobustnessFixture, EnumeratedTypeNameWithALoneSurrogateKeepsTheDocumentParsable) {
    auto block = custom(BlockKind::Tuning, rotarySwitchConfiguration());
    ASSERT_FALSE(block->setParamByName("EnumeratedDataType", u"On\xDC00"));
    const ustring configuration = stored(*block, "Configuration");
    testsupport::expectParsesEverywhere(configuration);
    const Poco::JSON::Object::Ptr document = WebBlockPocoHelper::getJsonObj(configuration);
    ASSERT_FALSE(document.isNull());
    EXPECT_EQ(document->getObject("settings")->getValue<std::string>("enumDataType"), "On" + kReplacement);
}

TEST_F(RobustnessFixture, CachedValuesWithALoneSurrogateReadAsRepairedText) {
    auto block = custom(BlockKind::Tuning, rotarySwitchConfiguration());
    block->paramUpdated("cachedValues", u"{\"ButtonText\":\"Go\xD800\",\"fixedAspectRatio\":\"\xDC00\"}");
    EXPECT_EQ(utf8(block->getParamByName("ButtonText")), "Go" + kReplacement);
    EXPECT_EQ(utf8(stored(*block, "fixedAspectRatio")), kReplacement);
}

}  // namespace
}  // namespace robustness
