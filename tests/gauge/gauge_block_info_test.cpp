// The gauge's block information: 33 keyed texts, 24 default entries, and a
// snapshot of the block at the time it was made.
#include "GaugeTestSupport.hpp"

#include "gauge/CustomGaugeWebBlockInfo.hpp"
#include "support/json_validity.hpp"

#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/JSON/Stringifier.h>

#include <set>
#include <sstream>

using namespace gauge_test;

namespace {

// Each test takes the path from block to information object to JSON properties and compares the
// outcome with expectedParams().
class GaugeBlockInfoTest : public GaugeFixture {
protected:
    // getSerializedProps adds to an object supplied by the caller, so an empty one is created
    // first.
    static Poco::JSON::Object::Ptr serialise(const WebBlockInfo& info) {
        Poco::JSON::Object::Ptr props = new Poco::JSON::Object;
        info.getSerializedProps(props);
        return props;
    }
    // The information object is deleted on return, while the properties live on through the
    // returned pointer. The cast to a reference throws std::bad_cast if the block is not a
    // WebBlock.
    Poco::JSON::Object::Ptr serialise(const VXBlock& b) {
        std::unique_ptr<WebBlockInfo> info(dynamic_cast<const WebBlock&>(b).createBlockInfo());
        return serialise(*info);
    }
    /// A JSON string member (fails when absent or not a string).
    static std::string stringMember(const Poco::JSON::Object::Ptr& o, const std::string& key) {
        // An absent key yields an empty Var, which is not a string either, so both cases fail
        // here. The failure is not fatal: an empty text is returned and the test goes on.
        const Poco::Dynamic::Var v = o->get(key);
        EXPECT_TRUE(v.isString()) << key;
        return v.isString() ? v.extract<std::string>() : std::string();
    }
};

TEST_F(GaugeBlockInfoTest, PrototypeSerialisesEveryKeyAndTheDefaultEntries) {
    const Poco::JSON::Object::Ptr props = serialise(*prototype);
    std::set<std::string> keys;
    for (const ExpectedParam& p : expectedParams()) {
        SCOPED_TRACE(p.key);
        EXPECT_EQ(stringMember(props, p.key), p.defaultText);
        keys.insert(p.key);
        const std::string entry = std::string(p.key) + "Default";
        // Checks both directions: a row without a default entry, such as gaugeMax, must not
        // produce one.
        EXPECT_EQ(props->has(entry), p.defaultEntry);
        if (p.defaultEntry) {
            EXPECT_EQ(stringMember(props, entry), p.defaultText);
            keys.insert(entry);
        }
    }
    // A set drops duplicates, so 57 distinct names also prove that no two rows share a key and
    // that no key equals another row's default entry.
    EXPECT_EQ(keys.size(), 33u + 24u);
    EXPECT_FALSE(props->has("gaugeMaxDefault"));
    EXPECT_FALSE(props->has("Configuration"));
    EXPECT_FALSE(props->has("ScaleMin"));
    EXPECT_EQ(stringMember(props, "gaugeMax"), "100");
    EXPECT_EQ(stringMember(props, "gaugeTickInterval"), "auto");
    EXPECT_EQ(stringMember(props, "gaugeTickIntervalDefault"), "auto");
    EXPECT_EQ(stringMember(props, "needleImageBase64"), "");
    EXPECT_EQ(stringMember(props, "needleImageBase64Default"), "");
    EXPECT_EQ(stringMember(props, "gaugeTickVisible"), "true");  // a string, not a boolean

    // The host's own properties come first and stay.
    EXPECT_EQ(stringMember(props, "typeName"), "CustomGaugeWebBlock");
    EXPECT_EQ(stringMember(props, "webBlockType"), "customGaugeWebBlock");
}

TEST_F(GaugeBlockInfoTest, SerialisedPropertiesParseAsJson) {
    // Covers what JSON has to escape, namely quotes, a line break and a backslash, plus the three
    // UTF-8 bytes of the euro sign.
    store("GaugeArcColor", "say \"hi\"\n\\ \xE2\x82\xAC");
    const Poco::JSON::Object::Ptr props = serialise(*block);
    std::ostringstream out;
    Poco::JSON::Stringifier::stringify(props, out, 0, -1);
    EXPECT_TRUE(testsupport::parsesEverywhere(out.str())) << out.str();
    const auto parsed = Poco::JSON::Parser().parse(out.str()).extract<Poco::JSON::Object::Ptr>();
    EXPECT_EQ(parsed->getValue<std::string>("gaugeArcColor"), "say \"hi\"\n\\ \xE2\x82\xAC");
    // Equal sizes show that no property was lost or merged on the way through the text.
    EXPECT_EQ(parsed->size(), props->size());
}

// Information made before a change must keep the old value, 0.45, while information made
// afterwards shows 0.5. The default entry stays at 0.45 in both.
TEST_F(GaugeBlockInfoTest, InformationIsASnapshot) {
    std::unique_ptr<WebBlockInfo> before(block->createBlockInfo());
    ASSERT_EQ(block->setParamByName("NeedleXPos", u"0.5"), nullptr);
    std::unique_ptr<WebBlockInfo> after(block->createBlockInfo());

    const auto old = serialise(*before);
    EXPECT_EQ(stringMember(old, "needleXLoc"), "0.45");
    EXPECT_EQ(stringMember(old, "needleXLocDefault"), "0.45");
    const auto now = serialise(*after);
    EXPECT_EQ(stringMember(now, "needleXLoc"), "0.5");
    EXPECT_EQ(stringMember(now, "needleXLocDefault"), "0.45");

    // The clone comes back through the base type, so the cast checks that the derived class
    // survived. The block then moves on to 0.75, and the clone must still say 0.5.
    std::unique_ptr<WebBlockInfo> copy(after->clone());
    ASSERT_NE(dynamic_cast<CustomGaugeWebBlockInfo*>(copy.get()), nullptr);
    ASSERT_EQ(block->setParamByName("NeedleXPos", u"0.75"), nullptr);
    EXPECT_EQ(stringMember(serialise(*copy), "needleXLoc"), "0.5");
    EXPECT_EQ(stringMember(serialise(*block), "needleXLoc"), "0.75");
}

TEST_F(GaugeBlockInfoTest, UnsetParametersGiveTheirDefaultsButAnEmptyTextStaysEmpty) {
    // Constructed directly and not through createPrototype, so the parameter list has to be
    // attached by hand before prmId can look up names.
    vorlic_webblocks_customwebblocks::CustomGaugeWebBlock bare("CustomGaugeWebBlock", &context);
    bare.getDialogInfo()->setParameterList(&CustomGaugeWebBlockPrmDescs::getInstance());
    bare.setGrParamValue(bare.prmId("GaugeArcColor"), ustring());
    bare.setGrParamValue(bare.prmId("GaugeMin"), ustring(u"-20"));
    const auto props = serialise(bare);
    for (const ExpectedParam& p : expectedParams()) {
        const std::string name = p.name;
        // Only two parameters were stored, so the other 31 must fall back to the default text of
        // their row.
        const std::string expected = name == "GaugeArcColor" ? "" : name == "GaugeMin" ? "-20" : p.defaultText;
        EXPECT_EQ(stringMember(props, p.key), expected) << p.key;
    }
    EXPECT_EQ(stringMember(props, "gaugeArcColorDefault"), "#9ec0f7");
}

TEST_F(GaugeBlockInfoTest, EmptyOutputPointerRaises) {
    std::unique_ptr<WebBlockInfo> info(block->createBlockInfo());
    // A default-constructed Poco pointer holds null, and dereferencing it throws
    // NullPointerException; the test expects that exception to reach the caller.
    Poco::JSON::Object::Ptr none;
    EXPECT_THROW(info->getSerializedProps(none), Poco::NullPointerException);
}

}  // namespace
