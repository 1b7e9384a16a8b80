// The scripting package of the loaded plug-in: a host dlopens the library,
// finds RegisterBlocks and registerZCOS by their plain names and then calls
// the four methods by their full names through the object system.
//
// Plug-in state (prototypes, the registration flag) lives once per process
// and the library is never unloaded, so this test makes no assumption about
// what other tests of this executable did before it.
#include "registration/ZcosScriptCall.hpp"

#include "host/block.hpp"
#include "host/web_block.hpp"
#include "host/test_support.hpp"
#include "host/zcos.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using zcos_test::callScript;
using RegisterBlocksFn = VxBlockRegistration* (*)(VxBlockContext*);
using RegisterZcosFn = void (*)();
using CreateGaugeFn = VXBlock* (*)(VxBlockContext*);

template <typename Fn>
Fn findEntry(void* library, const char* name) {
    void* symbol = dlsym(library, name);
    Fn fn = nullptr;
    if (symbol != nullptr) std::memcpy(&fn, &symbol, sizeof fn);
    return fn;
}

/// The loaded plug-in; kept loaded for the whole process because the object
/// system holds method objects whose code lives in it.
void* plugin() {
    static void* library = dlopen(VX_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    return library;
}

/// Prototypes keep a pointer to the context they were made with.
VxBlockContext& sharedContext() {
    static VxBlockContext context;
    return context;
}

VXBlock* prototypeNamed(VxBlockRegistration* table, const std::string& name) {
    for (VxBlockRegistration* record = table; record->name != nullptr; ++record)
        if (name == record->name) return record->prototype;
    return nullptr;
}

ustring rawConfiguration(const VXBlock& block) { return block.getGrParamUValue(block.prmId("Configuration"), false); }

TEST(ZcosDlopenTest, ScriptsReachABlockOfTheLoadedPluginThroughTheFourMethods) {
    void* library = plugin();
    ASSERT_NE(library, nullptr) << dlerror();
    auto registerBlocks = findEntry<RegisterBlocksFn>(library, "RegisterBlocks");
    auto registerZcos = findEntry<RegisterZcosFn>(library, "registerZCOS");
    ASSERT_NE(registerBlocks, nullptr);
    ASSERT_NE(registerZcos, nullptr);

    VxBlockRegistration* table = registerBlocks(&sharedContext());
    registerZcos();
    registerZcos();
    ASSERT_NE(zcos::COSPackage::getPackage(zcos::internal::makeInterned("Kestrin")), nullptr);

    VXBlock* prototype = prototypeNamed(table, "CustomTuningWebBlock");
    ASSERT_NE(prototype, nullptr);
    std::unique_ptr<VXBlock> block(prototype->cloneBlock());
    ASSERT_NE(block, nullptr);
    const double handle = block->getHandle();
    host::testing::Recorder recorder;

    // notifyBlock: a silent configuration update is stored by the block.
    const ustring configuration = u"{\"settings\":{\"BindingType\":\"param\"},\"silentUpdate\":true,\"type\":\"Lamp\"}";
    EXPECT_TRUE(callScript("notifyBlock", {handle, ustring(u"Configuration"), configuration}).empty());
    const ustring stored = rawConfiguration(*block);
    EXPECT_NE(stored.find(u"\"Lamp\""), ustring::npos);
    EXPECT_EQ(stored.find(u"silentUpdate"), ustring::npos);

    // getConfiguration: the stored text.
    std::vector<KxArrayPtr> outputs = callScript("getConfiguration", {handle});
    ASSERT_EQ(outputs.size(), 1u);
    ASSERT_NE(outputs[0], nullptr);
    EXPECT_EQ(kxGetUString(outputs[0].get()), stored);

    // updateConfiguration and notifyWebFrontEnd: texts for the front end.
    recorder.clear();
    EXPECT_TRUE(callScript("updateConfiguration", {handle, ustring(u"{\"title\":\"x\"")}).empty());
    EXPECT_TRUE(callScript("notifyWebFrontEnd", {handle, ustring(u"ScaleMax"), ustring(u"250")}).empty());
    const auto messages = recorder.frontEnd();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].handle, handle);
    EXPECT_EQ(messages[0].name, "updateConfig");
    EXPECT_EQ(messages[0].text(), "{\"title\":\"x\"");
    EXPECT_EQ(messages[1].handle, handle);
    EXPECT_EQ(messages[1].name, "ScaleMax");
    EXPECT_EQ(messages[1].text(), "250");
    EXPECT_EQ(rawConfiguration(*block), stored);

    // A handle that names no block: one null output.
    const double goneHandle = handle;
    block.reset();
    outputs = callScript("getConfiguration", {goneHandle});
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0], nullptr);
}

/// The library's custom gauge block is a dashboard block of another class:
/// every method leaves it alone.
TEST(ZcosDlopenTest, TheCustomGaugeBlockIsNotAddressedByTheMethods) {
    void* library = plugin();
    ASSERT_NE(library, nullptr) << dlerror();
    auto registerZcos = findEntry<RegisterZcosFn>(library, "registerZCOS");
    auto createGauge = findEntry<CreateGaugeFn>(library, "CreateCustomGaugeWebBlockPrototype");
    ASSERT_NE(registerZcos, nullptr);
    ASSERT_NE(createGauge, nullptr);
    registerZcos();

    std::unique_ptr<VXBlock> prototype(createGauge(&sharedContext()));
    ASSERT_NE(prototype, nullptr);
    std::unique_ptr<VXBlock> gauge(prototype->cloneBlock());
    ASSERT_NE(gauge, nullptr);
    auto* webBlock = dynamic_cast<WebBlock*>(gauge.get());
    ASSERT_NE(webBlock, nullptr);
    host::testing::Recorder recorder;

    for (VXBlock* block : {prototype.get(), gauge.get()}) {
        const double handle = block->getHandle();
        const std::vector<KxArrayPtr> outputs = callScript("getConfiguration", {handle});
        ASSERT_EQ(outputs.size(), 1u);
        EXPECT_EQ(outputs[0], nullptr);
        EXPECT_TRUE(callScript("updateConfiguration", {handle, ustring(u"{}")}).empty());
        EXPECT_TRUE(callScript("notifyWebFrontEnd", {handle, ustring(u"gaugeMin"), ustring(u"1")}).empty());
        EXPECT_TRUE(callScript("notifyBlock", {handle, ustring(u"cachedValues"), ustring(u"{}")}).empty());
    }
    EXPECT_TRUE(recorder.frontEnd().empty());
    EXPECT_TRUE(webBlock->lastClientUpdate().first.empty());
}

}  // namespace
