// Loads the plug-in with dlopen, as a host does, and checks what
// RegisterBlocks hands back.
#include "host/block.hpp"
#include "host/block_context.hpp"
#include "host/dashboard_block.hpp"
#include "host/test_support.hpp"
#include "host/ustring.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>
#include <string>

namespace {

using RegisterFn = VxBlockRegistration* (*)(VxBlockContext*);

// Loads the library once for the suite and keeps the handle, the entry point and the context in
// static members that all its tests share. SetUp repeats the check on the entry point, so that a
// test stops there and does not call through a null pointer.
class RegisterBlocksDlopen : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // RTLD_NOW resolves the library's functions at load time, so an unresolved one fails here
        // and not in the middle of a test. RTLD_LOCAL keeps its symbols out of the global scope,
        // which is why entry points are fetched with dlsym.
        module = dlopen(VX_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        registerBlocks = reinterpret_cast<RegisterFn>(dlsym(module, "RegisterBlocks"));
    }
    // The module stays loaded: other suites of this process use it too, and
    // its prototypes and tables are deleted when the process ends.
    void SetUp() override { ASSERT_NE(registerBlocks, nullptr) << "RegisterBlocks is not exported"; }

    // Converts the stored text to UTF-8 so that it can be compared with plain string literals.
    static std::string param(const VXBlock* block, const char* name) {
        return fl::i18n::to_utf8(block->getGrParamUValue(block->prmId(name)));
    }

    static inline void* module = nullptr;
    static inline RegisterFn registerBlocks = nullptr;
    static inline VxBlockContext context;  // the prototypes keep it
};

// The three records share one type name and differ in their registered name and BindingVariant.
// Their order matters, since the expectations are matched by index.
TEST_F(RegisterBlocksDlopen, ThreeRecordsWithKindCodeAndPresets) {
    const VxBlockRegistration* table = registerBlocks(&context);
    ASSERT_NE(table, nullptr);
    struct Expected {
        const char* name;
        const char* variant;
    };
    const Expected expected[] = {{"CustomWebBlock", "SingleSignal"},
                                 {"CustomTuningWebBlock", "ParameterOrVariable"},
                                 {"CustomStandaloneWebBlock", "Standalone"}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(table[i].kind, 165);
        // Fatal, because building a std::string from a null name on the next line would be
        // undefined.
        ASSERT_NE(table[i].name, nullptr);
        EXPECT_EQ(std::string(table[i].name), expected[i].name);
        ASSERT_NE(table[i].prototype, nullptr);
        EXPECT_EQ(table[i].prototype->getTypeName(), "CustomWebBlock");
        EXPECT_EQ(param(table[i].prototype, "BindingVariant"), expected[i].variant);
        EXPECT_EQ(param(table[i].prototype, "CustomBackgroundColor"), R"({"color":[0,0,0],"show":false})");
    }
    // The fourth record is the terminator; code that walks the table until it meets a null name
    // relies on it.
    EXPECT_EQ(table[3].kind, 0);
    EXPECT_EQ(table[3].name, nullptr);
    EXPECT_EQ(table[3].prototype, nullptr);
    // Comparing the pointers shows that a repeated call does not build a second table.
    EXPECT_EQ(registerBlocks(&context), table) << "the same table on every call";
    EXPECT_NE(dlsym(module, "registerZCOS"), nullptr);
}

TEST_F(RegisterBlocksDlopen, HostClonesAPrototypeAndDrivesItThroughVirtuals) {
    const VxBlockRegistration* table = registerBlocks(&context);
    host::testing::Recorder recorder;
    std::unique_ptr<VXBlock> block(table[0].prototype->cloneBlock());
    ASSERT_NE(block, nullptr);
    // The object was created inside the library, so this cast also checks that both sides agree on
    // the type information of the class.
    auto* dashboard = dynamic_cast<vx_hmi::DashboardBlock*>(block.get());
    ASSERT_NE(dashboard, nullptr);
    EXPECT_EQ(dashboard->getWebBlockType(), "customWebBlock");
    EXPECT_EQ(dashboard->getBindingMode(), 0);
    EXPECT_STREQ(block->getDialogCreatorName(), "createCustomGaugeWebBlockDDGDialog");
    dashboard->publishValue(1.5);
    const auto publications = recorder.publications();
    // Fatal, so that the checks below never index an empty list.
    ASSERT_EQ(publications.size(), 1u);
    EXPECT_EQ(publications[0].channel, "/vx_hmi");
    EXPECT_NE(publications[0].text.find("\"value\":1.5"), std::string::npos) << publications[0].text;
    // A null result means the value was accepted; the change must then reach the front end as
    // exactly one message.
    EXPECT_EQ(block->setParamByName("ScaleMin", u"5"), nullptr);
    EXPECT_EQ(recorder.frontEndNamed("ScaleMin").size(), 1u);
}

}  // namespace
