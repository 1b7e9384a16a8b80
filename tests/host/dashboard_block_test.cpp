/*
 * Exercises the host side of a dashboard block through ProbeBlock. Most tests build a ProbeSetup,
 * clone a block from it, drive the block by a setter or host call, and read the outcome back from
 * the workspace, the parameter store, the context or a capturing sink. Two routes into the
 * parameter store matter throughout: setParamByName goes through the descriptor and updates the
 * block's cached colours and orientation, while setGrParamValue only stores text. Several tests
 * that convert numbers run under a global locale with a decimal comma, so a conversion that
 * follows the locale shows up as a wrong text or value.
 */
#include "probe_block.hpp"

#include "host/block_info.hpp"
#include "host/message_service.hpp"

#include <Poco/JSON/Stringifier.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <locale>
#include <sstream>
#include <thread>

using probe::ProbeBlock;
using probe::ProbeSetup;
using probe::SinkCapture;
using probe::u;
using vx_hmi::Binding;
using vx_hmi::BindingKind;

namespace {

/// A locale of our own whose decimal point is a comma.
struct CommaPoint : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The string holds one char of value 3, and the last group size repeats, so a stream using
    // this locale would print 1234567 as 1.234.567.
    std::string do_grouping() const override { return "\3"; }
};

// Swaps the global C++ locale for the lifetime of the object. Streams constructed meanwhile pick
// the new locale up, while those that already exist keep their own. The setting is process-wide,
// so instances must be destroyed in reverse order of creation to restore the right one.
class ScopedCommaLocale {
public:
    // std::locale::global returns the locale it replaces, which is what the destructor needs. The
    // new locale owns the facet and deletes it, so there is no matching delete here.
    ScopedCommaLocale() : fPrevious(std::locale::global(std::locale(std::locale::classic(), new CommaPoint))) {}
    ~ScopedCommaLocale() { std::locale::global(fPrevious); }

private:
    std::locale fPrevious;
};

// Indent 0 gives the array on one line without spaces, so callers can compare it with a literal
// such as [0,0.5,1].
std::string stringify(const Poco::JSON::Array::Ptr& a) {
    std::ostringstream out;
    Poco::JSON::Stringifier::stringify(a, out, 0);
    return out.str();
}

}  // namespace

// Separates what a binding reports from what it writes. A Variable binding also counts as a param
// source, yet the value goes only to the variable.
TEST(DashboardBinding, SetTuningValueWritesTheBoundParameterOrVariable) {
    struct Case {
        BindingKind kind;
        const char* target;
        bool paramSource, variable;
        bool writesParameter, writesVariable;
    };
    // The last row has the right kind but an empty target: it still reports a param source and
    // writes nothing, so a write needs both kind and target.
    const Case cases[] = {{BindingKind::Parameter, "Gain", true, false, true, false},
                          {BindingKind::Variable, "Gain", true, true, false, true},
                          {BindingKind::Signal, "Gain", false, false, false, false},
                          {BindingKind::None, "Gain", false, false, false, false},
                          {BindingKind::Parameter, "", true, false, false, false}};
    for (const Case& c : cases) {
        // A fresh workspace for each case, otherwise a "Gain" written by one row would still be
        // there when the next row expects none.
        ProbeSetup setup;
        std::unique_ptr<ProbeBlock> block = setup.clone();
        block->setBinding(Binding{c.kind, c.target});
        EXPECT_EQ(block->isBoundToParamSource(), c.paramSource);
        EXPECT_EQ(block->isBoundToVariable(), c.variable);
        block->setTuningValue(42);
        EXPECT_EQ(setup.workspace.hasParameter("Gain"), c.writesParameter) << static_cast<int>(c.kind);
        EXPECT_EQ(setup.workspace.hasVariable("Gain"), c.writesVariable) << static_cast<int>(c.kind);
        if (c.writesParameter) {
            EXPECT_EQ(setup.workspace.parameter("Gain"), 42);
        }
        if (c.writesVariable) {
            EXPECT_EQ(setup.workspace.variable("Gain"), 42);
        }
    }
    // No workspace, no context: nothing happens.
    VxBlockContext noWorkspace;
    ProbeBlock orphan("Orphan", &noWorkspace);
    orphan.setBinding(Binding{BindingKind::Parameter, "Gain"});
    orphan.setTuningValue(1);
    ProbeBlock contextless("Contextless", nullptr);
    contextless.setBinding(Binding{BindingKind::Variable, "Gain"});
    contextless.setTuningValue(1);
    // Without a context there is no loading flag to read, and the answer is false.
    EXPECT_FALSE(contextless.getIsModelLoading());
}

// Covers the two separate effects of handleTuningUpdate: storing the text in Value and tuning the
// bound target. The return value reports only the second, so false does not mean that nothing was
// stored.
TEST(DashboardBinding, HostTuningUpdateStoresValueAndTunesWithTheClassicLocale) {
    ProbeSetup setup;
    ScopedCommaLocale comma;
    std::unique_ptr<ProbeBlock> block = setup.clone();
    const int value = setup.id("Value");

    // The name lacks its final "d" and matches no known event, so the text is not stored either
    // and Value keeps "0".
    EXPECT_FALSE(block->handleTuningUpdate("ValueChange", u("5")));
    EXPECT_EQ(block->getGrParamValue(value), "0");

    EXPECT_FALSE(block->handleTuningUpdate("ValueChanged", u("1e3")));  // unbound: stored only
    EXPECT_EQ(block->getGrParamValue(value), "1e3");

    block->setBinding(Binding{BindingKind::Parameter, "K"});
    EXPECT_TRUE(block->handleTuningUpdate("ValueChanging", u("1.5")));
    EXPECT_EQ(setup.workspace.parameter("K"), 1.5);
    // -2.25e1 is -22.5. Had the comma locale been used for parsing, the point would not have been
    // read as the decimal mark.
    EXPECT_TRUE(block->handleTuningUpdate("ValueChanged", u("-2.25e1")));
    EXPECT_EQ(setup.workspace.parameter("K"), -22.5);
    // "1,5" is stored as it came but is no number in the classic locale, so the call returns false
    // and K keeps -22.5 from the previous update.
    EXPECT_FALSE(block->handleTuningUpdate("ValueChanged", u("1,5")));
    EXPECT_EQ(block->getGrParamValue(value), "1,5");
    EXPECT_EQ(setup.workspace.parameter("K"), -22.5);
    // Updates arriving by this route do not mark the parameter as changed by the user.
    EXPECT_FALSE(block->getGrPrmChangedByUser(value));
}

TEST(DashboardParamChange, ColoursAndOrientationFollowTheirDescriptors) {
    ProbeSetup setup;
    std::unique_ptr<ProbeBlock> block = setup.clone();
    // A null result means the text was accepted; a rejected one gives a non-null result, as
    // checked further down.
    ASSERT_EQ(block->setParamByName("ForegroundColor", u("[0,0.5,1]")), nullptr);
    EXPECT_EQ(block->getCurrentForegroundColor().g, 0.5);
    EXPECT_EQ(stringify(block->getCurrentForegroundColorJSONArray()), "[0,0.5,1]");

    ASSERT_EQ(block->setParamByName("BackgroundColor", u("#ff0000")), nullptr);
    ASSERT_NE(block->getBackgroundColor(), nullptr);
    EXPECT_EQ(block->getBackgroundColor()->r, 1);
    EXPECT_EQ(block->getBackgroundColor()->g, 0);

    ASSERT_EQ(block->setParamByName("Orientation", u("vertical")), nullptr);
    EXPECT_EQ(block->getOrientationAsString(), "vertical");
    EXPECT_EQ(block->getOrientation(), 2);
    // One entry for each accepted set, in call order. This is compared before the calls below,
    // which could add entries of their own.
    EXPECT_EQ(block->changes, (std::vector<std::string>{"ForegroundColor", "BackgroundColor", "Orientation"}));

    // A raw store runs no handleParamChange: the block keeps its colour.
    block->setGrParamValue(setup.id("BackgroundColor"), u("[0,0,1]"));
    // The store now says blue, whose red part is 0, so a 1 here can only be the red set earlier
    // through the descriptor.
    EXPECT_EQ(block->getBackgroundColor()->r, 1);
    // Rejected texts leave everything as it was.
    EXPECT_NE(block->setParamByName("ForegroundColor", u("[2,0,0]")), nullptr);
    // The first component of the rejected text is 2, while the accepted ones stay within 0 to 1.
    // Green is still 0.5 from the first set, so no part of the new colour was applied.
    EXPECT_EQ(block->getCurrentForegroundColor().g, 0.5);
    // Other descriptors do not touch the colours.
    block->handleParamChange(block->findPrmDesc("Value"));
    block->handleParamChange(nullptr);
    EXPECT_EQ(block->getBackgroundColor()->r, 1);
}

TEST(DashboardClone, CopiesBindingColoursAndOrientationButNotTransientState) {
    ProbeSetup setup;
    std::unique_ptr<ProbeBlock> source = setup.clone();
    source->setBinding(Binding{BindingKind::Variable, "x"});
    ASSERT_EQ(source->setParamByName("BackgroundColor", u("[0.25,0.5,0.75]")), nullptr);
    ASSERT_EQ(source->setParamByName("Orientation", u("horizontal")), nullptr);
    // These three calls give the source transient state that differs from a new block's; without
    // them the last three checks could not tell a copied state from a reset one.
    source->setUpdatingFromWebContent(true);
    source->setSuppressingParamNotifications(true);
    source->publishValue(3);

    // The caller owns the block that cloneBlock returns. The static_cast relies on a ProbeBlock
    // cloning itself as a ProbeBlock.
    std::unique_ptr<ProbeBlock> copy(static_cast<ProbeBlock*>(source->cloneBlock()));
    // Kept only to compare addresses. The source is destroyed on the next line, after which this
    // pointer must not be dereferenced.
    const vxColor* sourceColor = source->getBackgroundColor();
    source.reset();  // the copy's colour must be its own
    EXPECT_EQ(copy->getBinding().kind, BindingKind::Variable);
    EXPECT_EQ(copy->getBinding().target, "x");
    ASSERT_NE(copy->getBackgroundColor(), nullptr);
    EXPECT_NE(copy->getBackgroundColor(), sourceColor);
    EXPECT_EQ(copy->getBackgroundColor()->r, 0.25);
    EXPECT_EQ(copy->getBackgroundColor()->b, 0.75);
    EXPECT_EQ(copy->getOrientationAsString(), "horizontal");
    EXPECT_EQ(copy->copyLatestValueText(), "");
    EXPECT_FALSE(copy->isUpdatingFromWebContent());
    EXPECT_FALSE(copy->isSuppressingParamNotifications());
}

// The handle is written with ten significant digits and no trailing zeros: 1/3 gives 0.3333333333,
// and 123456789012 rounds to 1.234567890e+11, which loses its last zero.
TEST(DashboardServices, ModelHandleText) {
    struct Case {
        double handle;
        const char* text;
    };
    const Case cases[] = {{0, "0"}, {12.5, "12.5"}, {1.0 / 3, "0.3333333333"}, {123456789012.0, "1.23456789e+11"}};
    ScopedCommaLocale comma;
    for (const Case& c : cases) {
        VxBlockContext context;
        context.modelHandle = c.handle;
        ProbeBlock block("B", &context);
        EXPECT_EQ(block.getModelHandleAsFormatedString(), c.text);
    }
    ProbeBlock noContext("B", nullptr);
    EXPECT_EQ(noContext.getModelHandleAsFormatedString(), "0");
}

TEST(DashboardServices, FontPropertiesComeFromTheFontParameters) {
    ProbeSetup setup;
    std::unique_ptr<ProbeBlock> block = setup.clone();
    // The colour goes through the descriptor because the block caches it on a change. Font name
    // and size can be stored raw, since they are read from the store when the font properties are
    // built.
    ASSERT_EQ(block->setParamByName("ForegroundColor", u("[1,0,0]")), nullptr);
    block->setGrParamValue(setup.id("FontName"), u("Courier"));
    block->setGrParamValue(setup.id("FontSize"), u("14.5"));
    block->initializeFontPropertiesForBlock();
    ASSERT_EQ(block->receivedFonts.size(), 1u);  // through the virtual
    EXPECT_EQ(block->receivedFonts[0].family, "Courier");
    EXPECT_EQ(block->receivedFonts[0].size, 14.5);
    EXPECT_EQ(block->receivedFonts[0].color.r, 1);
    EXPECT_EQ(block->getFontProperties().family, "Courier");

    // An empty name and a size that is no number each fall back on their own default, Helvetica
    // and 10. The colour is the one passed in, blue, and not the block's red foreground.
    block->setGrParamValue(setup.id("FontName"), ustring());
    block->setGrParamValue(setup.id("FontSize"), u("huge"));
    const vx_hmi::FontProperties fallback = block->getFontPropertiesForBlock(vxColor{0, 0, 1});
    EXPECT_EQ(fallback.family, "Helvetica");
    EXPECT_EQ(fallback.size, 10);
    EXPECT_EQ(fallback.color.b, 1);
}

TEST(DashboardServices, AffordanceRecordsTheErrorStateAndCallsTheListener) {
    ProbeSetup setup;
    std::vector<VXBlock*> notified;
    // The listener holds a reference to the vector, so the vector must outlive every affordance
    // update made through this context.
    setup.context.affordanceListener = [&notified](VXBlock* b) { notified.push_back(b); };
    std::unique_ptr<ProbeBlock> block = setup.clone();
    block->inError = true;
    block->errorMessage = u("type missing");
    block->updateBlockAffordance();
    EXPECT_TRUE(block->lastAffordanceInError());
    EXPECT_EQ(block->lastAffordanceMessage(), u("type missing"));
    block->inError = false;
    block->errorMessage.clear();
    // The second update has to overwrite the earlier message with an empty one and notify again,
    // so clearing an error is reported just like raising it.
    block->updateBlockAffordance();
    EXPECT_FALSE(block->lastAffordanceInError());
    EXPECT_EQ(block->lastAffordanceMessage(), ustring());
    EXPECT_EQ(block->affordanceUpdateCount(), 2);
    EXPECT_EQ(notified, (std::vector<VXBlock*>{block.get(), block.get()}));

    // The flag is flipped after the block was cloned and the block sees it at once, so it reads
    // the setup's context and keeps no copy.
    setup.context.modelLoading = true;
    EXPECT_TRUE(block->getIsModelLoading());
    setup.context.modelLoading = false;
    EXPECT_FALSE(block->getIsModelLoading());
}

TEST(DashboardServices, SourceValueUpdateSendsTheValueText) {
    ProbeSetup setup;
    SinkCapture sink;
    std::unique_ptr<ProbeBlock> block = setup.clone();
    block->setGrParamValue(setup.id("Value"), u("7.25"));
    // The argument 99 does not appear in the message; the text sent is the stored Value, "7.25".
    block->handleSourceValueUpdate(99);
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].name, "Value");
    EXPECT_EQ(sink.messages[0].text(), "7.25");
}

TEST(DashboardServices, HostPublishValueSetsLatestTextAndPublishes) {
    ProbeSetup setup;
    std::unique_ptr<ProbeBlock> block = setup.clone();
    std::vector<std::string> texts;
    // The callback fills a local vector by reference, so the token is needed to unsubscribe before
    // that vector goes away.
    const std::uint64_t token = host::subscribeChannel(
        "/vx_hmi", [&texts](const std::string&, const std::string& text, const std::string&, host::PublishPath) {
            texts.push_back(text);
        });
    {
        // Only the first publish runs under the comma locale. Its 2.5 must still be written with a
        // point, since 2,5 would break the JSON.
        ScopedCommaLocale comma;
        block->publishValue(2.5);
    }
    block->publishValue(-1);
    host::unsubscribeChannel(token);
    // The same number has two forms: six fixed decimals in the latest text, and the short form -1
    // in the published JSON.
    EXPECT_EQ(block->copyLatestValueText(), "-1.000000");
    ASSERT_EQ(texts.size(), 2u);
    const std::string prefix = "{\"action\":\"update\",\"params\":{\"Model\":\"12.5\",\"id\":\"" +
                               block->getWebBlockInstanceId() + "\",\"value\":";
    EXPECT_EQ(texts[0], prefix + "2.5}}");
    EXPECT_EQ(texts[1], prefix + "-1}}");
}

// One thread copies the text while the other rewrites it. The two values differ in length, 8 and 9
// characters, so a mixture of old and new would match neither.
TEST(DashboardServices, LatestValueTextIsSharedUnderItsMutex) {
    ProbeSetup setup;
    std::unique_ptr<ProbeBlock> block = setup.clone();
    std::thread reader([&block] {
        for (int i = 0; i < 2000; ++i) {
            const std::string t = block->copyLatestValueText();
            // Never a torn text: empty or one of the two full values.
            if (!t.empty() && t != "1.000000" && t != "22.000000") ADD_FAILURE() << t;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        // latestValueText hands out a reference to the string itself, so the lock must be held for
        // the whole assignment.
        std::lock_guard<std::mutex> lock(block->latestValueMutex());
        block->latestValueText() = (i % 2) ? "1.000000" : "22.000000";
    }
    reader.join();
    EXPECT_FALSE(block->copyLatestValueText().empty());
}

TEST(DashboardDefaults, HostDefaultsOfTheVirtuals) {
    ProbeSetup setup;
    std::unique_ptr<ProbeBlock> block = setup.clone();
    EXPECT_FALSE(block->useLatestValueForValueParam());
    EXPECT_TRUE(block->shouldRenderBorderAndShadow());
    EXPECT_EQ(block->getBindingMode(), 0);
    // The qualified name bypasses virtual dispatch, so the default in DashboardBlock is tested
    // even where ProbeBlock overrides it.
    EXPECT_FALSE(block->DashboardBlock::isBlockInErrorStateInternal());
    EXPECT_EQ(block->DashboardBlock::getRebindingErrorMessage(), ustring());
    block->applyRebindingRulesInternal();
    // By default this hook stores nothing, which is why Value still reads "0" below.
    block->onSetParamValue(u("1"));
    EXPECT_EQ(block->getGrParamValue(setup.id("Value")), "0");
    EXPECT_EQ(block->dashboardPrmId("Value"), setup.id("Value"));
    // The caller owns the returned info; the dynamic_cast checks its concrete type behind the
    // WebBlockInfo pointer.
    std::unique_ptr<WebBlockInfo> info(block->createBlockInfo());
    EXPECT_NE(dynamic_cast<vx_hmi::DashboardBlockInfo*>(info.get()), nullptr);
}
