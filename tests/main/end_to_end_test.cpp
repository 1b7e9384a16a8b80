// A single-signal block driven the way the host and its front end drive it.
#include "block_fixture.hpp"

#include "support/json_validity.hpp"

#include <Poco/JSON/Parser.h>

namespace {

using namespace blockfixture;

TEST_F(BlockTest, SingleSignalBlockFromCloneToPublishedValues) {
    context.modelHandle = 3;
    cwb::CustomWebBlock& b = makeBlock(Variant::SingleSignal);
    b.setBinding({vx_hmi::BindingKind::Signal, "speed"});
    EXPECT_EQ(b.getBindingMode(), 0);

    // The front end draws the default document and reports what it derived.
    b.paramUpdated("cachedValues",
                   u"{\"fixedAspectRatio\":\"on\",\"ScaleMin\":\"0\",\"ScaleMax\":\"200\",\"TickInterval\":\"20\","
                   u"\"GaugeMin\":\"0\"}");
    EXPECT_EQ(get(b, "ScaleMin"), "0");
    EXPECT_EQ(get(b, "ScaleMax"), "200");
    const KxArrayPtr limits(b.getParamArrayByName("Limits"));
    ASSERT_NE(limits, nullptr);
    ASSERT_EQ(kxGetNumberOfElements(limits.get()), 3u);
    EXPECT_EQ(std::vector<double>(kxGetPr(limits.get()), kxGetPr(limits.get()) + 3),
              (std::vector<double>{0, 20, 200}));

    // The user sets a legacy gauge parameter: it lands in the document only.
    ASSERT_EQ(set(b, "GaugeMin", "5"), nullptr);
    EXPECT_EQ(get(b, "GaugeMin"), "5");
    const auto document = configurationObject();
    ASSERT_FALSE(document.isNull());
    EXPECT_EQ(document->getObject("legacySettings")->getValue<std::string>("GaugeMin"), "5");
    EXPECT_EQ(cwb::CustomWebBlock::getCustomType(&b), u"Circular Gauge");

    // The simulation publishes values; repeats are skipped.
    for (double v : {12.5, 12.5, 80.0, 200.0, 200.0}) b.publishValue(v);

    // Nothing of the above was a message to the front end...
    EXPECT_TRUE(sent().empty());
    // ...and exactly three value messages reached the channel.
    const auto publications = recorder.publications();
    const std::string prefix = R"({"action":"update","params":{"Model":"3","id":")" + b.getWebBlockInstanceId() +
                               R"(","value":)";
    const std::vector<std::string> expected = {prefix + "12.5}}", prefix + "80}}", prefix + "200}}"};
    ASSERT_EQ(publications.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(publications[i].channel, "/vx_hmi");
        EXPECT_EQ(publications[i].text, expected[i]);
        testsupport::expectParsesEverywhere(publications[i].text);
        Poco::JSON::Parser parser;
        const auto message = parser.parse(publications[i].text).extract<Poco::JSON::Object::Ptr>();
        EXPECT_EQ(message->getObject("params")->getValue<std::string>("id"), b.getWebBlockInstanceId());
    }
    EXPECT_TRUE(b.useLatestValueForValueParam());
    EXPECT_EQ(b.copyLatestValueText(), "200.000000");

    // A host colour change and the front end's selected state come back as messages.
    ASSERT_EQ(set(b, "BackgroundColor", "[0,0,1]"), nullptr);
    b.paramUpdated("SelectedStateIndex", u"1");
    b.handleSourceValueUpdate(200);
    EXPECT_EQ(sentNames(), (std::vector<std::string>{"CustomBackgroundColor", "SelectedStateIndex", "Value"}));
    EXPECT_EQ(sentTexts("CustomBackgroundColor"), (std::vector<std::string>{R"({"color":[0,0,1],"show":true})"}));
    EXPECT_EQ(sentTexts("SelectedStateIndex"), (std::vector<std::string>{"1"}));
    EXPECT_EQ(sentTexts("Value"), (std::vector<std::string>{"0"}));
    for (const auto& m : sent()) EXPECT_EQ(m.handle, b.getHandle());
    EXPECT_TRUE(recorder.engineCalls().empty());
}

}  // namespace
