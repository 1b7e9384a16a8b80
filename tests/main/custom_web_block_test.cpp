// The custom web block class: registration, prototypes, cloning, custom
// type, binding mode and the small overrides.
#include "block_fixture.hpp"

#include "main/ConfigurationInterface.hpp"
#include "main/CustomParameterTuningWebBlockParamDescs.hpp"
#include "main/CustomSignalVisualizationWebBlockParamDescs.hpp"
#include "main/CustomWebBlockInfo.hpp"
#include "main/EnumDataTypeState.hpp"

#include "host/message_catalog.hpp"

#include <Poco/Exception.h>

#include <cmath>
#include <memory>
#include <thread>

namespace {

using namespace blockfixture;
using namespace vorlic_webblocks_customwebblocks;

// ---- registration ------------------------------------------------------------------

TEST(Registration, RecordsInOrderWithKindCodeAndTerminator) {
    // The fixture hands over the shared table, and the loop walks its first three records by
    // index, so the order of names below is part of the expectation.
    const VxBlockRegistration* table = registrationTable();
    const char* const names[] = {"CustomWebBlock", "CustomTuningWebBlock", "CustomStandaloneWebBlock"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(table[i].kind, 165);
        EXPECT_STREQ(table[i].name, names[i]);
        // Fatal on purpose: the lines below call through this pointer, so a null prototype has to
        // end the test here.
        ASSERT_NE(table[i].prototype, nullptr);
        // The record stores a base pointer, so the cast checks the runtime class. It yields null
        // for a block of another class.
        EXPECT_NE(dynamic_cast<CustomWebBlock*>(table[i].prototype), nullptr);
        // All three variants carry the one type name.
        EXPECT_EQ(table[i].prototype->getTypeName(), "CustomWebBlock");
    }
    // The record after the last block has a zero kind and two null pointers, which lets a reader
    // walk the table without knowing its length.
    EXPECT_EQ(table[3].kind, 0);
    EXPECT_EQ(table[3].name, nullptr);
    EXPECT_EQ(table[3].prototype, nullptr);
}

TEST(Registration, LaterCallsReturnTheSameTableAndPrototypes) {
    VxBlockRegistration* first = registrationTable();
    // The pointers are copied out before the second call. That call returns the same array, so
    // comparing the table with itself afterwards could not reveal a replaced prototype.
    VXBlock* prototypes[] = {first[0].prototype, first[1].prototype, first[2].prototype};
    // This context lives only as long as the test, while the table outlives it. The check at the
    // end expects the prototypes to stay with the context of the first call.
    VxBlockContext otherContext;
    VxBlockRegistration* second = customWebBlockRegistrationTable(&otherContext);
    EXPECT_EQ(second, first);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(second[i].prototype, prototypes[i]);
    EXPECT_EQ(prototypes[0]->getContext(), &registrationContext()) << "the second context is not used";
}

TEST(Registration, ConcurrentCallsAgreeOnOneTable) {
    // One slot for each thread, so the threads share no variable of the test and need no lock.
    VxBlockRegistration* seen[8] = {};
    std::vector<std::thread> threads;
    // The lambda captures a reference to the array element, not to a loop variable that ends with
    // the iteration, so the write stays valid while the thread runs on.
    for (auto& slot : seen) threads.emplace_back([&slot] { slot = registrationTable(); });
    // Joining first makes the writes visible to this thread; the slots may be read only after
    // that.
    for (auto& t : threads) t.join();
    for (auto* s : seen) EXPECT_EQ(s, seen[0]);
}

struct PrototypeCase {
    // Selects the prototype under test; the remaining fields are the answers expected from it.
    Variant which;
    const char* variantName;
    int bindingMode;
    // True for the signal visualization descriptor table, false for the parameter tuning one.
    bool signalTable;
};

class PrototypePresets : public ::testing::TestWithParam<PrototypeCase> {};

// Checks what a prototype answers before any clone or configuration exists: its preset texts, its
// descriptor table, and how the enumerated settings behave when the interface behind them is
// absent.
TEST_P(PrototypePresets, VariantBackgroundTableAndMissingMembers) {
    const PrototypeCase& c = GetParam();
    CustomWebBlock* block = prototype(c.which);
    EXPECT_EQ(utf8(block->getParamText("BindingVariant")), c.variantName);
    // The raw text is compared, not parsed JSON, so member order and the lack of spaces count as
    // well.
    EXPECT_EQ(utf8(block->getParamText("CustomBackgroundColor")), R"({"color":[0,0,0],"show":false})");
    EXPECT_EQ(block->getBindingMode(), c.bindingMode);
    if (c.signalTable) {
        // Both tables are single shared instances, so comparing addresses is enough to tell which
        // one the block uses.
        EXPECT_EQ(block->getParameterList(), CustomSignalVisualizationWebBlockParamDescs::getInstance());
    } else {
        EXPECT_EQ(block->getParameterList(), CustomParameterTuningWebBlockParamDescs::getInstance());
    }
    // Prototypes carry no configuration interface; their error state is valid.
    EXPECT_EQ(block->getConfigurationInterface(), nullptr);
    // The state object must exist even on a prototype, because the next line reads through it.
    ASSERT_NE(block->getEnumTypeState(), nullptr);
    EXPECT_EQ(block->getEnumTypeState()->status, EnumDataTypeState::kValid);
    EXPECT_FALSE(block->isValuePublished());
    EXPECT_EQ(block->getLastPublishedValue(), 0.0);
    // Without an interface the enumerated settings read empty and ignore writes.
    EXPECT_FALSE(block->getUseEnumDataType());
    EXPECT_EQ(block->getEnumDataType(), u"");
    // Both setters must return quietly with no interface to write to. The read afterwards still
    // gives false, which shows that the write was dropped and not kept in the block.
    block->setUseEnumDataType(true);
    block->setEnumDataType(u"OnOff");
    EXPECT_FALSE(block->getUseEnumDataType());
}

// Each row ties a variant to its text, mode and table. Only the single signal variant uses the
// signal table, and the modes 0, 2 and 3 are the ones BindingModeByVariantText derives from the
// same texts.
INSTANTIATE_TEST_SUITE_P(AllVariants, PrototypePresets,
                         ::testing::Values(PrototypeCase{Variant::SingleSignal, "SingleSignal", 0, true},
                                           PrototypeCase{Variant::Tuning, "ParameterOrVariable", 2, false},
                                           PrototypeCase{Variant::Standalone, "Standalone", 3, false}));

// ---- fixed answers of the overrides -----------------------------------------------

TEST_F(BlockTest, FixedTextsOfTheOverrides) {
    BlockPtr block = clone(Variant::SingleSignal);
    EXPECT_STREQ(block->getDialogCreatorName(), "createCustomGaugeWebBlockDDGDialog");
    EXPECT_EQ(block->getWebBlockType(), "customWebBlock");
    store(*block, "Configuration", R"({"settings":{"BindingType":"param"},"type":"CircularGauge"})");
    // A circular gauge is a "Knob" here because its BindingType is "param"; with "signal" the same
    // type would read "Circular Gauge".
    EXPECT_EQ(block->getCustomBlockType(), u"Knob");
    // The caller owns the returned info, hence the unique_ptr. It is declared after the block and
    // so destroyed before it, which keeps the block pointer inside it valid for its whole life.
    std::unique_ptr<WebBlockInfo> info(block->createBlockInfo());
    EXPECT_NE(dynamic_cast<CustomWebBlockInfo*>(info.get()), nullptr);
    EXPECT_EQ(info->getBlock(), block.get());
}

// ---- custom type ---------------------------------------------------------------------

struct CustomTypeCase {
    // JSON text that is stored in the block's Configuration unchanged, so a row can also hold
    // spellings that the derivation does not recognise.
    const char* configuration;
    const char16_t* expected;
};

// BlockTest already brings the gtest base class, so only the parameter interface is added;
// TestWithParam would bring in a second one.
class CustomTypes : public BlockTest, public ::testing::WithParamInterface<CustomTypeCase> {};

TEST_P(CustomTypes, DerivedFromTheConfiguration) {
    BlockPtr block = clone(Variant::SingleSignal);
    store(*block, "Configuration", GetParam().configuration);
    // The static function takes the block as an argument. The descriptor read below must agree
    // with it, so the two ways to the type cannot drift apart.
    EXPECT_EQ(CustomWebBlock::getCustomType(block.get()), GetParam().expected);
    // The descriptor reads the same derived text, and stores nothing.
    EXPECT_EQ(utf16(get(*block, "CustomType")), GetParam().expected);
    // The stored text stays empty even after a read, so the type has to be derived from
    // Configuration whenever it is asked for.
    EXPECT_EQ(stored(*block, "CustomType"), "");
}

// For a LinearGauge, "signal" gives a Gauge and the other bindings a Slider, while "horizontal"
// gives Horizontal and the other spellings Vertical. So "param" with "Horizontal" ends as
// "Vertical Slider". A CircularGauge looks at the binding alone, a Button at its variant alone,
// and Switch, RotarySwitch and Lamp have one fixed answer each.
INSTANTIATE_TEST_SUITE_P(
    EveryRow, CustomTypes,
    ::testing::Values(
        CustomTypeCase{R"({"settings":{"BindingType":"signal","orientation":"horizontal"},"type":"LinearGauge"})",
                       u"Horizontal Gauge"},
        CustomTypeCase{R"({"settings":{"BindingType":"signal","orientation":"vertical"},"type":"LinearGauge"})",
                       u"Vertical Gauge"},
        CustomTypeCase{R"({"settings":{"BindingType":"param","orientation":"horizontal"},"type":"LinearGauge"})",
                       u"Horizontal Slider"},
        // The comparison is case-sensitive: "Horizontal" is not "horizontal".
        CustomTypeCase{R"({"settings":{"BindingType":"param","orientation":"Horizontal"},"type":"LinearGauge"})",
                       u"Vertical Slider"},
        CustomTypeCase{R"({"settings":{"BindingType":"Signal","orientation":"horizontal"},"type":"LinearGauge"})",
                       u"Horizontal Slider"},
        CustomTypeCase{R"({"settings":{"BindingType":"signal"},"type":"CircularGauge"})", u"Circular Gauge"},
        CustomTypeCase{R"({"settings":{"BindingType":"standalone"},"type":"CircularGauge"})", u"Knob"},
        // A member that holds no text is converted to text first.
        CustomTypeCase{R"({"settings":{"BindingType":5},"type":"CircularGauge"})", u"Knob"},
        CustomTypeCase{R"({"settings":{"BindingType":"param"},"type":"Switch"})", u"Switch"},
        CustomTypeCase{R"({"settings":{"BindingType":"param","variant":"rotarySwitch"},"type":"RotarySwitch"})",
                       u"Switch"},
        CustomTypeCase{R"({"settings":{"BindingType":"param","variant":"callback"},"type":"Button"})",
                       u"Callback Button"},
        CustomTypeCase{R"({"settings":{"BindingType":"param","variant":"Callback"},"type":"Button"})",
                       u"Push Button"},
        CustomTypeCase{R"({"settings":{"BindingType":"signal"},"type":"Lamp"})", u"Lamp"}));

// The three ways the derivation can fail. NullPointer means there is no JSON object, or no
// settings object in it; EmptyValue means a member that was needed is absent or null; Internal
// means all members could be read but the type is not a known one.
enum class Failure { NullPointer, EmptyValue, Internal };

struct CustomTypeFailure {
    const char* configuration;
    Failure failure;
};

class CustomTypeFailures : public BlockTest, public ::testing::WithParamInterface<CustomTypeFailure> {};

// Each kind of failure must leave as an exception the caller can catch, and the block must give a
// correct answer right after it.
TEST_P(CustomTypeFailures, RaiseTheLibraryErrorAndTheProcessGoesOn) {
    BlockPtr block = clone(Variant::SingleSignal);
    store(*block, "Configuration", GetParam().configuration);
    switch (GetParam().failure) {
    case Failure::NullPointer:
        EXPECT_THROW(CustomWebBlock::getCustomType(block.get()), Poco::NullPointerException);
        break;
    case Failure::EmptyValue:
        // EXPECT_THROW cannot look at the message, so the exception is caught by hand. ADD_FAILURE
        // reports the case where nothing was thrown.
        try {
            CustomWebBlock::getCustomType(block.get());
            ADD_FAILURE() << "no exception";
        } catch (const Poco::Exception& e) {
            // The handler takes the library's base class, so the message is what separates this
            // failure from other library errors.
            EXPECT_EQ(e.message(), "Can not convert empty value.");
        }
        break;
    case Failure::Internal:
        try {
            CustomWebBlock::getCustomType(block.get());
            ADD_FAILURE() << "no exception";
        } catch (const VxInternalError& e) {
            // Message, file, line and function are compared exactly, so changing the location this
            // error carries breaks the test even if the type logic stays the same.
            EXPECT_STREQ(e.what(), "CustomWebBlock::getCustomType failed to determine the custom block's type.");
            EXPECT_EQ(e.file(), "main/CustomWebBlock");
            EXPECT_EQ(e.line(), 313);
            EXPECT_EQ(e.function(),
                      "static const ustring vorlic_webblocks_customwebblocks::CustomWebBlock::getCustomType("
                      "const VXBlock*)");
        }
        // The host's caller reports it through the descriptor too.
        EXPECT_THROW(block->getParamByName("CustomType"), VxInternalError);
        break;
    }
    // The block keeps working after the failure.
    store(*block, "Configuration", R"({"settings":{"BindingType":"signal"},"type":"Lamp"})");
    EXPECT_EQ(block->getCustomBlockType(), u"Lamp");
}

// Rows run from the outermost problem inwards. The empty text, "not json" and "[1,2]" give no
// object at all; the next two lack a settings object. A LinearGauge with a binding but no
// orientation fails on the orientation, and a Button fails likewise on its variant. "lamp" is
// unknown because the type is compared with regard to case.
INSTANTIATE_TEST_SUITE_P(
    EveryFailure, CustomTypeFailures,
    ::testing::Values(
        CustomTypeFailure{"", Failure::NullPointer},
        CustomTypeFailure{"not json", Failure::NullPointer},
        CustomTypeFailure{"[1,2]", Failure::NullPointer},
        CustomTypeFailure{R"({"type":"Lamp"})", Failure::NullPointer},
        CustomTypeFailure{R"({"settings":[],"type":"Lamp"})", Failure::NullPointer},
        // "BindingType" is read first even where the decision does not use it.
        CustomTypeFailure{R"({"settings":{},"type":"Lamp"})", Failure::EmptyValue},
        CustomTypeFailure{R"({"settings":{"BindingType":null},"type":"Lamp"})", Failure::EmptyValue},
        CustomTypeFailure{R"({"settings":{"BindingType":"signal"}})", Failure::EmptyValue},
        CustomTypeFailure{R"({"settings":{"BindingType":"signal"},"type":"LinearGauge"})", Failure::EmptyValue},
        CustomTypeFailure{R"({"settings":{"BindingType":"param"},"type":"Button"})", Failure::EmptyValue},
        CustomTypeFailure{R"({"settings":{"BindingType":"signal"},"type":"Dial"})", Failure::Internal},
        CustomTypeFailure{R"({"settings":{"BindingType":"signal"},"type":"lamp"})", Failure::Internal}));

TEST_F(BlockTest, CustomTypeFollowsEveryConfigurationChange) {
    BlockPtr block = clone(Variant::Tuning);
    // A null result means the write was accepted; the refused write to CustomType further down
    // returns something else.
    ASSERT_EQ(set(*block, "Configuration", R"({"settings":{"BindingType":"param"},"type":"Switch"})"), nullptr);
    EXPECT_EQ(get(*block, "CustomType"), "Switch");
    ASSERT_EQ(set(*block, "Configuration", R"({"settings":{"BindingType":"param"},"type":"Lamp"})"), nullptr);
    EXPECT_EQ(get(*block, "CustomType"), "Lamp");
    // Read-only: only the configuration decides.
    EXPECT_NE(set(*block, "CustomType", "Knob"), nullptr);
    EXPECT_EQ(get(*block, "CustomType"), "Lamp");
}

// The two gauge texts differ only in "h" against "H" and have the same length. A remembered result
// that was checked by length alone would still say "Horizontal Gauge" after the second store.
TEST_F(BlockTest, CustomTypeOfAnEquallyLongChangedConfigurationIsDerivedAgain) {
    BlockPtr block = clone(Variant::SingleSignal);
    store(*block, "Configuration", R"({"settings":{"BindingType":"signal","orientation":"horizontal"},"type":"LinearGauge"})");
    EXPECT_EQ(block->getCustomBlockType(), u"Horizontal Gauge");
    store(*block, "Configuration", R"({"settings":{"BindingType":"signal","orientation":"Horizontal"},"type":"LinearGauge"})");
    EXPECT_EQ(block->getCustomBlockType(), u"Vertical Gauge");

    store(*block, "Configuration", R"({"settings":{"BindingType":"signal"},"type":"Lamp"})");
    EXPECT_EQ(block->getCustomBlockType(), u"Lamp");
    // "Dial" is as long as "Lamp", so this is the same trap with a failing outcome: the earlier
    // "Lamp" must not be returned in place of the error.
    store(*block, "Configuration", R"({"settings":{"BindingType":"signal"},"type":"Dial"})");
    // A failure is raised on every read, never remembered as a result.
    EXPECT_THROW(block->getCustomBlockType(), VxInternalError);
    EXPECT_THROW(block->getCustomBlockType(), VxInternalError);
}

// ---- binding mode ---------------------------------------------------------------------

TEST_F(BlockTest, BindingModeByVariantText) {
    // Only an exact "SingleSignal" gives 0 and an exact "ParameterOrVariable" gives 2. Empty text,
    // a different case and an unknown word all end at 3, the same mode as "Standalone".
    const std::pair<const char*, int> cases[] = {{"SingleSignal", 0}, {"ParameterOrVariable", 2}, {"Standalone", 3},
                                                 {"", 3},             {"singlesignal", 3},        {"Signal", 3}};
    BlockPtr block = clone(Variant::SingleSignal);
    for (const auto& [variant, mode] : cases) {
        store(*block, "BindingVariant", variant);
        EXPECT_EQ(block->getBindingMode(), mode) << variant;
    }
}

// ---- cloning ---------------------------------------------------------------------------

TEST_F(BlockTest, CloneCarriesPublicationButNotSuppressionOrErrorState) {
    // The source is first brought into a state that differs from a new block in each respect
    // checked later: a published value, running suppression and an invalid enumerated type.
    BlockPtr source = clone(Variant::SingleSignal);
    bindVariable(*source, "v");
    source->publishValue(2.5);
    // This update is what starts the suppression. The next line makes sure of it, because
    // otherwise the check on the copy would pass without proving anything.
    ASSERT_TRUE(source->handleTuningUpdate("ValueChanging", u"3"));
    ASSERT_TRUE(source->isSuppressingSourceUpdates());
    source->getEnumTypeState()->status = EnumDataTypeState::kInvalidType;

    // cloneBlock returns a plain pointer that the caller owns. The cast down is valid because the
    // clone of a CustomWebBlock is one too.
    BlockPtr copy(static_cast<CustomWebBlock*>(source->cloneBlock()));
    EXPECT_TRUE(copy->isValuePublished());
    EXPECT_EQ(copy->getLastPublishedValue(), 2.5);
    EXPECT_FALSE(copy->isSuppressingSourceUpdates());
    ASSERT_NE(copy->getEnumTypeState(), nullptr);
    // Different addresses show that each block has its own state and its own interface. With a
    // shared state, the invalid status of the source would also be seen in the copy.
    EXPECT_NE(copy->getEnumTypeState(), source->getEnumTypeState());
    EXPECT_EQ(copy->getEnumTypeState()->status, EnumDataTypeState::kValid);
    ASSERT_NE(copy->getConfigurationInterface(), nullptr);
    EXPECT_NE(copy->getConfigurationInterface(), source->getConfigurationInterface());
    EXPECT_NE(copy->getHandle(), source->getHandle());
    EXPECT_EQ(copy->getParamText("BindingVariant"), u"SingleSignal");
    // The latest value text is the host's and starts empty: the copy publishes 2.5 again.
    recorder.clear();
    // The copy already carries 2.5 as its last published value, yet the same number must go out
    // once more.
    copy->publishValue(2.5);
    ASSERT_EQ(recorder.publications().size(), 1u);
    // The instance id in the text shows that the message was sent for the copy and not for the
    // source.
    EXPECT_NE(recorder.publications()[0].text.find(copy->getWebBlockInstanceId()), std::string::npos);
}

TEST_F(BlockTest, CloneOwnsAFreshConfigurationInterfaceWithoutCachedValues) {
    BlockPtr source = clone(Variant::SingleSignal);
    // The cached values reach the block as one JSON text, and ScaleMin is then answered from it.
    // The read from the source proves that the cache was filled before the block is cloned.
    source->paramUpdated("cachedValues", u"{\"ScaleMin\":\"3\"}");
    ASSERT_EQ(get(*source, "ScaleMin"), "3");
    BlockPtr copy(static_cast<CustomWebBlock*>(source->cloneBlock()));
    EXPECT_EQ(get(*copy, "ScaleMin"), "");
}

// ---- latest value ------------------------------------------------------------------------

TEST_F(BlockTest, LatestValueIsUsedOnlyBySingleSignalBlocksThatHaveOne) {
    BlockPtr signal = clone(Variant::SingleSignal);
    // Being a single signal block is not enough: until a value has been published there is no
    // latest text to use.
    EXPECT_FALSE(signal->useLatestValueForValueParam());
    signal->publishValue(1.0);
    EXPECT_TRUE(signal->useLatestValueForValueParam());

    for (Variant name : {Variant::Tuning, Variant::Standalone}) {
        BlockPtr block = clone(name);
        {
            // The text is filled by hand, so a false answer below can only come from the variant
            // and not from a missing value. The inner scope releases the lock before the block is
            // called, because one thread must not lock a std::mutex twice.
            std::lock_guard<std::mutex> lock(block->latestValueMutex());
            block->latestValueText() = "5.000000";
        }
        EXPECT_FALSE(block->useLatestValueForValueParam()) << utf8(block->getParamText("BindingVariant"));
    }
}

// ---- font properties and error state ----------------------------------------------------

class FontRecordingBlock : public CustomWebBlock {
public:
    using CustomWebBlock::CustomWebBlock;
    // Records the call and then passes it on to the base class, so the block's own font properties
    // are still updated and can be checked as well.
    void updateFontProperties(const vx_hmi::FontProperties& props) override {
        received = props;
        ++calls;
        CustomWebBlock::updateFontProperties(props);
    }
    vx_hmi::FontProperties received;
    // Counts the updates, which lets the test tell a single call from repeated ones.
    int calls = 0;
};

TEST_F(BlockTest, FontPropertiesComeFromTheForegroundColourThroughTheVirtualUpdate) {
    BlockPtr source = clone(Variant::SingleSignal);
    ASSERT_EQ(set(*source, "ForegroundColor", "[0.25,0.5,1]"), nullptr);
    store(*source, "FontName", "Courier");
    store(*source, "FontSize", "14");
    // Built from the source block, so the colour, font name and size stored there must arrive
    // through the copy.
    std::unique_ptr<FontRecordingBlock> block(new FontRecordingBlock(source.get()));
    // Called on the finished object. During construction a virtual call would stop at the base
    // class and the override would record nothing.
    block->initializeFontPropertiesForBlock();
    ASSERT_EQ(block->calls, 1);
    EXPECT_EQ(block->received.family, "Courier");
    EXPECT_EQ(block->received.size, 14);
    // 0.25, 0.5 and 1 have exact binary forms, so plain equality holds without a tolerance.
    EXPECT_EQ(block->received.color.r, 0.25);
    EXPECT_EQ(block->received.color.g, 0.5);
    EXPECT_EQ(block->received.color.b, 1);
    // The block's own properties must match too, which shows that the override forwarded the
    // update.
    EXPECT_EQ(block->getFontProperties().family, "Courier");
}

TEST_F(BlockTest, ErrorStateFollowsTheEnumeratedTypeStatus) {
    BlockPtr block = clone(Variant::Tuning);
    EXPECT_FALSE(block->isBlockInErrorStateInternal());
    EXPECT_EQ(block->getRebindingErrorMessage(), u"");
    // Pairs each error status with the id of its message in the catalog. The expected text is
    // looked up there, so rewording a message does not break the test.
    const std::pair<int, const char*> cases[] = {{EnumDataTypeState::kInvalidType, "InvalidEnumDataType"},
                                                 {EnumDataTypeState::kTypeNotSet, "EnumDataTypeNotSet"}};
    for (const auto& [status, id] : cases) {
        // The status is set directly on the block's state object, so the error flag and the
        // message must be worked out from it at the time of the call.
        block->getEnumTypeState()->status = status;
        EXPECT_TRUE(block->isBlockInErrorStateInternal());
        EXPECT_EQ(block->getRebindingErrorMessage(), host::messageText("VorlicHMI:dialogs", id));
    }
    // Re-evaluating a block that uses no enumerated type clears the error.
    store(*block, "Configuration", R"({"settings":{"BindingType":"param"},"type":"Lamp"})");
    // The loop leaves the status at kTypeNotSet, so the block enters this call in error, and only
    // the new evaluation can clear it.
    block->applyRebindingRulesInternal();
    EXPECT_FALSE(block->isBlockInErrorStateInternal());
    EXPECT_EQ(block->getRebindingErrorMessage(), u"");
}

}  // namespace
