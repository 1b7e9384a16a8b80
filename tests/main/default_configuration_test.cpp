// The default configuration document and the "legacySettings" seed.
#include "main/DefaultConfiguration.hpp"

#include <Poco/Base64Decoder.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/ParseHandler.h>
#include <Poco/JSON/Parser.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace cwb = vorlic_webblocks_customwebblocks;
using Poco::JSON::Array;
using Poco::JSON::Object;

namespace {

/// Parses keeping the members' order, so that order can be checked.
Object::Ptr parseOrdered(const std::string& text) {
    // The handler is told to keep insertion order. By default Poco sorts the members by name, and
    // the name lists compared in the tests below would then no longer show the order in the text.
    Poco::JSON::Parser parser(new Poco::JSON::ParseHandler(true));
    // extract throws if the top level is not an object, so a text holding an array or a bare value
    // fails here already.
    return parser.parse(text).extract<Object::Ptr>();
}

// gtest builds a new fixture for each test, so each one parses its own document and cannot see
// changes made by another.
class DefaultDocument : public ::testing::Test {
protected:
    // The members are set up in the order they are declared: text is bound first and then parsed.
    // Swapping the two declarations would make the parser read a reference that is not yet bound.
    DefaultDocument() : text(cwb::defaultConfigurationText()), document(parseOrdered(text)) {}

    // Steps from the record to its settings without checks in between. A missing record gives a
    // null pointer, and Poco's pointer throws when it is used, so the test fails and does not
    // crash.
    Object::Ptr component(unsigned index) const {
        return document->getArray("components")->getObject(index)->getObject("settings");
    }

    static std::vector<double> numbers(const Array::Ptr& array) {
        std::vector<double> out;
        // Elements are converted to double, so 255 and 0.14 can share one list. This also hides
        // whether a number was written as an integer, which is why the tests check that separately
        // where it matters.
        for (unsigned i = 0; i < array->size(); ++i) out.push_back(array->getElement<double>(i));
        return out;
    }

    /// The SVG text of a "data:image/svg+xml;base64," URL.
    static std::string decodeSvgUrl(const std::string& url) {
        const std::string prefix = "data:image/svg+xml;base64,";
        // A fatal ASSERT works only in functions returning void, so a wrong prefix is noted here
        // and the decoding still goes on.
        EXPECT_EQ(url.compare(0, prefix.size(), prefix), 0) << url.substr(0, 40);
        const std::string payload = url.substr(prefix.size());
        // Poco's encoder breaks long output into lines unless told otherwise. The decoder would
        // skip such breaks, so they have to be looked for before decoding.
        EXPECT_EQ(payload.find_first_of("\r\n "), std::string::npos);
        std::istringstream in(payload);
        Poco::Base64Decoder decoder(in);
        // The extra parentheses keep this from being read as a function declaration. The stream
        // buffer iterators copy the decoded bytes as they are, blanks included.
        std::string svg((std::istreambuf_iterator<char>(decoder)), std::istreambuf_iterator<char>());
        return svg;
    }

    // Refers to the text owned by the library and makes no copy, which is what lets a test compare
    // its address with that of a later call.
    const std::string& text;
    Object::Ptr document;
};

}  // namespace

TEST_F(DefaultDocument, IsOneCompactLine) {
    // Tracks whether the scan is inside a JSON string, since blanks are allowed there and only
    // whitespace between tokens is an error.
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the character after a backslash. In "a\"b c" the escaped quote would otherwise
            // end the string, and the blank after b would be reported by mistake.
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        ASSERT_FALSE(c == ' ' || c == '\n' || c == '\r' || c == '\t') << "whitespace at " << i;
    }
    // Ending inside a string would mean that the quotes do not pair up, and then the whitespace
    // check above would have looked at the wrong stretches.
    EXPECT_FALSE(inString);
    EXPECT_EQ(&text, &cwb::defaultConfigurationText());  // built once
}

TEST_F(DefaultDocument, TopLevelDescribesACircularGaugeBoundToASignal) {
    // The whole list is compared, so a missing, extra or moved member fails.
    EXPECT_EQ(document->getNames(), (Object::NameList{"components", "settings", "type"}));
    EXPECT_EQ(document->getValue<std::string>("type"), "CircularGauge");
    const Object::Ptr settings = document->getObject("settings");
    ASSERT_FALSE(settings.isNull());
    EXPECT_EQ(settings->getNames(), (Object::NameList{"BindingType", "backgroundOffset", "backgroundOpacity",
                                                      "showBackgroundColor", "fixedAspectRatio"}));
    EXPECT_EQ(settings->getValue<std::string>("BindingType"), "signal");
    EXPECT_EQ(settings->getValue<double>("backgroundOffset"), 0.14);
    // Reading the value as a number would accept 1.0 as well, so the integer form is checked on
    // its own.
    EXPECT_TRUE(settings->get("backgroundOpacity").isInteger());
    EXPECT_EQ(settings->getValue<int>("backgroundOpacity"), 1);
    EXPECT_EQ(settings->getValue<int>("showBackgroundColor"), 0);
    EXPECT_EQ(settings->getValue<std::string>("fixedAspectRatio"), "on");
    EXPECT_FALSE(document->has("legacySettings"));
}

TEST_F(DefaultDocument, HasThreeComponentRecordsInOrder) {
    const Array::Ptr components = document->getArray("components");
    // Fatal because the loop below indexes three records.
    ASSERT_EQ(components->size(), 3u);
    const char* names[] = {"CircularScaleComponent", "BackgroundImageComponent", "ForegroundImageComponent"};
    for (unsigned i = 0; i < 3; ++i) {
        const Object::Ptr record = components->getObject(i);
        ASSERT_FALSE(record.isNull());
        EXPECT_EQ(record->getNames(), (Object::NameList{"name", "settings"}));
        EXPECT_EQ(record->getValue<std::string>("name"), names[i]);
        EXPECT_FALSE(record->getObject("settings").isNull());
    }
}

TEST_F(DefaultDocument, CircularScaleSettings) {
    const Object::Ptr s = component(0);
    // All 32 names in document order. The order is not alphabetical: labelRadius stands before
    // labelFont, and needleImage before minorTickHeightScaleFactor. Sorting the members in the
    // builder would break this check.
    EXPECT_EQ(s->getNames(),
              (Object::NameList{"bounds", "direction", "internalTickHeightScaleFactor", "flipLimits", "innerRadius",
                                "labelColor", "labelRadius", "labelFont", "labelTransparency", "needleImage",
                                "minorTickHeightScaleFactor", "needleOffset", "needleOrientation", "needleRotation",
                                "needleSize", "outerRadius", "position", "scaleAngle", "scaleAngleOffset",
                                "scaleColors", "scaleColorsSize", "scalePosition", "showLabels", "showMinorTicks",
                                "showSpanLine", "showTicks", "tickColor", "tickTransparency", "valueBarColor",
                                "valueBarPosition", "valueBarSize", "valueBarTransparency"}));

    const Object::Ptr bounds = s->getObject("bounds");
    EXPECT_EQ(bounds->getNames(), (Object::NameList{"max", "min", "tickInterval"}));
    EXPECT_TRUE(bounds->get("max").isInteger());
    EXPECT_EQ(bounds->getValue<int>("max"), 100);
    EXPECT_EQ(bounds->getValue<int>("min"), 0);
    // The interval holds the word "auto" where its two neighbours hold numbers, so code reading it
    // has to expect text.
    EXPECT_TRUE(bounds->get("tickInterval").isString());
    EXPECT_EQ(bounds->getValue<std::string>("tickInterval"), "auto");

    // Single numbers that need no check of their own kind. The literal here and the text in the
    // document round to the same double, so exact equality works even for 0.36 or 0.2.
    const std::pair<const char*, double> scalars[] = {
        {"internalTickHeightScaleFactor", 1}, {"flipLimits", 0}, {"innerRadius", 0.75},
        {"labelRadius", 0.36}, {"labelTransparency", 1}, {"minorTickHeightScaleFactor", 0.2},
        {"needleOrientation", -45}, {"needleRotation", 180}, {"outerRadius", 0.9}, {"scaleAngle", 270},
        {"scaleAngleOffset", 135}, {"scaleColorsSize", 0.2}, {"showLabels", 1}, {"showMinorTicks", 1},
        {"showSpanLine", 1}, {"showTicks", 1}, {"tickTransparency", 1}, {"valueBarSize", 0.2},
        {"valueBarTransparency", 1},
    };
    for (const auto& [name, number] : scalars) EXPECT_EQ(s->getValue<double>(name), number) << name;
    EXPECT_TRUE(s->get("needleOrientation").isInteger());
    // Looks at the raw text, because parsing loses the spelling. The comma at the end rules out a
    // form such as -45.0.
    EXPECT_NE(text.find("\"needleOrientation\":-45,"), std::string::npos);
    EXPECT_EQ(s->getValue<std::string>("direction"), "cw");

    // Colours use the range 0 to 255 here. The label colour is close to the tick colour below, but
    // the two are not equal and must not be merged.
    EXPECT_EQ(numbers(s->getArray("labelColor")), (std::vector<double>{255, 252, 199}));
    EXPECT_EQ(numbers(s->getArray("needleOffset")), (std::vector<double>{0.14, 0}));
    // These fractions are compared exactly, so the document has to keep their digits; a value
    // rounded to 0.0649 would fail.
    EXPECT_EQ(numbers(s->getArray("position")),
              (std::vector<double>{0.06486742424242424, 0.05627705627705628, 0.8917748917748918, 0.8787878787878788}));
    // An empty list has to be present. If the member were missing, the pointer would be null and
    // the call would throw.
    EXPECT_EQ(s->getArray("scaleColors")->size(), 0u);
    EXPECT_EQ(numbers(s->getArray("scalePosition")), (std::vector<double>{0, 0, 1, 1}));
    EXPECT_EQ(numbers(s->getArray("tickColor")), (std::vector<double>{255, 255, 200}));
    EXPECT_EQ(numbers(s->getArray("valueBarColor")), (std::vector<double>{0, 114, 189}));
    EXPECT_EQ(numbers(s->getArray("valueBarPosition")), (std::vector<double>{0, 0, 1, 1}));

    const Object::Ptr font = s->getObject("labelFont");
    EXPECT_EQ(font->getNames(), (Object::NameList{"font", "fontSize"}));
    EXPECT_EQ(font->getValue<std::string>("font"), "Arial");
    EXPECT_EQ(font->getValue<int>("fontSize"), 12);

    const Object::Ptr needleSize = s->getObject("needleSize");
    EXPECT_EQ(needleSize->getNames(), (Object::NameList{"height", "width"}));
    // The needle size is a fraction, unlike the size of the needle image, which
    // NeedleImageIsAnSvgOfTheDeclaredSize expects as 1890 by 567.
    EXPECT_EQ(needleSize->getValue<double>("height"), 0.13);
    EXPECT_EQ(needleSize->getValue<double>("width"), 0.41);
}

TEST_F(DefaultDocument, NeedleImageIsAnSvgOfTheDeclaredSize) {
    const Object::Ptr image = component(0)->getObject("needleImage");
    EXPECT_EQ(image->getNames(), (Object::NameList{"size", "src"}));
    EXPECT_EQ(numbers(image->getArray("size")), (std::vector<double>{1890, 567}));
    const std::string svg = decodeSvgUrl(image->getValue<std::string>("src"));
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // a prefix.
    EXPECT_EQ(svg.rfind("<svg ", 0), 0u) << svg.substr(0, 40);
    // The size declared beside the URL and the size inside the image are kept in two places.
    // Whoever replaces the image has to change both.
    EXPECT_NE(svg.find("width=\"1890\" height=\"567\""), std::string::npos);
    // "</svg>" has 6 characters, so the text must end exactly there, without even a line break
    // after it.
    EXPECT_EQ(svg.substr(svg.size() - 6), "</svg>");
}

TEST_F(DefaultDocument, BackgroundImageIsAnSvgDialFace) {
    const Object::Ptr s = component(1);
    EXPECT_EQ(s->getNames(), (Object::NameList{"image", "position", "scaleMode"}));
    const Object::Ptr image = s->getObject("image");
    EXPECT_EQ(image->getNames(), (Object::NameList{"size", "src"}));
    EXPECT_EQ(numbers(image->getArray("size")), (std::vector<double>{500, 500}));
    const std::string svg = decodeSvgUrl(image->getValue<std::string>("src"));
    EXPECT_EQ(svg.rfind("<svg ", 0), 0u);
    // Must agree with the declared size of 500 by 500 checked above.
    EXPECT_NE(svg.find("width=\"500\" height=\"500\""), std::string::npos);
    EXPECT_EQ(svg.substr(svg.size() - 6), "</svg>");
    EXPECT_EQ(numbers(s->getArray("position")), (std::vector<double>{0, 0, 1, 1}));
    // The mode is the text "0" and not the number. Reading it as a string would convert a number
    // too, so the kind is checked first.
    EXPECT_TRUE(s->get("scaleMode").isString());
    EXPECT_EQ(s->getValue<std::string>("scaleMode"), "0");
}

TEST_F(DefaultDocument, ForegroundImageSettings) {
    const Object::Ptr s = component(2);
    EXPECT_EQ(s->getNames(), (Object::NameList{"image", "isForeground", "position", "scaleMode"}));
    const Object::Ptr image = s->getObject("image");
    // This image has one member more than the other two, srcOrientation, which is present but
    // empty.
    EXPECT_EQ(image->getNames(), (Object::NameList{"size", "src", "srcOrientation"}));
    EXPECT_EQ(numbers(image->getArray("size")), (std::vector<double>{0, 0}));
    // The source is the word "default" and not a data URL, so there is nothing to decode, and the
    // declared size is 0 by 0.
    EXPECT_EQ(image->getValue<std::string>("src"), "default");
    EXPECT_EQ(image->getArray("srcOrientation")->size(), 0u);
    EXPECT_EQ(s->getValue<int>("isForeground"), 1);
    EXPECT_EQ(numbers(s->getArray("position")), (std::vector<double>{0, 0, 1, 1}));
    EXPECT_TRUE(s->get("scaleMode").isString());
    EXPECT_EQ(s->getValue<std::string>("scaleMode"), "0");
}

TEST(InitialLegacySettings, HoldsTheTwentyFiveInitialTexts) {
    // Each value is listed as the exact text, so "0.45" and ".45" would count as different even
    // though they are the same number.
    const std::pair<const char*, const char*> expected[] = {
        {"GaugeValue", "0"},         {"CenterOffsetX", "0"},          {"CenterOffsetY", "0"},
        {"NeedleImage", ""},         {"NeedleXPos", "0.45"},          {"NeedleYPos", "0.45"},
        {"NeedleHeight", "0.125"},   {"NeedleWidth", "0.125"},        {"NeedleInitialRotation", "0"},
        {"BackgroundImage", ""},     {"GaugeMin", "0"},               {"GaugeMax", "100"},
        {"GaugeArcDefined", "true"}, {"GaugeArcRadius", "0.125"},     {"GaugeArcStrokeWidth", "0.05"},
        {"GaugeArcColor", "#9ec0f7"}, {"GaugeArcRotation", "0"},      {"GaugeArcRatio", "1"},
        {"GaugeArcTransparency", "1"}, {"ValueArcTransparency", "1"}, {"ValueArcColor", "#002d77"},
        {"GaugeTickVisible", "true"}, {"GaugeTickTransparency", "1"}, {"GaugeTickColor", "#6D6E70"},
        {"ScaleColorsJSON", ""},
    };
    Object::Ptr settings = cwb::makeInitialLegacySettings();
    // Together with the loop this rules out extra members: 25 different names are all found in an
    // object of size 25.
    ASSERT_EQ(settings->size(), 25u);
    for (const auto& [name, value] : expected) {
        SCOPED_TRACE(name);
        // Fatal, so that the reads below never work on a member that is missing.
        ASSERT_TRUE(settings->has(name));
        EXPECT_TRUE(settings->get(name).isString());  // numbers and booleans are texts too
        EXPECT_EQ(settings->getValue<std::string>(name), value);
    }
    // Each call makes a new object: a change does not leak into the next seed.
    settings->set("GaugeMin", std::string("5"));
    EXPECT_EQ(cwb::makeInitialLegacySettings()->getValue<std::string>("GaugeMin"), "0");
}
