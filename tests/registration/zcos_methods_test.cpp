// The four methods of "Kestrin.CustomWebBlocks", called by their full names
// through the object system as a script calls them, on custom web blocks,
// on handles that name no block and on a dashboard block of another class.
#include "registration/ZcosScriptCall.hpp"

#include "main/ConfigurationInterface.hpp"
#include "main/CustomWebBlock.hpp"
#include "main/DefaultConfiguration.hpp"
#include "registration/RegisterBlocks.hpp"
#include "registration/ZCOSRegistration.hpp"
#include "registration/ZCOSRegistrationTesting.hpp"

#include "host/dashboard_block.hpp"
#include "host/test_support.hpp"
#include "host/zcos.hpp"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include "gauge/CustomGaugeWebBlock.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace cwb = vorlic_webblocks_customwebblocks;
namespace regfcn = vorlic_webblocks_customwebblocks_regfcn;
using zcos_test::callScript;

// Calls the methods of the registered package by full name, as a script would, and checks the
// effects in three places: the block's parameters, the messages to the front end and the commands
// to the engine. Blocks are clones taken from the registration table, and the enumerator values
// are positions in that table, so they must follow its order. The fixture resets the package,
// registers it again and only then clears the recorder, so every test starts from a new
// registration and an empty record.
enum Variant { SingleSignal = 0, Tuning = 1, Standalone = 2 };

/// Prototypes keep a pointer to the context they were made with.
VxBlockContext& sharedContext() {
    // A function-local static is made at the first call and lives until the program ends, so the
    // pointer held by the prototypes stays valid across all tests.
    static VxBlockContext context;
    return context;
}

using BlockPtr = std::unique_ptr<VXBlock>;

BlockPtr cloneVariant(Variant variant) {
    // The enumerator is used directly as the index, so Tuning takes entry 1. The prototype stays
    // in the table, and the caller owns only the clone.
    VxBlockRegistration* table = regfcn::RegisterBlocks(&sharedContext());
    return BlockPtr(table[variant].prototype->cloneBlock());
}

/// A dashboard block that is not a custom web block.
class OtherDashboardBlock : public vx_hmi::DashboardBlock {
public:
    // It derives from DashboardBlock directly, so a method that only asked whether the handle
    // names a dashboard block would wrongly accept it.
    explicit OtherDashboardBlock(VxBlockContext* context) : DashboardBlock("OtherDashboardBlock", context) {}
};

// Reads the parameter from the block itself, so stored text can be checked without going through
// getConfiguration, which is itself under test.
ustring rawText(const VXBlock& block, const char* parameter) {
    return block.getGrParamUValue(block.prmId(parameter), false);
}

void setRawText(VXBlock& block, const char* parameter, const ustring& text) {
    block.setGrParamValue(block.prmId(parameter), text);
}

std::string handleText(double handle) {
    char buffer[64];
    // Seventeen significant digits identify a double exactly, so this text can be compared with
    // the handle argument of a recorded set_param call.
    std::snprintf(buffer, sizeof buffer, "%.17g", handle);
    return buffer;
}

// Keeps only set_param, so tests that expect no such command, or exactly one, are not disturbed by
// other engine calls.
std::vector<host::testing::EngineCall> setParamCalls(const host::testing::Recorder& recorder) {
    std::vector<host::testing::EngineCall> calls;
    for (const auto& call : recorder.engineCalls())
        if (call.function == "set_param") calls.push_back(call);
    return calls;
}

Poco::JSON::Object::Ptr parseObject(const ustring& text) {
    Poco::JSON::Parser parser;
    // extract throws when the top level is not a JSON object, so such a text fails the test here.
    return parser.parse(fl::i18n::to_utf8(text)).extract<Poco::JSON::Object::Ptr>();
}

class ZcosMethodsTest : public ::testing::Test {
protected:
    void SetUp() override {
        zcos::COSPackage::resetAll();
        // The flag is reset together with the package and before registerZCOS, so that both start
        // from the same unregistered state.
        regfcn::testing::resetZCOSRegistrationFlagForTesting();
        regfcn::registerZCOS();
        // Cleared last, so that nothing recorded during registration counts towards a test.
        recorder.clear();
    }
    // Leaves no registration behind for tests that run later in the same process.
    void TearDown() override {
        zcos::COSPackage::resetAll();
        regfcn::testing::resetZCOSRegistrationFlagForTesting();
    }

    host::testing::Recorder recorder;
};

// ---- getConfiguration ----------------------------------------------------

class ZcosGetConfigurationTest : public ZcosMethodsTest, public ::testing::WithParamInterface<Variant> {};

TEST_P(ZcosGetConfigurationTest, ReturnsTheStoredTextAsACharacterArray) {
    BlockPtr block = cloneVariant(GetParam());
    // The umlaut and the check mark lie outside ASCII, so a lossy conversion on the way to the
    // script would show up in the comparison.
    const ustring text = u"{\"type\":\"Lamp\",\"title\":\"W\u00e4rme \u2713\",\"settings\":{}}";
    setRawText(*block, "Configuration", text);

    const std::vector<KxArrayPtr> outputs = callScript("getConfiguration", {block->getHandle()});

    ASSERT_EQ(outputs.size(), 1u);
    ASSERT_NE(outputs[0], nullptr);
    EXPECT_TRUE(kxIsChar(outputs[0].get()));
    EXPECT_EQ(kxGetUString(outputs[0].get()), text);
    EXPECT_TRUE(recorder.frontEnd().empty());
}

// The result becomes part of the test's name, where GoogleTest accepts only letters, digits and
// underscores.
std::string variantName(const ::testing::TestParamInfo<Variant>& info) {
    switch (info.param) {
        case SingleSignal: return "SingleSignal";
        case Tuning: return "Tuning";
        case Standalone: return "Standalone";
    }
    return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(Variants, ZcosGetConfigurationTest, ::testing::Values(SingleSignal, Tuning, Standalone),
                         variantName);

TEST_F(ZcosMethodsTest, GetConfigurationEndsAtTheFirstNul) {
    BlockPtr block = cloneVariant(SingleSignal);
    // The length is given because a constructor from the pointer alone would stop at the NUL: 7
    // characters, the NUL and 7 more make 15. The script gets only the first 7.
    setRawText(*block, "Configuration", ustring(u"{\"a\":1}\0{\"b\":2}", 15));

    const std::vector<KxArrayPtr> outputs = callScript("getConfiguration", {block->getHandle()});

    ASSERT_EQ(outputs.size(), 1u);
    ASSERT_NE(outputs[0], nullptr);
    EXPECT_EQ(kxGetUString(outputs[0].get()), u"{\"a\":1}");
}

TEST_F(ZcosMethodsTest, GetConfigurationOfAnEmptyConfigurationIsTheEmptyTextNotTheDefaultDocument) {
    BlockPtr block = cloneVariant(Tuning);
    setRawText(*block, "Configuration", u"");

    const std::vector<KxArrayPtr> outputs = callScript("getConfiguration", {block->getHandle()});

    ASSERT_EQ(outputs.size(), 1u);
    ASSERT_NE(outputs[0], nullptr);
    EXPECT_TRUE(kxIsChar(outputs[0].get()));
    // An empty configuration is a character array with no elements. This keeps it apart from the
    // null output for a handle that names no custom web block.
    EXPECT_EQ(kxGetNumberOfElements(outputs[0].get()), 0u);
    // Reading must not write a default document back into the parameter.
    EXPECT_EQ(rawText(*block, "Configuration"), u"");
}

// ---- blocks that are not there, or not custom web blocks -----------------

/// Every method on every handle that names no custom web block: one null
/// output from getConfiguration, no effect from the others.
TEST_F(ZcosMethodsTest, HandlesOfNoCustomWebBlockEndEveryCallSilently) {
    OtherDashboardBlock other(&sharedContext());
    std::unique_ptr<VXBlock> gaugePrototype(cwb::CustomGaugeWebBlock::createPrototype(&sharedContext()));
    std::unique_ptr<VXBlock> gauge(gaugePrototype->cloneBlock());
    double deletedHandle = 0;
    {
        BlockPtr gone = cloneVariant(SingleSignal);
        // The handle outlives its block, which is destroyed at the end of this scope, so the
        // number is well formed but no longer names a live block.
        deletedHandle = gone->getHandle();
    }
    // A live custom web block that no call addresses. Its configuration is compared at the end to
    // show that a bad handle does not fall through to another block.
    BlockPtr custom = cloneVariant(Tuning);
    const ustring configurationBefore = rawText(*custom, "Configuration");

    struct Target {
        const char* what;
        double handle;
    };
    // The first three handles name live blocks that must still be refused, among them a prototype
    // of the right class. The others name no block at all.
    const std::vector<Target> targets = {
        {"other dashboard block", other.getHandle()},
        {"custom gauge block", gauge->getHandle()},
        {"prototype of the library", regfcn::RegisterBlocks(&sharedContext())[1].prototype->getHandle()},
        {"deleted block", deletedHandle},
        {"negative", -1.0},
        {"not a number", std::numeric_limits<double>::quiet_NaN()},
        {"far away", 1e15},
    };
    // With silentUpdate set, a configuration is stored without an engine command, so an empty
    // recorder alone would not prove that nothing happened. The stored texts are therefore checked
    // after the loop.
    const ustring configuration = u"{\"type\":\"Lamp\",\"settings\":{},\"silentUpdate\":true}";
    for (const Target& target : targets) {
        SCOPED_TRACE(target.what);
        recorder.clear();

        const std::vector<KxArrayPtr> outputs = callScript("getConfiguration", {target.handle});
        // There is still one output, and it is a null pointer. The size is asserted first because
        // the next line indexes the vector.
        ASSERT_EQ(outputs.size(), 1u);
        EXPECT_EQ(outputs[0], nullptr);

        EXPECT_TRUE(callScript("updateConfiguration", {target.handle, configuration}).empty());
        EXPECT_TRUE(callScript("notifyWebFrontEnd", {target.handle, ustring(u"Value"), ustring(u"3")}).empty());
        EXPECT_TRUE(callScript("notifyBlock", {target.handle, ustring(u"Configuration"), configuration}).empty());
        EXPECT_TRUE(callScript("notifyBlock", {target.handle, ustring(u"SelectedStateIndex"), ustring(u"1")}).empty());

        EXPECT_TRUE(recorder.frontEnd().empty());
        EXPECT_TRUE(recorder.engineCalls().empty());
    }
    // The other block's own named-value handling never ran, and the prototype
    // that later clones copy kept its (empty) configuration.
    EXPECT_EQ(rawText(*regfcn::RegisterBlocks(&sharedContext())[1].prototype, "Configuration"), u"");
    EXPECT_TRUE(other.lastClientUpdate().first.empty());
    EXPECT_EQ(rawText(*custom, "Configuration"), configurationBefore);
}

// ---- updateConfiguration and notifyWebFrontEnd ---------------------------

TEST_F(ZcosMethodsTest, UpdateConfigurationForwardsAnyTextUnderUpdateConfigAndLeavesConfigurationAlone) {
    BlockPtr block = cloneVariant(SingleSignal);
    const ustring stored = u"{\"type\":\"CircularGauge\",\"settings\":{\"BindingType\":\"signal\"}}";
    setRawText(*block, "Configuration", stored);

    // Broken JSON and the empty text are included because the method passes its text on without
    // parsing it: each one must arrive exactly as given.
    const std::vector<ustring> texts = {
        u"{\"settings\":{\"scaleMin\":-5},\"silentUpdate\":true}",
        u"{not json",
        u"",
        u"\"caf\u00e9\"",
    };
    for (const ustring& text : texts) {
        SCOPED_TRACE(fl::i18n::to_utf8(text));
        recorder.clear();

        EXPECT_TRUE(callScript("updateConfiguration", {block->getHandle(), text}).empty());

        const auto messages = recorder.frontEnd();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].handle, block->getHandle());
        EXPECT_EQ(messages[0].name, "updateConfig");
        // The value holds either a boolean or a text, and std::get throws on the wrong one, so the
        // kind is asserted first.
        ASSERT_FALSE(messages[0].isBoolean());
        EXPECT_EQ(std::get<ustring>(messages[0].value), text);
        // The update goes to the front end only, so the parameter keeps the stored text even when
        // the message carries other settings.
        EXPECT_EQ(rawText(*block, "Configuration"), stored);
        EXPECT_TRUE(recorder.engineCalls().empty());
    }
}

TEST_F(ZcosMethodsTest, NotifyWebFrontEndSendsTheTextUnderTheGivenName) {
    BlockPtr block = cloneVariant(Standalone);
    struct Case {
        ustring name, text;
        // The recorder holds message names in UTF-8 and texts in UTF-16, so the expected name is
        // spelled out separately.
        std::string utf8Name;
    };
    // The UTF-8 literal with the umlaut is split before its last "e" because a hex escape takes
    // every hex digit that follows and would swallow that letter.
    const std::vector<Case> cases = {
        {u"ScaleMin", u"-12.5", "ScaleMin"},
        {u"Gr\u00f6\u00dfe", u"{\"x\":[1,2]}", "Gr\xc3\xb6\xc3\x9f" "e"},
        {u"Value", u"", "Value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8Name);
        recorder.clear();

        EXPECT_TRUE(callScript("notifyWebFrontEnd", {block->getHandle(), c.name, c.text}).empty());

        const auto messages = recorder.frontEnd();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].handle, block->getHandle());
        EXPECT_EQ(messages[0].name, c.utf8Name);
        ASSERT_FALSE(messages[0].isBoolean());
        EXPECT_EQ(std::get<ustring>(messages[0].value), c.text);
    }
    // Only the front end hears about it; the block does not.
    EXPECT_TRUE(static_cast<WebBlock&>(*block).lastClientUpdate().first.empty());
}

// ---- notifyBlock ---------------------------------------------------------

TEST_F(ZcosMethodsTest, NotifyBlockCachedValuesBecomeTheBlocksCachedValues) {
    BlockPtr block = cloneVariant(SingleSignal);
    // The cast gives access to the configuration interface and also proves that the table's clone
    // is a custom web block.
    auto* custom = dynamic_cast<cwb::CustomWebBlock*>(block.get());
    ASSERT_NE(custom, nullptr);
    // The two names end in different places: ScaleMin is read back from the configuration
    // interface's cache, fixedAspectRatio from the block parameter of that name.
    const ustring text = u"{\"ScaleMin\":\"-5\",\"fixedAspectRatio\":\"on\"}";

    EXPECT_TRUE(callScript("notifyBlock", {block->getHandle(), ustring(u"cachedValues"), text}).empty());

    ASSERT_NE(custom->getConfigurationInterface(), nullptr);
    EXPECT_EQ(custom->getConfigurationInterface()->getCachedValue("ScaleMin"), u"-5");
    EXPECT_EQ(rawText(*block, "fixedAspectRatio"), u"on");
    EXPECT_EQ(custom->lastClientUpdate().first, "cachedValues");
    EXPECT_EQ(custom->lastClientUpdate().second, text);
    EXPECT_TRUE(setParamCalls(recorder).empty());
}

TEST_F(ZcosMethodsTest, NotifyBlockSilentConfigurationIsStoredWithoutAnEngineCommand) {
    BlockPtr block = cloneVariant(Tuning);
    // msgId and silentUpdate belong to the message, not to the configuration, so both are expected
    // to be gone from the stored document while type stays.
    const ustring text = u"{\"msgId\":7,\"settings\":{\"BindingType\":\"param\"},\"silentUpdate\":true,\"type\":\"Lamp\"}";

    EXPECT_TRUE(callScript("notifyBlock", {block->getHandle(), ustring(u"Configuration"), text}).empty());

    EXPECT_TRUE(setParamCalls(recorder).empty());
    // Compared member by member, because the stored document differs from the text sent and its
    // exact spelling is not what matters here.
    const Poco::JSON::Object::Ptr stored = parseObject(rawText(*block, "Configuration"));
    ASSERT_FALSE(stored.isNull());
    EXPECT_EQ(stored->getValue<std::string>("type"), "Lamp");
    EXPECT_FALSE(stored->has("silentUpdate"));
    EXPECT_FALSE(stored->has("msgId"));
    const auto echoes = recorder.frontEndNamed("Configuration");
    ASSERT_EQ(echoes.size(), 1u);
    // The echo carries the original text, with msgId and silentUpdate still in it, unlike the
    // stored document.
    EXPECT_EQ(std::get<ustring>(echoes[0].value), text);
}

TEST_F(ZcosMethodsTest, NotifyBlockConfigurationWithoutSilentUpdateGoesThroughSetParam) {
    BlockPtr block = cloneVariant(SingleSignal);
    const std::string text = "{\"type\":\"Lamp\",\"settings\":{},\"silentUpdate\":false}";

    EXPECT_TRUE(
        callScript("notifyBlock", {block->getHandle(), ustring(u"Configuration"), fl::i18n::to_utf16(text)}).empty());

    const auto calls = setParamCalls(recorder);
    ASSERT_EQ(calls.size(), 1u);
    // The command names the block by its handle, then the parameter, then the text exactly as
    // sent, with silentUpdate still in it.
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{handleText(block->getHandle()), "Configuration", text}));
}

TEST_F(ZcosMethodsTest, NotifyBlockSelectedStateIndexIsStoredOnATuningBlockAndEchoed) {
    BlockPtr tuning = cloneVariant(Tuning);
    BlockPtr signal = cloneVariant(SingleSignal);

    EXPECT_TRUE(callScript("notifyBlock", {tuning->getHandle(), ustring(u"SelectedStateIndex"), ustring(u"2")}).empty());
    EXPECT_TRUE(callScript("notifyBlock", {signal->getHandle(), ustring(u"SelectedStateIndex"), ustring(u"4")}).empty());

    EXPECT_EQ(rawText(*tuning, "SelectedStateIndex"), u"2");
    // A single-signal block has no such parameter, which prmId reports as -1. Its index 4 is
    // therefore echoed below but stored nowhere.
    EXPECT_EQ(signal->prmId("SelectedStateIndex"), -1);
    const auto echoes = recorder.frontEndNamed("SelectedStateIndex");
    ASSERT_EQ(echoes.size(), 2u);
    // Echoes are recorded in call order, so the tuning block's comes first, and each carries the
    // handle of the block that was notified.
    EXPECT_EQ(echoes[0].handle, tuning->getHandle());
    EXPECT_EQ(std::get<ustring>(echoes[0].value), u"2");
    EXPECT_EQ(echoes[1].handle, signal->getHandle());
    EXPECT_EQ(std::get<ustring>(echoes[1].value), u"4");
}

}  // namespace
