// The block information: the properties a custom web block serialises for
// its front end.
#include "block_fixture.hpp"

#include "support/json_validity.hpp"

#include "main/CustomWebBlockInfo.hpp"

#include "host/json_helper.hpp"

#include <Poco/Exception.h>
#include <Poco/JSON/Parser.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

using namespace blockfixture;

// Builds a new block information for each call, so the result shows the block's state at that
// moment and a test can call it again after a change. The information is destroyed on return; the
// reference-counted JSON object outlives it.
Poco::JSON::Object::Ptr props(const cwb::CustomWebBlock& b) {
    std::unique_ptr<WebBlockInfo> info(b.createBlockInfo());
    Poco::JSON::Object::Ptr out = new Poco::JSON::Object;
    info->getSerializedProps(out);
    return out;
}

TEST_F(BlockTest, PropertiesCarryTheConfigurationOrientationAndBackgroundAsText) {
    cwb::CustomWebBlock& b = makeBlock(Variant::SingleSignal);
    const std::string configuration = R"({"settings":{"BindingType":"signal","label":"Gr\u00fc\u00dfe"},"type":"Lamp"})";
    store(b, "Configuration", configuration);
    ASSERT_EQ(set(b, "Orientation", "vertical"), nullptr);
    const auto p = props(b);
    EXPECT_EQ(p->getValue<std::string>("Configuration"), configuration);
    EXPECT_EQ(p->getValue<std::string>("blockOrientation"), "vertical");
    // This test sets no background, so the expected text is what an untouched block reports:
    // black, not shown.
    EXPECT_EQ(p->getValue<std::string>("CustomBackgroundColor"), R"({"color":[0,0,0],"show":false})");
    // The host's own properties come first and stay.
    EXPECT_EQ(p->getValue<std::string>("instanceId"), b.getWebBlockInstanceId());
    EXPECT_FALSE(p->has("Value"));
}

TEST_F(BlockTest, ValuePropertyByBindingMode) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    // Tuning blocks carry the Value text; the others the last published number.
    cwb::CustomWebBlock& t = makeBlock(Variant::Tuning);
    t.handleTuningUpdate("ValueChanged", u"42.5");
    // Publishing 7 after the text update must not win: a tuning block still reports "42.5".
    t.publishValue(7);
    auto p = props(t);
    ASSERT_TRUE(p->has("Value"));
    EXPECT_TRUE(p->get("Value").isString());
    EXPECT_EQ(p->getValue<std::string>("Value"), "42.5");

    for (Variant variant : {Variant::SingleSignal, Variant::Standalone}) {
        cwb::CustomWebBlock& b = makeBlock(variant);
        EXPECT_FALSE(props(b)->has("Value")) << "nothing published yet";
        b.publishValue(2.5);
        p = props(b);
        ASSERT_TRUE(p->has("Value"));
        // The type is checked apart from the value because getValue<double> would also convert a
        // text "2.5".
        EXPECT_TRUE(p->get("Value").isNumeric());
        EXPECT_EQ(p->getValue<double>("Value"), 2.5);
        // A value that is not finite is written as null.
        b.publishValue(kNaN);
        // NaN has no JSON spelling, so the check has to go through the written text: it must
        // parse, and Value must be present as null rather than left out.
        const std::string text = WebBlockPocoHelper::stringifyJsonObj(props(b));
        testsupport::expectParsesEverywhere(text);
        Poco::JSON::Parser parser;
        const auto parsed = parser.parse(text).extract<Poco::JSON::Object::Ptr>();
        ASSERT_TRUE(parsed->has("Value")) << text;
        EXPECT_TRUE(parsed->get("Value").isEmpty()) << text;
    }
}

TEST_F(BlockTest, PropertiesOfAStoredTextValueStayText) {
    cwb::CustomWebBlock& b = makeBlock(Variant::Tuning);
    // Text that is no number must pass through unconverted.
    store(b, "Value", "abc");
    EXPECT_EQ(props(b)->getValue<std::string>("Value"), "abc");
}

TEST_F(BlockTest, InfoCloneSerialisesTheSameAndAnEmptyPointerFails) {
    cwb::CustomWebBlock& b = makeBlock(Variant::SingleSignal);
    b.publishValue(3);
    std::unique_ptr<WebBlockInfo> info(b.createBlockInfo());
    std::unique_ptr<WebBlockInfo> copy(info->clone());
    // Checks the dynamic type, since the clone comes back through a base pointer. The clone refers
    // to the same block instead of copying it.
    ASSERT_NE(dynamic_cast<cwb::CustomWebBlockInfo*>(copy.get()), nullptr);
    EXPECT_EQ(copy->getBlock(), &b);
    Poco::JSON::Object::Ptr a = new Poco::JSON::Object, c = new Poco::JSON::Object;
    info->getSerializedProps(a);
    copy->getSerializedProps(c);
    EXPECT_EQ(WebBlockPocoHelper::stringifyJsonObj(a), WebBlockPocoHelper::stringifyJsonObj(c));
    // A default-constructed Poco pointer is null; serialising into it must throw.
    Poco::JSON::Object::Ptr empty;
    EXPECT_THROW(info->getSerializedProps(empty), Poco::NullPointerException);
}

}  // namespace
