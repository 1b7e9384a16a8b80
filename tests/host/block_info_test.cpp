/*
 * Checks the JSON properties that the block info classes write about a block, using expected
 * strings built from the live block's handle and instance id. A test wraps a block in an info
 * object, then asks for the whole configuration as text or has the info fill a Poco object. A
 * plain info yields five properties, and a dashboard info adds binding and colour ones when its
 * block is a dashboard block. The info refers to its block by pointer, so the block has to outlive
 * it.
 */
#include "probe_block.hpp"

#include "host/block_info.hpp"
#include "host/json_helper.hpp"

#include <Poco/Exception.h>
#include <Poco/JSON/Parser.h>
#include <gtest/gtest.h>

using probe::ProbeBlock;
using probe::ProbeSetup;
using probe::u;

namespace {

// The info writes into an object the caller supplies, so one is created here. The Poco pointer
// owns it and frees it with the last reference.
Poco::JSON::Object::Ptr propsOf(const WebBlockInfo& info) {
    Poco::JSON::Object::Ptr props = new Poco::JSON::Object;
    info.getSerializedProps(props);
    return props;
}

// Handles are doubles. "%.0f" prints them without fraction or exponent, so a handle of 12 gives
// "12", the form expected both as a JSON number and after "wb-".
std::string handleText(const VXBlock& b) {
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", b.getHandle());
    return text;
}

}  // namespace

TEST(WebBlockInfoProps, HostPropertiesOfAPlainWebBlock) {
    WebBlock block("PlainWeb", nullptr);
    WebBlockInfo info(&block);
    // A default Poco object keeps its keys sorted by name, so the exact text can be compared
    // whatever order the properties were added in.
    const std::string expected = "{\"blockId\":\"wb-" + handleText(block) + "\",\"handle\":" + handleText(block) +
                                 ",\"instanceId\":\"" + block.getWebBlockInstanceId() +
                                 "\",\"typeName\":\"PlainWeb\",\"webBlockType\":\"webBlock\"}";
    EXPECT_EQ(info.getExtendedWebBlockConfigParams(), expected);
    EXPECT_EQ(info.getExtendedWebBlockConfigParamsUString(), u(expected));
    const Poco::JSON::Object::Ptr props = propsOf(info);
    EXPECT_EQ(props->size(), 5u);
    EXPECT_EQ(props->getValue<double>("handle"), block.getHandle());
}

TEST(WebBlockInfoProps, DashboardPropertiesAddBindingAndColours) {
    ProbeSetup setup;
    std::unique_ptr<ProbeBlock> block = setup.clone();
    block->setBinding({vx_hmi::BindingKind::Parameter, "Gain"});
    block->setGrParamValue(setup.id("BindingVariant"), u("ParameterOrVariable"));
    // The colour goes in as text but must come out as a JSON array of numbers, not as a quoted
    // string.
    ASSERT_EQ(block->setParamByName("ForegroundColor", u("[0,0.5,1]")), nullptr);
    // The block itself picks the info type, and the caller owns the result. The cast below
    // confirms that a dashboard block yields a dashboard info.
    std::unique_ptr<WebBlockInfo> info(block->createBlockInfo());
    ASSERT_NE(dynamic_cast<vx_hmi::DashboardBlockInfo*>(info.get()), nullptr);

    const std::string text = info->getExtendedWebBlockConfigParams();
    const std::string expected =
        "{\"BackgroundColor\":[1,1,1],\"BindingVariant\":\"ParameterOrVariable\",\"ForegroundColor\":[0,0.5,1],"
        "\"binding\":{\"kind\":\"parameter\",\"target\":\"Gain\"},\"bindingMode\":0,\"blockId\":\"wb-" +
        handleText(*block) + "\",\"handle\":" + handleText(*block) + ",\"instanceId\":\"" +
        block->getWebBlockInstanceId() + "\",\"typeName\":\"ProbeBlock\",\"webBlockType\":\"webBlock\"}";
    EXPECT_EQ(text, expected);
    // Parsing the text back shows that it is valid JSON and that nested objects, arrays and
    // numbers keep their types.
    Poco::JSON::Parser parser;
    const auto parsed = parser.parse(text).extract<Poco::JSON::Object::Ptr>();
    EXPECT_EQ(parsed->getObject("binding")->getValue<std::string>("kind"), "parameter");
    EXPECT_EQ(parsed->getArray("ForegroundColor")->getElement<double>(1), 0.5);
    EXPECT_EQ(parsed->getValue<int>("bindingMode"), 0);
}

TEST(WebBlockInfoProps, BindingKindNamesAndMissingBackground) {
    const std::pair<vx_hmi::BindingKind, const char*> kinds[] = {{vx_hmi::BindingKind::None, "none"},
                                                                  {vx_hmi::BindingKind::Signal, "signal"},
                                                                  {vx_hmi::BindingKind::Parameter, "parameter"},
                                                                  {vx_hmi::BindingKind::Variable, "variable"}};
    for (const auto& k : kinds) {
        ProbeBlock block("NoTable", nullptr);  // no table: no colour presets
        block.setBinding({k.first, "t"});
        vx_hmi::DashboardBlockInfo info(&block);
        const Poco::JSON::Object::Ptr props = propsOf(info);
        EXPECT_EQ(props->getObject("binding")->getValue<std::string>("kind"), k.second);
        EXPECT_FALSE(props->has("BackgroundColor"));
        // Without a table the variant is still written, as an empty string, whereas the background
        // colour is left out altogether.
        EXPECT_EQ(props->getValue<std::string>("BindingVariant"), "");
    }
    // A dashboard info of a block that is not a dashboard block: web-block props only.
    WebBlock web("W", nullptr);
    vx_hmi::DashboardBlockInfo webInfo(&web);
    EXPECT_EQ(propsOf(webInfo)->size(), 5u);
}

TEST(WebBlockInfoProps, EmptyPointerAndCloning) {
    ProbeSetup setup;
    vx_hmi::DashboardBlockInfo info(setup.prototype.get());
    // A default Poco pointer is null. Both info classes must answer it with an exception, and so
    // must an info without a block, even when the target object is valid.
    Poco::JSON::Object::Ptr empty;
    EXPECT_THROW(info.getSerializedProps(empty), Poco::NullPointerException);
    WebBlockInfo plain(setup.prototype.get());
    EXPECT_THROW(plain.getSerializedProps(empty), Poco::NullPointerException);
    WebBlockInfo noBlock(nullptr);
    Poco::JSON::Object::Ptr props = new Poco::JSON::Object;
    EXPECT_THROW(noBlock.getSerializedProps(props), Poco::NullPointerException);

    // The clone keeps the dynamic type and points to the same block, which is not duplicated. The
    // caller owns the clone.
    std::unique_ptr<WebBlockInfo> copy(info.clone());
    ASSERT_NE(dynamic_cast<vx_hmi::DashboardBlockInfo*>(copy.get()), nullptr);
    EXPECT_EQ(copy->getBlock(), setup.prototype.get());
    EXPECT_EQ(copy->getExtendedWebBlockConfigParams(), info.getExtendedWebBlockConfigParams());
    std::unique_ptr<WebBlockInfo> plainCopy(plain.clone());
    EXPECT_EQ(dynamic_cast<vx_hmi::DashboardBlockInfo*>(plainCopy.get()), nullptr);
    EXPECT_EQ(plainCopy->getBlock(), setup.prototype.get());
}
