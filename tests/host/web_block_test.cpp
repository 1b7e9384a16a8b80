/*
 * Checks how a web block talks to the front end and what it holds before anything is set. Messages
 * go through one process-wide sink, so the sink tests either let a SinkCapture install itself and
 * put the previous sink back when it goes out of scope, or save and restore the sink by hand. The
 * remaining tests clone or inspect the prototype that ProbeSetup builds, and use a plain WebBlock
 * where the host's own defaults are wanted.
 */
#include "probe_block.hpp"

#include "host/block_info.hpp"
#include "host/web_block.hpp"

#include <gtest/gtest.h>

#include <set>

using probe::ProbeSetup;
using probe::SinkCapture;
using probe::u;

TEST(FrontEndSink, TextAndBooleanMessagesReachTheSinkSynchronously) {
    ProbeSetup setup;
    WebBlock& block = *setup.prototype;
    SinkCapture sink;
    block.notifyWebContentOfParamUpdate("Configuration", u("{\"a\":1}"), false);
    ASSERT_EQ(sink.messages.size(), 1u);  // delivered before the call returned
    block.notifyWebContentOfParamUpdate("isReady", true);
    WebBlock::notifyWebContentOfParamUpdate(&block, "Static", u("s"), true);
    // A null block in the static form is accepted but delivers nothing, which is why the count
    // below is 3 and not 4.
    WebBlock::notifyWebContentOfParamUpdate(nullptr, "Nobody", u("x"), false);

    ASSERT_EQ(sink.messages.size(), 3u);
    EXPECT_EQ(sink.messages[0].block, &block);
    EXPECT_EQ(sink.messages[0].name, "Configuration");
    EXPECT_EQ(sink.messages[0].text(), "{\"a\":1}");
    EXPECT_EQ(sink.messages[1].name, "isReady");
    // Alternative 1 of the value is the bool. This is an ASSERT because std::get on the wrong
    // alternative would throw instead of giving a readable failure.
    ASSERT_EQ(sink.messages[1].value.index(), 1u);
    EXPECT_TRUE(std::get<bool>(sink.messages[1].value));
    EXPECT_EQ(sink.messages[2].name, "Static");
    EXPECT_EQ(sink.messages[2].text(), "s");
}

TEST(FrontEndSink, InstallReplaceAndRemove) {
    ProbeSetup setup;
    const host::FrontEndSink before = host::getFrontEndSink();
    {
        // Captures nest like a stack: each puts back the sink it found, so they must be destroyed
        // in reverse order of creation, which the scopes guarantee.
        SinkCapture outer;
        EXPECT_TRUE(static_cast<bool>(host::getFrontEndSink()));
        {
            SinkCapture inner;
            setup.prototype->notifyWebContentOfParamUpdate("a", u("1"), false);
            EXPECT_EQ(inner.messages.size(), 1u);
        }
        // The inner capture restored the outer one.
        setup.prototype->notifyWebContentOfParamUpdate("b", u("2"), false);
        ASSERT_EQ(outer.messages.size(), 1u);
        EXPECT_EQ(outer.messages[0].name, "b");
        // Removing the sink behind the capture's back is allowed. Sending then has no effect, and
        // outer still puts the earlier sink back when its scope ends.
        host::setFrontEndSink(nullptr);
        setup.prototype->notifyWebContentOfParamUpdate("c", u("3"), false);  // discarded
        EXPECT_EQ(outer.messages.size(), 1u);
    }
    // Compares only whether a sink is installed, not which one.
    EXPECT_EQ(static_cast<bool>(host::getFrontEndSink()), static_cast<bool>(before));
}

TEST(FrontEndSink, AnExceptionFromTheSinkReachesTheSender) {
    ProbeSetup setup;
    const host::FrontEndSink before = host::getFrontEndSink();
    // Installed directly and not through a capture, so nothing restores the old sink
    // automatically.
    host::setFrontEndSink([](WebBlock*, const std::string&, const host::FrontEndValue&) {
        throw std::runtime_error("front end gone");
    });
    // EXPECT, not ASSERT: a fatal failure would return here, skip the restore below and leave the
    // throwing sink in place for later tests.
    EXPECT_THROW(setup.prototype->notifyWebContentOfParamUpdate("a", u("1"), false), std::runtime_error);
    host::setFrontEndSink(before);
}

TEST(WebBlockIds, BlockIdFollowsTheHandleAndInstanceIdsAreNew) {
    ProbeSetup setup;
    std::unique_ptr<probe::ProbeBlock> a = setup.clone();
    std::unique_ptr<probe::ProbeBlock> b = setup.clone();
    char expected[64];
    // The handle is a double, and %.0f prints it without decimals, so a handle of 12.0 gives
    // "wb-12".
    std::snprintf(expected, sizeof expected, "wb-%.0f", a->getHandle());
    EXPECT_EQ(a->getWebBlockId(), expected);
    EXPECT_NE(a->getWebBlockId(), b->getWebBlockId());
    // The set drops duplicates, so a size of 3 means that the prototype and both clones have
    // different ids.
    const std::set<std::string> instances{setup.prototype->getWebBlockInstanceId(), a->getWebBlockInstanceId(),
                                          b->getWebBlockInstanceId()};
    EXPECT_EQ(instances.size(), 3u);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(a->getWebBlockInstanceId().rfind("wbi-", 0), 0u);
    // Asking twice must give the same id; a new one belongs to a new block, not to a new call.
    EXPECT_EQ(a->getWebBlockInstanceId(), a->getWebBlockInstanceId());
}

TEST(WebBlockSetUp, CoreDefaultsAndBaseParameterPresets) {
    ProbeSetup setup;
    probe::ProbeBlock& block = *setup.prototype;
    EXPECT_EQ(block.getTypeName(), "ProbeBlock");
    EXPECT_EQ(block.getLabel(), u("Probe"));
    EXPECT_FALSE(block.isHidden());
    // Only the address of this local is used, as a recognisable icon pointer.
    int icon = 0;
    WebBlock::initCoreDefaultBaseWebBlock(&block, nullptr, u("Other"), &icon, true);
    EXPECT_EQ(block.getTypeName(), "ProbeBlock");  // null type name keeps it
    EXPECT_EQ(block.getLabel(), u("Other"));
    EXPECT_EQ(block.getIcon(), &icon);
    EXPECT_TRUE(block.isHidden());

    struct Preset {
        const char* name;
        const char* text;
    };
    // Presets are stored as text, numbers and colours included. The colour triples come back as
    // components further down: "[1,1,1]" gives r and b of 1, and "[0,0,0]" gives g of 0.
    const Preset presets[] = {{"ForegroundColor", "[0,0,0]"}, {"BackgroundColor", "[1,1,1]"}, {"Orientation", "0"},
                              {"Value", "0"},              {"FontName", "Helvetica"},     {"FontSize", "10"},
                              {"ShowLabel", "on"}};
    for (const Preset& p : presets) {
        EXPECT_EQ(block.getGrParamValue(setup.id(p.name)), p.text) << p.name;
        // A preset must not count as a user's change, even though it stores a value.
        EXPECT_FALSE(block.getGrPrmChangedByUser(setup.id(p.name))) << p.name;
    }
    for (const char* untouched : {"BindingVariant", "BindingLabel", "LabelText", "Plain"})
        EXPECT_FALSE(block.hasGrParamValue(setup.id(untouched))) << untouched;
    // Raw stores: no handleParamChange.
    EXPECT_TRUE(block.changes.empty());
    // The dashboard block took the colours and orientation.
    ASSERT_NE(block.getBackgroundColor(), nullptr);
    EXPECT_EQ(block.getBackgroundColor()->r, 1);
    EXPECT_EQ(block.getBackgroundColor()->b, 1);
    EXPECT_EQ(block.getCurrentForegroundColor().g, 0);
    // The stored orientation "0" reads back as "auto".
    EXPECT_EQ(block.getOrientationAsString(), "auto");

    // A block without a table is left alone.
    WebBlock bare("Bare", nullptr);
    // Both a block whose descriptor table is null and a null block must be accepted without a
    // crash.
    WebBlock::initBaseWebBlockPrmDescs(&bare);
    WebBlock::initBaseWebBlockPrmDescs(nullptr);
    EXPECT_EQ(bare.getGrParamUValue(1), ustring());
}

TEST(WebBlockDefaults, BaseParamUpdatedRecordsTheLastClientUpdateOnly) {
    ProbeSetup setup;
    SinkCapture sink;
    probe::ProbeBlock& block = *setup.prototype;
    // The qualified name bypasses virtual dispatch, so this runs the base version whatever
    // ProbeBlock does. The base only remembers the pair: the stored Value stays at its preset "0",
    // and nothing is sent or reported as a change.
    block.WebBlock::paramUpdated("Value", u("42"));
    EXPECT_EQ(block.lastClientUpdate().first, "Value");
    EXPECT_EQ(block.lastClientUpdate().second, u("42"));
    EXPECT_EQ(block.getGrParamValue(setup.id("Value")), "0");
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_TRUE(block.changes.empty());
    block.paramUpdated("Configuration", u("{}"));
    EXPECT_EQ(block.lastClientUpdate().first, "Configuration");
    // A clone starts without one.
    EXPECT_EQ(setup.clone()->lastClientUpdate().first, "");
}

TEST(WebBlockDefaults, HostDefaultsOfTheVirtuals) {
    // A plain WebBlock, so the answers below are the base class's own and not those of ProbeBlock.
    WebBlock block("Web", nullptr);
    EXPECT_EQ(block.getWebBlockType(), "webBlock");
    EXPECT_EQ(block.getCustomBlockType(), ustring());
    EXPECT_EQ(block.getBindingMode(), 3);
    EXPECT_EQ(block.mapJsParamToBlockParam("gaugeMin"), "gaugeMin");
    EXPECT_FALSE(block.handleBlockMsgFromClient("any", new Poco::JSON::Object));
    EXPECT_FALSE(block.customMessageHandler("any", u("x")));
    // The caller owns the returned info, hence the unique_ptr.
    std::unique_ptr<WebBlockInfo> info(block.createBlockInfo());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->getBlock(), &block);
    // The null cast shows that the base creates a plain WebBlockInfo, not the dashboard kind.
    EXPECT_EQ(dynamic_cast<vx_hmi::DashboardBlockInfo*>(info.get()), nullptr);
}
