// Faults injected in the host layer: the enumerated-type engine function
// failing or answering with the wrong kinds, a "set_param" that fails, an
// object-system allocation that fails, a front-end sink and a channel
// subscriber that throw. After each, every block's stored configuration and
// parameters are unchanged, or changed consistently, and still parse.
#include "RobustnessFixture.hpp"

#include "main/EnumDataTypeState.hpp"
#include "registration/ZCOSRegistration.hpp"
#include "registration/ZCOSRegistrationTesting.hpp"

#include "host/color.hpp"
#include "host/engine.hpp"
#include "host/memory.hpp"
#include "host/message_service.hpp"
#include "host/zcos.hpp"

#include <stdexcept>

namespace robustness {
namespace {

// The type is already in use here, so re-evaluating it or changing its name asks the engine.
const std::string kUsesOnOff = rotarySwitchConfiguration();
/// A rotary switch that names "OnOff" but does not use it yet.
const std::string kNamesOnOffUnused =
    R"({"components":[],"settings":{"BindingType":"param","variant":"rotarySwitch","useEnumDataType":false,"enumDataType":"OnOff"},"type":"RotarySwitch"})";

// Reads one member of "settings" as text; a boolean comes back as "true" or "false". The bracketed
// results tell an unreadable document from an absent member.
std::string settingsMember(const VXBlock& block, const std::string& member) {
    const Poco::JSON::Object::Ptr document = WebBlockPocoHelper::getJsonObj(vxfuzz::storedText(block, "Configuration"));
    if (document.isNull()) return "<no document>";
    const Poco::JSON::Object::Ptr settings = document->getObject("settings");
    return settings.isNull() || !settings->has(member) ? "<none>" : settings->get(member).convert<std::string>();
}

// ---- the enumerated-type engine function ------------------------------------

struct EngineFault {
    // In every row just one of failWith and resultMode is filled: either the engine call fails, or
    // it answers in the form that resultMode selects.
    const char* label;
    std::string failWith;
    std::string resultMode;
};

void PrintTo(const EngineFault& f, std::ostream* os) { *os << f.label; }

class EnumEngineFaults : public RobustnessFixture, public ::testing::WithParamInterface<EngineFault> {
protected:
    void SetUp() override {
        // The faults are set on the installed double itself, through the reference, before a test
        // makes its block.
        host::testing::EnumEngineDouble& engine = host::testing::installEnumEngineDouble();
        engine.failWith = GetParam().failWith;
        engine.resultMode = GetParam().resultMode;
        engine.printOut = u"printed before failing";
    }
    // The double is shared by the process, so it is installed again instead of leaving the one
    // configured with a fault.
    void TearDown() override { host::testing::installEnumEngineDouble(); }

    /// Infos reported during the call: the engine's print must be there.
    bool printedOutputReported() const {
        for (const ustring& info : recorder.infos())
            if (info == u"printed before failing") return true;
        return false;
    }
};

// Re-evaluation has to read the engine's answer before it touches anything: no status, document or
// "States" message may come out of a failed call.
TEST_P(EnumEngineFaults, ReevaluationFailsAndLeavesStatusAndDocumentAsTheyWere) {
    auto block = custom(BlockKind::Tuning, kUsesOnOff);
    // Set by hand to something other than the kValid such a block starts with, so that a status
    // written in spite of the failure would show.
    block->getEnumTypeState()->status = cwb::EnumDataTypeState::kTypeNotSet;
    const ustring before = stored(*block, "Configuration");
    EXPECT_THROW(block->applyRebindingRulesInternal(), std::exception);
    EXPECT_EQ(block->getEnumTypeState()->status, cwb::EnumDataTypeState::kTypeNotSet);
    EXPECT_EQ(stored(*block, "Configuration"), before);
    EXPECT_TRUE(sent("States").empty());
    EXPECT_TRUE(printedOutputReported());
}

// Here the order is engine first, then document. The old name, the status and the changed-by-user
// mark all stay, and the front end hears nothing.
TEST_P(EnumEngineFaults, ANewTypeNameIsNotWrittenWhenTheEngineFails) {
    auto block = custom(BlockKind::Tuning, kUsesOnOff);
    const ustring before = stored(*block, "Configuration");
    EXPECT_THROW(block->setParamByName("EnumeratedDataType", u"Gear"), std::exception);
    EXPECT_EQ(stored(*block, "Configuration"), before);
    EXPECT_EQ(block->getEnumTypeState()->status, cwb::EnumDataTypeState::kValid);
    EXPECT_TRUE(sent("States").empty());
    EXPECT_TRUE(sent("enumDataType").empty());
    EXPECT_FALSE(block->getGrPrmChangedByUser(block->prmId("EnumeratedDataType")));
}

// The opposite order to a new type name: the flag is written and sent first, and the failing
// engine call does not take it back. The document then says the type is used while no states have
// been sent.
TEST_P(EnumEngineFaults, TurningTheTypeOnKeepsTheFlagItWroteFirst) {
    // Starts with the flag off, so that turning it on is a real change.
    auto block = custom(BlockKind::Tuning, kNamesOnOffUnused);
    EXPECT_THROW(block->setParamByName("UseEnumeratedDataType", u"on"), std::exception);
    // The flag reached the document (and the front end) before the engine was asked.
    testsupport::expectParsesEverywhere(stored(*block, "Configuration"));
    EXPECT_EQ(settingsMember(*block, "useEnumDataType"), "true");
    EXPECT_EQ(settingsMember(*block, "enumDataType"), "OnOff");
    // Exactly one message: the flag is neither sent twice nor sent again with its old value.
    ASSERT_EQ(recorder.frontEndNamed("useEnumDataType").size(), 1u);
    EXPECT_EQ(block->getEnumTypeState()->status, cwb::EnumDataTypeState::kValid);
    EXPECT_TRUE(sent("States").empty());
}

// The first row makes the call itself fail. The other four let it return, but with a result that
// cannot be read as an enumeration.
INSTANTIATE_TEST_SUITE_P(Faults, EnumEngineFaults,
                         ::testing::Values(EngineFault{"EngineError", "the engine is not running", ""},
                                           EngineFault{"FirstResultACell", "", "cellValid"},
                                           EngineFault{"ValuesAStructure", "", "structValues"},
                                           EngineFault{"LabelsMissing", "", "missingLabels"},
                                           EngineFault{"ALabelCellMissing", "", "missingLabelCell"}),
                         [](const ::testing::TestParamInfo<EngineFault>& info) { return info.param.label; });

// Shares the set-up but is a suite of its own, because the tests of EnumEngineFaults expect an
// exception for every row and these rows must succeed.
class EnumEngineAlternativeForms : public EnumEngineFaults {};

TEST_P(EnumEngineAlternativeForms, AreAcceptedAndSendValidStates) {
    auto block = custom(BlockKind::Tuning, kUsesOnOff);
    block->applyRebindingRulesInternal();
    EXPECT_EQ(block->getEnumTypeState()->status, cwb::EnumDataTypeState::kValid);
    const std::vector<std::string> states = sent("States");
    // One message per re-evaluation; the assertion also guards the access to states[0].
    ASSERT_EQ(states.size(), 1u);
    testsupport::expectParsesEverywhere(states[0]);
    testsupport::expectParsesEverywhere(stored(*block, "Configuration"));
}

INSTANTIATE_TEST_SUITE_P(Forms, EnumEngineAlternativeForms,
                         ::testing::Values(EngineFault{"LabelsAsOneText", "", "labelsAsChar"},
                                           EngineFault{"ValuesAsCell", "", "valuesAsCell"},
                                           EngineFault{"NestedLabelCells", "", "nestedLabelCells"}),
                         [](const ::testing::TestParamInfo<EngineFault>& info) { return info.param.label; });

// ---- a failing "set_param" -------------------------------------------------------

struct SetParamFault {
    const char* label;
    // A plain function pointer is enough, as the lambdas in the rows capture nothing.
    void (*raise)();
};

void PrintTo(const SetParamFault& f, std::ostream* os) { *os << f.label; }

class FailingSetParam : public RobustnessFixture, public ::testing::WithParamInterface<SetParamFault> {
protected:
    void SetUp() override {
        // Takes the place of the standard "set_param". The pointer is copied into the closure, so
        // the registered function does not depend on the test's parameter object.
        host::registerEngineFunction("set_param", [raise = GetParam().raise](int, kxArray*[], int, const kxArray* const[],
                                                                              const host::EngineOutput&) { raise(); });
    }
    // Puts the standard functions back, "set_param" among them, for the tests that follow.
    void TearDown() override { host::registerStandardEngineFunctions(); }
};

// The updates go through "set_param", so its failure comes before any change. paramUpdated() must
// swallow the error, whatever its type, and leave the snapshot as it was.
TEST_P(FailingSetParam, FrontEndUpdatesAreDroppedAndNothingChanges) {
    for (BlockKind kind : {BlockKind::SingleSignal, BlockKind::Tuning, BlockKind::Standalone}) {
        auto block = custom(kind, vxfuzz::sampleConfigurations()[1]);
        const auto before = vxfuzz::snapshot(*block);
        // Drops what making the block may have sent, so the check at the end sees only the
        // updates.
        recorder.clear();
        EXPECT_NO_THROW(block->paramUpdated("Configuration", u"{\"settings\":{},\"type\":\"Lamp\"}"));
        EXPECT_NO_THROW(block->paramUpdated("Configuration", u"{\"type\":\"Lamp\",\"silentUpdate\":false}"));
        EXPECT_NO_THROW(block->paramUpdated("Orientation", u"horizontal"));
        EXPECT_EQ(vxfuzz::snapshot(*block), before);
        EXPECT_TRUE(recorder.frontEnd().empty());
    }
}

// The last row throws an int, which a handler for std::exception would not catch.
INSTANTIATE_TEST_SUITE_P(
    Faults, FailingSetParam,
    ::testing::Values(SetParamFault{"EngineError", [] { throw host::EngineError("set_param failed"); }},
                      SetParamFault{"RuntimeError", [] { throw std::runtime_error("out of cheese"); }},
                      SetParamFault{"NotAnException", [] { throw 42; }}),
    [](const ::testing::TestParamInfo<SetParamFault>& info) { return info.param.label; });

// ---- a failing object-system allocation ---------------------------------------

class FailingAllocation : public RobustnessFixture {
protected:
    static void freshObjectSystem() {
        zcos::COSPackage::resetAll();
        vorlic_webblocks_customwebblocks_regfcn::testing::resetZCOSRegistrationFlagForTesting();
    }
    // Registers again after the reset, since other tests in this process call the methods by name
    // and need the packages to be there.
    void TearDown() override {
        utInjectAllocationFailure(-1);
        freshObjectSystem();
        vorlic_webblocks_customwebblocks_regfcn::registerZCOS();
    }
    // The argument stays owned by `h`, which lives until the call has returned.
    std::vector<KxArrayPtr> getConfiguration(double handle) {
        KxArrayPtr h(kxCreateDoubleScalar(handle));
        return zcos::callMethod("Kestrin.CustomWebBlocks.getConfiguration", {h.get()});
    }
};

TEST_F(FailingAllocation, RegistrationThatRunsOutOfMemoryStopsAndIsNotRetried) {
    // "Kestrin" exists, so registration allocates the sub-package info right away.
    for (int after = 0; after < 2; ++after) {
        freshObjectSystem();
        // Only the name is supplied, so this "Kestrin" brings no sub-packages and any found later
        // come from registration.
        struct Kestrin : zcos::COSPackageInfo {
            const char* getName() const override { return "Kestrin"; }
        };
        zcos::COSPackage::addPackage(zcos::internal::makeInterned("Kestrin"), new Kestrin);
        utInjectAllocationFailure(after);
        bool threw = false;
        try {
            vorlic_webblocks_customwebblocks_regfcn::registerZCOS();
        } catch (const fl::except::OutOfMemory&) {
            threw = true;
        }
        utInjectAllocationFailure(-1);
        // Only the first allocation is certain to happen. With `after` at 1, registration may
        // finish without reaching another one, and the round is then skipped.
        if (after == 0) {
            EXPECT_TRUE(threw) << "the first allocation of registration failed unnoticed";
        }
        if (!threw) continue;
        // The list is recorded and not compared with a fixed one: what matters is that the second
        // call leaves it the same.
        const auto subPackages = zcos::COSPackage::getPackage(zcos::internal::makeInterned("Kestrin"))->subPackageNames();
        vorlic_webblocks_customwebblocks_regfcn::registerZCOS();  // does nothing now
        EXPECT_EQ(zcos::COSPackage::getPackage(zcos::internal::makeInterned("Kestrin"))->subPackageNames(), subPackages);
    }
}

// Unlike registration, population has no once-only flag: a failed attempt must leave the package
// able to populate on the next call.
TEST_F(FailingAllocation, APopulationThatRunsOutOfMemoryIsRetriedAndNoBlockChanges) {
    auto block = custom(BlockKind::SingleSignal, vxfuzz::sampleConfigurations()[2]);
    const auto before = vxfuzz::snapshot(*block);
    int failures = 0;
    // Each round lets one more allocation through than the last, so the failure moves step by step
    // through the population until a call succeeds. The bound of 16 only keeps the loop finite.
    for (int after = 0; after < 16; ++after) {
        // Needed in every round, because the retry below leaves everything populated and nothing
        // more would be allocated.
        freshObjectSystem();
        vorlic_webblocks_customwebblocks_regfcn::registerZCOS();  // adds "Kestrin" only
        utInjectAllocationFailure(after);
        try {
            std::vector<KxArrayPtr> out = getConfiguration(block->getHandle());
            utInjectAllocationFailure(-1);
            ASSERT_EQ(out.size(), 1u);
            EXPECT_EQ(kxGetUString(out[0].get()), stored(*block, "Configuration"));
            break;  // no allocation left to fail
        } catch (const fl::except::OutOfMemory&) {
            utInjectAllocationFailure(-1);
            ++failures;
            // The next call populates again and finds the method.
            std::vector<KxArrayPtr> out = getConfiguration(block->getHandle());
            ASSERT_EQ(out.size(), 1u);
            ASSERT_TRUE(out[0]);
            EXPECT_EQ(kxGetUString(out[0].get()), stored(*block, "Configuration"));
        }
        // Reached after a failed round and its retry; neither may have altered the block.
        EXPECT_EQ(vxfuzz::snapshot(*block), before);
    }
    // Guards against a loop that ends at once because the injection never took effect.
    EXPECT_GE(failures, 2) << "the package infos and the four methods are allocated on population";
}

// ---- a front-end sink that throws -------------------------------------------------

class ThrowingFrontEnd : public RobustnessFixture {
protected:
    void SetUp() override {
        // The sink is shared by the process; it is kept here so that TearDown() can put it back.
        previous = host::getFrontEndSink();
        host::setFrontEndSink([](WebBlock*, const std::string& name, const host::FrontEndValue&) {
            throw std::runtime_error("front end gone while sending " + name);
        });
    }
    void TearDown() override { host::setFrontEndSink(previous); }
    host::FrontEndSink previous;
};

TEST_F(ThrowingFrontEnd, TheConfigurationIsStoredWholeOrNotAtAll) {
    auto block = custom(BlockKind::Tuning, vxfuzz::sampleConfigurations()[1]);
    const ustring next = u"{\"settings\":{\"BindingType\":\"param\"},\"type\":\"Lamp\",\"msgId\":3}";
    // The text is stored before it is echoed, so the exception reports a failed echo and not a
    // refused document.
    EXPECT_THROW(block->setParamByName("Configuration", next), std::runtime_error);
    // Stored before the echo failed: the new, cleaned document, complete.
    EXPECT_EQ(stored(*block, "Configuration"), *vxfuzz::expectedStoredConfiguration(next));
    EXPECT_EQ(block->getCustomBlockType(), u"Lamp");

    // A sink's exception does get through paramUpdated(), unlike one raised by "set_param". The
    // test asks only that the stored text is still well formed.
    EXPECT_THROW(block->paramUpdated("Configuration", u"{\"type\":\"Switch\",\"silentUpdate\":true}"),
                 std::runtime_error);
    testsupport::expectParsesEverywhere(stored(*block, "Configuration"));

    // A refused text sends nothing, so the sink is never reached.
    const ustring kept = stored(*block, "Configuration");
    // True means refused. Had anything been sent, the sink would have thrown instead.
    EXPECT_TRUE(block->setParamByName("Configuration", u"[1,2]"));
    EXPECT_EQ(stored(*block, "Configuration"), kept);
}

TEST_F(ThrowingFrontEnd, TheBackgroundColourAndItsTextChangeTogether) {
    auto block = custom(BlockKind::SingleSignal, vxfuzz::sampleConfigurations()[0]);
    EXPECT_THROW(block->setParamByName("CustomBackgroundColor", u"{\"color\":[0.25,0.5,1],\"show\":true}"),
                 std::runtime_error);
    EXPECT_EQ(stored(*block, "CustomBackgroundColor"), u"{\"color\":[0.25,0.5,1],\"show\":true}");
    ASSERT_NE(block->getBackgroundColor(), nullptr);
    // The second component of the array is green, so the parsed colour matches the stored text.
    EXPECT_DOUBLE_EQ(block->getBackgroundColor()->g, 0.5);
}

TEST_F(ThrowingFrontEnd, RefusedArraysChangeNothingAndAcceptedGaugeLimitsAreStoredWhole) {
    auto block = custom(BlockKind::SingleSignal, vxfuzz::sampleConfigurations()[0]);
    KxArrayPtr bad(kxCreateDoubleMatrix(1, 4, kxREAL));
    // Refused without an exception, which shows that nothing was sent.
    EXPECT_TRUE(block->setParamArrayByName("Limits", bad.get()));

    auto gauge = make(BlockKind::Gauge);
    KxArrayPtr limits(kxCreateDoubleMatrix(1, 3, kxREAL));
    // The order is minimum, interval, maximum: -5, 5, 50 ends up as GaugeMin "-5", TickInterval
    // "5" and GaugeMax "50".
    kxGetPr(limits.get())[0] = -5;
    kxGetPr(limits.get())[1] = 5;
    kxGetPr(limits.get())[2] = 50;
    EXPECT_THROW(gauge->setParamArrayByName("Limits", limits.get()), std::runtime_error);
    // The three texts are stored before the first is sent: all new, none lost.
    EXPECT_EQ(stored(*gauge, "GaugeMin"), u"-5");
    EXPECT_EQ(stored(*gauge, "GaugeMax"), u"50");
    EXPECT_EQ(stored(*gauge, "TickInterval"), u"5");
}

TEST_F(ThrowingFrontEnd, ScriptCallsLeaveTheConfigurationAlone) {
    auto block = custom(BlockKind::Tuning, vxfuzz::sampleConfigurations()[2]);
    const ustring before = stored(*block, "Configuration");
    KxArrayPtr handle(kxCreateDoubleScalar(block->getHandle()));
    // 15 is the length of the text in UTF-16 units, without a terminator.
    KxArrayPtr text(matrix::create(u"{\"type\":\"Knob\"}", 15));
    // Both outcomes are accepted, an exception or none; the test is about the stored document,
    // which the script call must not change.
    try {
        zcos::callMethod("Kestrin.CustomWebBlocks.updateConfiguration", {handle.get(), text.get()});
    } catch (const std::runtime_error&) {
        // The host's own sink failed; the method itself reports nothing.
    }
    EXPECT_EQ(stored(*block, "Configuration"), before);
}

// ---- a channel subscriber that throws ------------------------------------------------

TEST_F(RobustnessFixture, AFailedPublicationLeavesTheBlockReadyForTheNextValue) {
    auto block = custom(BlockKind::SingleSignal, vxfuzz::sampleConfigurations()[0]);
    const ustring before = stored(*block, "Configuration");
    const std::uint64_t token = host::subscribeChannel(
        "/vx_hmi", [](const std::string&, const std::string&, const std::string&, host::PublishPath) {
            throw std::runtime_error("subscriber failed");
        });
    // The subscriber's exception reaches the caller of publishValue().
    EXPECT_THROW(block->publishValue(1.5), std::runtime_error);
    host::unsubscribeChannel(token);
    // The latest value is kept although its publication failed, so readers of the text see 1.5 and
    // not an older value.
    EXPECT_EQ(block->copyLatestValueText(), "1.500000");
    // With the subscriber gone, the next value must go out as usual: the failure may not leave the
    // block stuck in the middle of a publication.
    block->publishValue(2.5);
    const auto publications = recorder.publications();
    // back() on an empty vector is undefined, so the test has to stop here if nothing was
    // published.
    ASSERT_FALSE(publications.empty());
    testsupport::expectParsesEverywhere(publications.back().text);
    EXPECT_NE(publications.back().text.find("2.5"), std::string::npos);
    EXPECT_EQ(stored(*block, "Configuration"), before);
}

}  // namespace
}  // namespace robustness
