// What a block's configuration document lets a tuning event or a state
// selection write: every kind of block, the values just inside and just
// outside its bounds, and the refusal texts.

#include "WriteBounds.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using vxdemo::readWriteBounds;
using vxdemo::shortNumberText;
using vxdemo::stateIndexRefusal;
using vxdemo::valueRefusal;
using vxdemo::WriteBounds;

namespace {

// Runs fixed JSON documents through readWriteBounds and compares the text that valueRefusal or
// stateIndexRefusal builds from the result with an exact expected string, where an empty string
// means the write is accepted. The documents are shared constants, so a number changed in one of
// them can alter expected texts in both tables. The two parameterized suites hold one row per
// document and input. The plain tests after them cover empty and partly unusable state lists, the
// length of a refusal and the number format that the refusals use.
const char* const kKnob =
    R"({"type":"CircularGauge","settings":{"BindingType":"param"},"components":[{"name":"CircularScaleComponent","settings":{"bounds":{"min":0,"max":100}}}]})";
// The maximum is JSON text while the minimum is a number. The rows expect 40.5 to pass and 41 to
// fail against 40.5, so the text has to be read as a number.
const char* const kSlider =
    R"({"type":"LinearGauge","settings":{"BindingType":"param","orientation":"horizontal"},"components":[{"name":"LinearScaleComponent","settings":{"bounds":{"min":-20,"max":"40.5"}}}]})";
// The minimum is larger than the maximum. The rows still expect 9 to pass and 11 to be above
// "maximum 10", so the two ends must be put in order before a value is compared.
const char* const kReversedSlider =
    R"({"type":"LinearGauge","settings":{"BindingType":"param"},"components":[{"name":"LinearScaleComponent","settings":{"bounds":{"min":10,"max":-10}}}]})";
// With no scale component the default scale applies: 100 passes, and 101 is refused against a
// maximum of 100.
const char* const kKnobWithoutBounds = R"({"type":"CircularGauge","settings":{"BindingType":"param"},"components":[]})";
// Bound to a signal instead of a parameter, yet its scale limits a write in the same way: 16 is
// above 15.
const char* const kSignalGauge =
    R"({"type":"CircularGauge","settings":{"BindingType":"signal"},"components":[{"name":"CircularScaleComponent","settings":{"bounds":{"min":5,"max":15}}}]})";
// The two values are a set and not a range: 3 lies between -1 and 7 and is refused.
const char* const kSwitch =
    R"({"type":"Switch","settings":{"variant":"toggle"},"components":[{"name":"SwitchComponent","settings":{"offValue":-1,"onValue":7}}]})";
const char* const kSwitchDefaults = R"({"type":"Switch","settings":{},"components":[]})";
// The values run 0 to 3 without a gap, so a refusal shortens them to "0..3". Value and index are
// equal here; kRotaryEnum keeps the two apart.
const char* const kRotary =
    R"({"type":"RotarySwitch","settings":{"variant":"rotarySwitch"},"components":[{"name":"RotarySwitchComponent","settings":{"states":[{"label":"P","value":0},{"label":"R","value":1},{"label":"N","value":2},{"label":"D","value":3}]}}]})";
// Holds both lists. With useEnumDataType set, enumStates replaces states, so 1 is refused although
// the other list contains it. Values with gaps are written out in the refusal as "10, 20, 35".
const char* const kRotaryEnum =
    R"({"type":"RotarySwitch","settings":{"useEnumDataType":true},"components":[{"name":"RotarySwitchComponent","settings":{"states":[{"value":0},{"value":1}],"enumStates":[{"label":"Low","value":10},{"label":"High","value":20},{"label":"Max","value":35}]}}]})";
// The type says Switch, but the variant makes it a rotary switch with three default states, 0..2.
// Without that variant, kSwitchDefaults has just 0 and 1.
const char* const kRotaryOfSwitch =
    R"({"type":"Switch","settings":{"variant":"rotarySwitch"},"components":[]})";
// The on value is listed first, while the refusal is expected to read "2 or 5".
const char* const kPushButton =
    R"({"type":"Button","settings":{"variant":"push"},"components":[{"name":"ButtonComponent","settings":{"onValue":5,"offValue":2}}]})";
// The raw string needs its own delimiter, because the text disp(1) followed by a quote would end a
// plain R"( literal early. The component gives no on or off value, so 0 and 1 are expected.
const char* const kCallbackButton =
    R"doc({"type":"Button","settings":{"variant":"callback"},"components":[{"name":"ButtonComponent","settings":{"clickFcn":"disp(1)"}}]})doc";
const char* const kLamp = R"({"type":"Lamp","settings":{},"components":[]})";

// The rows fill the fields by position, so a field added or moved here has to be added or moved in
// each row too.
struct ValueCase {
    const char* what;
    const char* document;
    double value;
    std::string refusal;  ///< empty: accepted
};

class TuningValues : public ::testing::TestWithParam<ValueCase> {};

// The "x" passed as the name is the prefix of each expected refusal. The row's description is
// printed on failure, since the documents alone are hard to tell apart.
TEST_P(TuningValues, AreCheckedAgainstTheBoundsOfTheDocument) {
    const ValueCase& c = GetParam();
    EXPECT_EQ(valueRefusal(readWriteBounds(c.document), "x", c.value), c.refusal) << c.what;
}

// Small enough to catch a comparison with a tolerance, yet large enough to survive the addition:
// neighbouring doubles near 100 are about 1.4e-14 apart, so 100 + 1e-9 stays above 100.
const double kTiny = 1e-9;

// The last three rows use 1e12, the value the knob refuses, to show that a block without bounds,
// an empty document and a JSON array all let a write through.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, TuningValues,
    ::testing::Values(
        ValueCase{"knob at its minimum", kKnob, 0, ""},
        ValueCase{"knob at its maximum", kKnob, 100, ""},
        ValueCase{"knob inside", kKnob, 42.5, ""},
        ValueCase{"knob above", kKnob, 1e12, "x: 1e12 is above the scale's maximum 100"},
        ValueCase{"knob just above", kKnob, 100 + kTiny, "x: 100.000000001 is above the scale's maximum 100"},
        ValueCase{"knob below", kKnob, -5e9, "x: -5e9 is below the scale's minimum 0"},
        ValueCase{"knob just below", kKnob, -kTiny, "x: -1e-9 is below the scale's minimum 0"},
        ValueCase{"slider with a text maximum", kSlider, 40.5, ""},
        ValueCase{"slider at its negative minimum", kSlider, -20, ""},
        ValueCase{"slider above", kSlider, 41, "x: 41 is above the scale's maximum 40.5"},
        ValueCase{"slider below", kSlider, -20.5, "x: -20.5 is below the scale's minimum -20"},
        ValueCase{"reversed scale, inside", kReversedSlider, 9, ""},
        ValueCase{"reversed scale, above", kReversedSlider, 11, "x: 11 is above the scale's maximum 10"},
        ValueCase{"no bounds: the default scale", kKnobWithoutBounds, 100, ""},
        ValueCase{"no bounds, above the default", kKnobWithoutBounds, 101, "x: 101 is above the scale's maximum 100"},
        ValueCase{"a gauge's scale too", kSignalGauge, 16, "x: 16 is above the scale's maximum 15"},
        ValueCase{"switch off", kSwitch, -1, ""},
        ValueCase{"switch on", kSwitch, 7, ""},
        ValueCase{"switch between", kSwitch, 3, "x: 3 is not one of the switch's 2 states (-1 or 7)"},
        ValueCase{"switch defaults", kSwitchDefaults, 1, ""},
        ValueCase{"switch defaults, 2", kSwitchDefaults, 2, "x: 2 is not one of the switch's 2 states (0 or 1)"},
        ValueCase{"rotary first state", kRotary, 0, ""},
        ValueCase{"rotary last state", kRotary, 3, ""},
        ValueCase{"rotary beyond", kRotary, 99, "x: 99 is not one of the switch's 4 states (0..3)"},
        ValueCase{"rotary below", kRotary, -1, "x: -1 is not one of the switch's 4 states (0..3)"},
        ValueCase{"rotary between states", kRotary, 1.5, "x: 1.5 is not one of the switch's 4 states (0..3)"},
        ValueCase{"enumerated states win", kRotaryEnum, 35, ""},
        ValueCase{"enumerated: a hand-entered state", kRotaryEnum, 1,
                  "x: 1 is not one of the switch's 3 states (10, 20, 35)"},
        ValueCase{"rotary of the default states", kRotaryOfSwitch, 2, ""},
        ValueCase{"rotary of the default states, 3", kRotaryOfSwitch, 3,
                  "x: 3 is not one of the switch's 3 states (0..2)"},
        ValueCase{"push button on", kPushButton, 5, ""},
        ValueCase{"push button off", kPushButton, 2, ""},
        ValueCase{"push button other", kPushButton, 1, "x: 1 is not one of the button's values (2 or 5)"},
        ValueCase{"callback button press", kCallbackButton, 1, ""},
        ValueCase{"callback button other", kCallbackButton, 9, "x: 9 is not one of the button's values (0 or 1)"},
        ValueCase{"a lamp sets no bound", kLamp, 1e12, ""},
        ValueCase{"no document", "", 1e12, ""},
        ValueCase{"a document that is no object", "[1,2]", 1e12, ""}));

// The index is text, so that rows can also hold input such as "two" or "1.5".
struct IndexCase {
    const char* what;
    const char* document;
    const char* index;
    std::string refusal;
};

class StateIndexes : public ::testing::TestWithParam<IndexCase> {};

TEST_P(StateIndexes, SelectOneOfTheDocumentsStates) {
    const IndexCase& c = GetParam();
    EXPECT_EQ(stateIndexRefusal(readWriteBounds(c.document), "gear", c.index), c.refusal) << c.what;
}

// An index is a position and not a value: index 2 of kRotaryEnum passes although its values are
// 10, 20 and 35, and the refusal of 3 names the range 0..2. Text that is no number, a fraction and
// a whole number out of range each have their own wording. Knobs and buttons refuse even index 0.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, StateIndexes,
    ::testing::Values(
        IndexCase{"first", kRotary, "0", ""},
        IndexCase{"last", kRotary, "3", ""},
        IndexCase{"one past the last", kRotary, "4", "gear: state index 4 is not one of the switch's 4 states (0..3)"},
        IndexCase{"far", kRotary, "99", "gear: state index 99 is not one of the switch's 4 states (0..3)"},
        IndexCase{"negative", kRotary, "-1", "gear: state index -1 is not one of the switch's 4 states (0..3)"},
        IndexCase{"not whole", kRotary, "1.5",
                  "gear: state index 1.5 is not a whole number; the switch has 4 states (0..3)"},
        IndexCase{"not a number", kRotary, "two", "gear: state index \"two\" is not a number"},
        IndexCase{"enumerated states count", kRotaryEnum, "2", ""},
        IndexCase{"enumerated, past them", kRotaryEnum, "3",
                  "gear: state index 3 is not one of the switch's 3 states (0..2)"},
        IndexCase{"a toggle switch has two", kSwitch, "1", ""},
        IndexCase{"a toggle switch, 2", kSwitch, "2", "gear: state index 2 is not one of the switch's 2 states (0..1)"},
        IndexCase{"a knob has none", kKnob, "0", "gear: this block has no states to select"},
        IndexCase{"a button has none", kPushButton, "0", "gear: this block has no states to select"}));

// A list that is present but empty differs from a missing one, which gets default states as in
// kRotaryOfSwitch. Here even value 0 and index 0 are refused.
TEST(WriteBounds, AnEmptyStateListTakesNoValueAndNoIndex) {
    const WriteBounds b =
        readWriteBounds(R"({"type":"RotarySwitch","components":[{"name":"RotarySwitchComponent","settings":{"states":[]}}]})");
    EXPECT_EQ(valueRefusal(b, "g", 0), "g: the switch has no states");
    EXPECT_EQ(stateIndexRefusal(b, "g", "0"), "g: the switch has no states");
}

// Of the four entries, the text "x" and the record with only a label are dropped. The capitalised
// key "Value" counts and gives 4, and the bare number 7 stands for itself, which leaves 4 and 7 in
// their original order.
TEST(WriteBounds, StatesWithoutAFiniteValueAreNoStates) {
    // As the page reads them: a record without a number is dropped.
    const WriteBounds b = readWriteBounds(
        R"({"type":"RotarySwitch","components":[{"name":"RotarySwitchComponent","settings":{"states":[{"value":"x"},{"Value":4},7,{"label":"none"}]}}]})");
    ASSERT_EQ(b.kind, WriteBounds::Kind::States);
    EXPECT_EQ(b.values, (std::vector<double>{4, 7}));
}

// The refusal for a non-number quotes the input, so 5000 characters would otherwise end up in the
// message. The limit of 100 covers the name and the fixed wording as well.
TEST(WriteBounds, ALongIndexTextIsCutInTheRefusal) {
    const std::string refusal = stateIndexRefusal(readWriteBounds(kRotary), "gear", std::string(5000, 'z'));
    EXPECT_LT(refusal.size(), 100u) << refusal;
}

// Exponents carry no plus sign and no leading zero: 1e12, not 1e+12. Fewest characters is not the
// rule, since 1000 and 0.0001 stay in plain notation while 1e-9 does not.
TEST(WriteBounds, NumbersAreWrittenAsShortAsTheyReadBack) {
    const struct {
        double v;
        const char* text;
    } cases[] = {{1e12, "1e12"},  {-5e9, "-5e9"}, {100, "100"},   {1000, "1000"},   {0.25, "0.25"},
                 {0.0001, "0.0001"}, {1e-9, "1e-9"}, {123456789, "123456789"}, {1.5e300, "1.5e300"}, {0, "0"}};
    for (const auto& c : cases) EXPECT_EQ(shortNumberText(c.v), c.text) << c.v;
}

}  // namespace
