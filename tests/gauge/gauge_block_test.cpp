// The custom gauge block: prototype, copies, key translation, named values
// from the front end and value publication.
#include "GaugeTestSupport.hpp"

#include "gauge/CustomGaugeWebBlockInfo.hpp"

#include "host/prm_desc_list.hpp"
#include "support/json_validity.hpp"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <cmath>
#include <limits>

using namespace gauge_test;
using vorlic_webblocks_customwebblocks::CustomGaugeWebBlock;

namespace {

// Adds nothing to GaugeFixture; the name only groups the tests. They work on two gauges from the
// fixture, prototype and block, through its helpers text, store and sent. A recorder collects what
// the gauges send and publish, so a test that counts messages after earlier traffic clears it
// first.
class GaugeBlockTest : public GaugeFixture {};

// Looks each expected parameter up by name and checks that a value is stored under its id, not
// just that reading the parameter gives the default text.
TEST_F(GaugeBlockTest, PrototypeHoldsEveryKeyedDefault) {
    for (const ExpectedParam& p : expectedParams()) {
        SCOPED_TRACE(p.name);
        const int id = prototype->prmId(p.name);
        // Stops the test before an id that is not positive is used for the lookups below.
        ASSERT_GT(id, 0);
        EXPECT_TRUE(prototype->hasGrParamValue(id));
        EXPECT_EQ(text(*prototype, p.name), p.defaultText);
    }
    // The aliases hold nothing of their own but read the limits.
    EXPECT_EQ(utf8(prototype->getParamByName("ScaleMin")), "0");
    EXPECT_EQ(utf8(prototype->getParamByName("ScaleMax")), "100");
}

// Positions 3, 4, 5 and 9 are BindingLabel, Orientation, Value and ShowLabel in the host's order,
// which the parameter table tests pin. A parameter inserted before them would make this test look
// at other ids.
TEST_F(GaugeBlockTest, PrototypeSetsFourBaseParametersByPosition) {
    const VXPrmDescList* list = prototype->getParameterList();
    // Compared by address: the prototype has to use the shared table itself, because the positions
    // below are looked up in it.
    ASSERT_EQ(list, &table());
    struct Case {
        int position;
        std::string stored;
    };
    for (const Case& c : {Case{3, ""}, Case{4, "0"}, Case{5, "nan"}, Case{9, "on"}}) {
        SCOPED_TRACE(c.position);
        const int id = list->at(c.position)->getID();
        EXPECT_TRUE(prototype->hasGrParamValue(id));
        // This is the raw stored text. For position 4 it is "0", which the descriptor further down
        // turns into "auto".
        EXPECT_EQ(utf8(prototype->getGrParamUValue(id)), c.stored);
    }
    // Through the host's descriptors: the enum reads as its first choice, the boolean as on.
    EXPECT_EQ(utf8(list->at(4)->getText(prototype.get())), "auto");
    EXPECT_EQ(utf8(list->at(9)->getText(prototype.get())), "on");
}

// Runs over both the prototype and a copy, because these texts belong to the class and must not
// depend on how a gauge was made.
TEST_F(GaugeBlockTest, FixedTextsOfTheClass) {
    for (const CustomGaugeWebBlock* b : {prototype.get(), block.get()}) {
        EXPECT_EQ(b->getTypeName(), "CustomGaugeWebBlock");
        EXPECT_EQ(b->getLabel(), u"Custom Gauge");
        EXPECT_EQ(b->getBlockIconKey(), u"CustomDashboardBlocks.CustomGaugeBlock");
        EXPECT_EQ(b->getWebBlockType(), "customGaugeWebBlock");
        EXPECT_STREQ(b->getDialogCreatorName(), "createCustomGaugeWebBlockDDGDialog");
        EXPECT_EQ(b->getBindingMode(), 0);
        EXPECT_FALSE(b->shouldRenderBorderAndShadow());
    }
    // Kept from the host.
    EXPECT_EQ(block->getCustomBlockType(), u"");
    EXPECT_FALSE(block->useLatestValueForValueParam());
}

// A copy takes over the stored values but gets a handle and a web block instance id of its own.
// NeedleXPos is stored on the source first, to show that a value set after creation comes along as
// well as the untouched GaugeMax.
TEST_F(GaugeBlockTest, CopyIsANewGaugeWithTheSourceParameters) {
    store("NeedleXPos", "0.9");
    GaugePtr copy = cloneOf(*block);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->getHandle(), block->getHandle());
    EXPECT_NE(copy->getWebBlockInstanceId(), block->getWebBlockInstanceId());
    EXPECT_EQ(copy->getParameterList(), &table());
    EXPECT_EQ(text(*copy, "NeedleXPos"), "0.9");
    EXPECT_EQ(text(*copy, "GaugeMax"), "100");
    // The host's handle lookup has to find the copy already, and under the new handle, not the
    // source's.
    EXPECT_EQ(VXBlock::Handle2Block(copy->getHandle()), copy.get());
}

// A copy such as block turns a front-end key into the parameter name, while the prototype hands
// each key back unchanged. A key without a translation comes back as it went in, even the empty
// one, so TickInterval, which is already a parameter name, stays TickInterval.
TEST_F(GaugeBlockTest, KeyTranslationOfCopiesAndPrototypes) {
    struct Case {
        const char* key;
        const char* inCopy;
    };
    const Case cases[] = {
        {"gaugeTickInterval", "TickInterval"}, {"scaleColors", "ScaleColorsJSON"}, {"needleXLoc", "NeedleXPos"},
        {"fixedAspectRatio", "fixedAspectRatio"}, {"Value", "Value"}, {"TickInterval", "TickInterval"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(block->mapJsParamToBlockParam(c.key), c.inCopy);
        EXPECT_EQ(prototype->mapJsParamToBlockParam(c.key), c.key);
    }
    // The cases above are a sample with edge cases; this loop covers the key of each parameter in
    // the shared list.
    for (const ExpectedParam& p : expectedParams()) EXPECT_EQ(block->mapJsParamToBlockParam(p.key), p.name);
}

// A front-end change enters through paramUpdated under its JSON key and has to arrive in three
// places: the stored text of the parameter, one message back under the same key, and the web-block
// layer's record of the last client update. The prototype must store by key too, although its
// mapJsParamToBlockParam returns keys unchanged.
TEST_F(GaugeBlockTest, EveryJsonKeyIsStoredUnchangedAndEchoed) {
    for (CustomGaugeWebBlock* b : {block.get(), prototype.get()}) {
        for (const ExpectedParam& p : expectedParams()) {
            SCOPED_TRACE(p.key);
            // Each pass expects exactly one message, so those of the previous key have to go.
            recorder.clear();
            // The last two bytes are one accented letter in UTF-8, so the value also has to
            // survive the way to UTF-16 and back.
            const std::string value = std::string("x ") + p.key + " \xC3\xA9";  // any text, not validated
            b->paramUpdated(p.key, utf16(value));
            EXPECT_EQ(text(*b, p.name), value);
            const auto messages = recorder.frontEnd();
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].handle, b->getHandle());
            EXPECT_EQ(messages[0].name, p.key);
            EXPECT_EQ(messages[0].text(), value);
            // The web-block layer saw the pair first.
            EXPECT_EQ(b->lastClientUpdate().first, p.key);
        }
    }
}

// Neither "abc" for a limit nor an empty band list text is refused when it comes in under a JSON
// key. Setting "abc" through the alias ScaleMin, in contrast, gives a diagnostic.
TEST_F(GaugeBlockTest, KeyedValueIsNotValidated) {
    block->paramUpdated("gaugeMin", u"abc");
    EXPECT_EQ(text("GaugeMin"), "abc");
    EXPECT_EQ(sent(), (std::vector<std::pair<std::string, std::string>>{{"gaugeMin", "abc"}}));
    block->paramUpdated("scaleColors", u"");
    EXPECT_EQ(text("ScaleColorsJSON"), "");
}

// Keys match exactly: "gaugemin" differs in case, "gaugeMin " has an extra space, and GaugeMin and
// ScaleMin are parameter names, not JSON keys. None of them causes a message to the front end, but
// the web-block layer still gets name and text.
TEST_F(GaugeBlockTest, NamesWithoutGaugeHandlingReachOnlyTheWebBlockLayer) {
    const char* names[] = {"GaugeMin", "Configuration", "cachedValues", "Orientation", "SelectedStateIndex",
                           "Value", "gaugemin", "gaugeMin ", "ScaleMin"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        recorder.clear();
        block->paramUpdated(name, u"{\"silentUpdate\":true}");
        EXPECT_TRUE(recorder.frontEnd().empty());
        EXPECT_EQ(block->lastClientUpdate().first, name);
        EXPECT_EQ(block->lastClientUpdate().second, u"{\"silentUpdate\":true}");
    }
    // Checked after the loop, so a value stored by mistake under any of the names shows up here.
    // Value and Orientation are host parameters outside the expected list and are read separately.
    for (const ExpectedParam& p : expectedParams()) EXPECT_EQ(text(p.name), p.defaultText) << p.name;
    EXPECT_EQ(text("Value"), "nan");
    EXPECT_EQ(text("Orientation"), "0");
}

TEST_F(GaugeBlockTest, CreatesGaugeBlockInformation) {
    // The test takes ownership of the returned object.
    std::unique_ptr<WebBlockInfo> info(block->createBlockInfo());
    ASSERT_NE(dynamic_cast<CustomGaugeWebBlockInfo*>(info.get()), nullptr);
    EXPECT_EQ(info->getBlock(), block.get());
}

// ---- publication ----------------------------------------------------------

class GaugePublishTest : public GaugeFixture {
protected:
    // A list taken at the time of the call, which does not grow with later publications, so tests
    // fetch it after publishing.
    std::vector<host::testing::Publication> publications() const { return recorder.publications(); }
    // Builds the whole message as text, so the order of the keys and the absence of spaces count
    // as well as the values. The value goes in without quotes, which lets a caller pass a number
    // such as 2.5 or the word null.
    std::string expectedMessage(const CustomGaugeWebBlock& b, const std::string& value) const {
        return R"({"action":"update","params":{"Model":")" + b.getModelHandleAsFormatedString() + R"(","id":")" +
               b.getWebBlockInstanceId() + R"(","value":)" + value + "}}";
    }
    // Throws if the text is not JSON or its top level is not an object, which fails the calling
    // test.
    static Poco::JSON::Object::Ptr parse(const std::string& text) {
        return Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
    }
};

// Publishing 2.5 twice gives two equal messages. The block keeps the latest value as text, but
// this does not hold back a repeat. The two forms differ: the kept text is "2.500000", the message
// carries 2.5.
TEST_F(GaugePublishTest, EveryValueIsPublishedWithoutRepeatSuppression) {
    block->publishValue(2.5);
    EXPECT_EQ(block->copyLatestValueText(), "2.500000");
    block->publishValue(2.5);
    EXPECT_EQ(block->copyLatestValueText(), "2.500000");

    const auto pubs = publications();
    ASSERT_EQ(pubs.size(), 2u);
    for (const auto& p : pubs) {
        EXPECT_EQ(p.channel, "/vx_hmi");
        EXPECT_EQ(p.extra, "");
        EXPECT_EQ(p.path, host::PublishPath::JavaInterfaceToWeb);
        EXPECT_EQ(p.text, expectedMessage(*block, "2.5"));
    }
    EXPECT_EQ(block->getModelHandleAsFormatedString(), "7");
    // Publications and front-end messages are recorded separately; a published value must not look
    // like a parameter change.
    EXPECT_TRUE(recorder.frontEnd().empty());
}

// Six fixed decimals lose precision: a third becomes "0.333333" and 1e-7 becomes "0.000000", so
// the text cannot be used to get the exact value back.
TEST_F(GaugePublishTest, LatestValueTextUsesSixDecimals) {
    struct Case {
        double value;
        const char* latest;
    };
    const Case cases[] = {{0.0, "0.000000"}, {-1.25, "-1.250000"}, {1e6, "1000000.000000"},
                          {1.0 / 3.0, "0.333333"}, {1e-7, "0.000000"}};
    for (const Case& c : cases) {
        block->publishValue(c.value);
        EXPECT_EQ(block->copyLatestValueText(), c.latest);
    }
}

// The parts around the value are fixed at the first publication and reused later. A model handle
// that changes to 42 in between therefore does not reach the second message.
TEST_F(GaugePublishTest, LaterPublicationsChangeOnlyTheValue) {
    block->publishValue(1);
    // Kept now, because the second message is expected to carry the handle from before the change
    // below.
    const std::string model = block->getModelHandleAsFormatedString();
    context.modelHandle = 42;  // "Model" was taken at the first publication
    block->publishValue(3.75);

    const auto pubs = publications();
    ASSERT_EQ(pubs.size(), 2u);
    const auto first = parse(pubs[0].text);
    const auto second = parse(pubs[1].text);
    EXPECT_EQ(first->getValue<std::string>("action"), "update");
    EXPECT_EQ(second->getValue<std::string>("action"), "update");
    const auto p1 = first->getObject("params");
    const auto p2 = second->getObject("params");
    ASSERT_TRUE(p1 && p2);
    // The three members are Model, id and value; a later publication has to replace value, not add
    // a member.
    EXPECT_EQ(p1->size(), 3u);
    EXPECT_EQ(p2->size(), 3u);
    EXPECT_EQ(p2->getValue<std::string>("Model"), model);
    EXPECT_EQ(p2->getValue<std::string>("id"), block->getWebBlockInstanceId());
    EXPECT_EQ(p1->getValue<double>("value"), 1.0);
    EXPECT_EQ(p2->getValue<double>("value"), 3.75);
    EXPECT_EQ(pubs[1].text, R"({"action":"update","params":{"Model":")" + model + R"(","id":")" +
                                block->getWebBlockInstanceId() + R"(","value":3.75}})");
}

// JSON has no number form for NaN or the infinities, so the message carries null, while the
// latest-value text still tells them apart as "nan", "inf" and "-inf".
TEST_F(GaugePublishTest, NonFiniteValuesAreWrittenAsNull) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        const char* latest;
    };
    for (const Case& c : {Case{nan, "nan"}, Case{inf, "inf"}, Case{-inf, "-inf"}}) {
        recorder.clear();
        block->publishValue(c.value);
        EXPECT_EQ(block->copyLatestValueText(), c.latest);
        const auto pubs = publications();
        ASSERT_EQ(pubs.size(), 1u);
        EXPECT_EQ(pubs[0].text, expectedMessage(*block, "null"));
        EXPECT_TRUE(testsupport::parsesEverywhere(pubs[0].text)) << pubs[0].text;
        const auto params = parse(pubs[0].text)->getObject("params");
        ASSERT_TRUE(params);
        EXPECT_TRUE(params->isNull("value"));
    }
    // Not-a-number twice is two publications, like any value.
    recorder.clear();
    block->publishValue(nan);
    block->publishValue(nan);
    EXPECT_EQ(publications().size(), 2u);
}

// The copy is made after the source has published, so a message carried along with it would show
// the source's instance id in the second publication. The latest texts at the end show that the
// copy's 6 did not overwrite the source's 5.
TEST_F(GaugePublishTest, EachBlockHasItsOwnMessage) {
    block->publishValue(5);
    GaugePtr copy = cloneOf(*block);  // the copy's message is new, not the source's
    copy->publishValue(6);
    prototype->publishValue(7);
    const auto pubs = publications();
    ASSERT_EQ(pubs.size(), 3u);
    EXPECT_EQ(pubs[0].text, expectedMessage(*block, "5"));
    EXPECT_EQ(pubs[1].text, expectedMessage(*copy, "6"));
    EXPECT_EQ(pubs[2].text, expectedMessage(*prototype, "7"));
    EXPECT_EQ(copy->copyLatestValueText(), "6.000000");
    EXPECT_EQ(block->copyLatestValueText(), "5.000000");
}

}  // namespace
