// Every writer of the configuration document (the Configuration setter, the
// legacy settings, the enumerated-type name and flag) keeps what the front
// end put in the document, edge values included, and leaves a text that both
// readers accept.
#include "RobustnessFixture.hpp"

#include <nlohmann/json.hpp>

#include <functional>

namespace robustness {
namespace {

// Each entry is JSON source text, not a C++ value: it is pasted unquoted into the document as the
// member "x". The list covers subnormal and largest doubles, negative zero, the limits of 64-bit
// integers, escapes, deep nesting and empty keys.
const std::vector<std::string>& edgeValues() {
    static const std::vector<std::string> values = {
        "1e-320", "-0", "-0.0", "1.7976931348623157e308", "9223372036854775807", "-9223372036854775808",
        "18446744073709551615", "\"\\u0000\\u001f\\u2028\\ud83d\\ude00\\/\\\"\"", "0.1", "1e21",
        "123456789012345678901234567890.5", "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]",
        "{\"\":{\"\":null}}", "\"\xE2\x82\xAC\xF0\x9F\x98\x80\""};
    return values;
}

struct Writer {
    const char* label;
    std::function<void(cwb::CustomWebBlock&)> write;
    /// The member the writer sets, as a JSON pointer, and its value afterwards.
    std::string pointer;
    // The comparison includes the JSON type: "GaugeMin" must be the string "3", the flag a real
    // boolean.
    nlohmann::json written;
};

void PrintTo(const Writer& w, std::ostream* os) { *os << w.label; }

class DocumentWriters : public RobustnessFixture, public ::testing::WithParamInterface<Writer> {};

TEST_P(DocumentWriters, KeepEveryEdgeValueTheFrontEndStored) {
    for (const std::string& value : edgeValues()) {
        SCOPED_TRACE(value);
        const std::string document =
            R"({"components":[],"settings":{"BindingType":"param","variant":"rotarySwitch","useEnumDataType":false,"enumDataType":"OnOff"},"type":"RotarySwitch","x":)" +
            value + "}";
        // A new block for each value, so no writer sees the result of an earlier round.
        auto block = custom(BlockKind::SingleSignal, document);
        GetParam().write(*block);
        // The qualification is needed because the new variable hides the member function of the
        // same name.
        const ustring stored = RobustnessFixture::stored(*block, "Configuration");
        testsupport::expectParsesEverywhere(stored);
        // Both sides are parsed, so spelling and member order may change while the values may not.
        const nlohmann::json before = nlohmann::json::parse(document);
        const nlohmann::json after = nlohmann::json::parse(utf8(stored));
        EXPECT_EQ(after.at("x"), before.at("x"));
        EXPECT_EQ(after.at("components"), before.at("components"));
        EXPECT_EQ(after.at("type"), before.at("type"));
        EXPECT_EQ(after.at(nlohmann::json::json_pointer(GetParam().pointer)), GetParam().written);
    }
}

// setParamByName() returns false when it accepts a text. The assertions sit in lambdas and leave
// only the lambda when they fail.
INSTANTIATE_TEST_SUITE_P(
    Writers, DocumentWriters,
    ::testing::Values(Writer{"LegacySetting", [](cwb::CustomWebBlock& b) { ASSERT_FALSE(b.setParamByName("GaugeMin", u"3")); },
                             "/legacySettings/GaugeMin", "3"},
                      Writer{"EnumName", [](cwb::CustomWebBlock& b) { b.setEnumDataType(u"Gear"); },
                             "/settings/enumDataType", "Gear"},
                      Writer{"EnumFlag", [](cwb::CustomWebBlock& b) { b.setUseEnumDataType(true); },
                             "/settings/useEnumDataType", true},
                      Writer{"ConfigurationSetter",
                             [](cwb::CustomWebBlock& b) {
                                 // Writes back the text the block already holds, so the member
                                 // checked is one that has to survive unchanged.
                                 ASSERT_FALSE(b.setParamByName("Configuration", b.getParamText("Configuration")));
                             },
                             "/settings/variant", "rotarySwitch"}),
    [](const ::testing::TestParamInfo<Writer>& info) { return info.param.label; });

}  // namespace
}  // namespace robustness
