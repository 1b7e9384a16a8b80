/*
 * Tests the host's test helpers themselves, so that tests built on them can rely on what they
 * report. Recorder is checked for the front-end values, publications, engine calls and infos it
 * collects, and for giving the sinks back when recorders are nested. The enum engine double is
 * called through the command distributor's queue, and its answers, printed text, failures and
 * deliberately wrong result shapes are checked. Installing the double resets its settings, so a
 * test installs it first and changes settings afterwards.
 */
#include "host/command_distributor.hpp"
#include "host/test_support.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

using host::testing::Recorder;

void sendToFrontEnd(const std::string& name, const host::FrontEndValue& value) {
    // The current sink is fetched on each call, so a message goes to whichever recorder is
    // installed at that moment and is dropped if there is none. No block is passed.
    if (const host::FrontEndSink sink = host::getFrontEndSink()) sink(nullptr, name, value);
}

TEST(Recorder, RecordsFrontEndChannelsEngineCallsAndInfos) {
    Recorder rec;
    sendToFrontEnd("updateConfig", ustring(u"{\"a\":1}"));
    sendToFrontEnd("flag", true);
    vx_observer::msgservice::publish("/vx_hmi", "text");
    vx_observer::JavaInterfaceToWeb::publish("/gauge", "g", "x");
    KxArrayPtr h(kxCreateDoubleScalar(0.1)), n(kxCreateString("Name")), cell(kxCreateCellMatrix(1, 1));
    // One argument of each kind the recorder has to print: a number, text, an array with no simple
    // text form, and a null.
    kxArray* in[] = {h.get(), n.get(), cell.get(), nullptr};
    vxsvFEVAL_NoThrow(0, nullptr, 4, in, "rec.unknown", nullptr, true, nullptr);
    // The percent sign must arrive untouched, which shows that the message is not used as a format
    // string.
    vxsvReportAsInfo(u"%s info");

    const auto fe = rec.frontEnd();
    ASSERT_EQ(fe.size(), 2u);
    EXPECT_EQ(fe[0].name, "updateConfig");
    EXPECT_EQ(fe[0].text(), "{\"a\":1}");
    EXPECT_FALSE(fe[0].isBoolean());
    EXPECT_EQ(fe[1].text(), "true");
    EXPECT_TRUE(fe[1].isBoolean());
    // The value was sent without a block, so there is no handle to report and zero is recorded.
    EXPECT_EQ(fe[1].handle, 0.0);
    EXPECT_EQ(rec.frontEndNamed("flag").size(), 1u);
    EXPECT_TRUE(rec.frontEndNamed("none").empty());

    const auto pubs = rec.publications();
    ASSERT_EQ(pubs.size(), 2u);
    EXPECT_EQ(pubs[0].channel, "/vx_hmi");
    EXPECT_EQ(pubs[0].path, host::PublishPath::MessageService);
    EXPECT_EQ(pubs[1].extra, "x");
    EXPECT_EQ(pubs[1].path, host::PublishPath::JavaInterfaceToWeb);

    const auto calls = rec.engineCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].function, "rec.unknown");
    // Numbers are written with 17 significant digits, enough to tell any two doubles apart, so 0.1
    // appears as 0.10000000000000001.
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"0.10000000000000001", "Name", "<cell>", "<null>"}));
    EXPECT_EQ(rec.infos(), std::vector<ustring>{u"%s info"});

    rec.clear();
    EXPECT_TRUE(rec.frontEnd().empty() && rec.publications().empty() && rec.engineCalls().empty() && rec.infos().empty());
}

TEST(Recorder, NestedRecordersRestoreThePreviousSinks) {
    Recorder outer;
    {
        // The inner recorder takes over the front-end and info sinks for this scope, while
        // publications are delivered to both recorders.
        Recorder inner;
        sendToFrontEnd("a", true);
        vxsvReportAsInfo(u"inner");
        vx_observer::msgservice::publish("/c", "both hear it");
        EXPECT_EQ(inner.frontEnd().size(), 1u);
    }
    sendToFrontEnd("b", false);
    vxsvReportAsInfo(u"outer");
    // "a" went to the inner recorder alone, so "b" is the single message here.
    EXPECT_EQ(outer.frontEnd().size(), 1u);
    EXPECT_EQ(outer.frontEnd()[0].name, "b");
    EXPECT_EQ(outer.infos(), std::vector<ustring>{u"outer"});
    EXPECT_EQ(outer.publications().size(), 1u);
}

/// Runs the double through the command distributor, as the plug-in does.
struct EnumResult {
    cmddistributor::Results results;
    ustring out, err;
};

EnumResult askEngine(const std::string& typeName) {
    EnumResult r;
    // The streams write into the strings of r, and the options hold pointers to the streams.
    // Waiting with get() before returning keeps all of them alive while the command runs.
    cmddistributor::OutputStream out(r.out), err(r.err);
    cmddistributor::RunOptions options;
    options.outputSink = &out;
    options.errorSink = &err;
    KxArrayPtr name(kxCreateString(typeName.c_str()));
    // Asks for three results: a validity flag, the values and the labels, in that order. A failure
    // in the engine surfaces as an exception from this statement.
    r.results = cmddistributor::currentLocalEngine()
                    .queue("vorlic.hmi.getEnumDefintionForValidType", {name.get()}, 3, options)
                    .get();
    return r;
}

TEST(EnumEngineDouble, AnswersKnownAndUnknownTypes) {
    host::testing::installEnumEngineDouble();
    const EnumResult r = askEngine("TrafficLight");
    ASSERT_EQ(r.results.size(), 3u);
    EXPECT_TRUE(kxIsLogical(r.results[0].get()));
    EXPECT_EQ(kxGetScalar(r.results[0].get()), 1.0);
    ASSERT_EQ(kxGetNumberOfElements(r.results[1].get()), 3u);
    // Engine data is indexed from zero here, so index 2 is the third value and cell 1 below is the
    // second label.
    EXPECT_EQ(kxGetPr(r.results[1].get())[2], 3.0);
    ASSERT_TRUE(kxIsCell(r.results[2].get()));
    EXPECT_EQ(kxGetUtf8String(kxGetCell(r.results[2].get(), 1)), "Yellow");

    const EnumResult unknown = askEngine("NoSuchType");
    // An unknown type is an answer and not a failure: the flag is 0 and the other two results are
    // present but empty.
    EXPECT_EQ(kxGetScalar(unknown.results[0].get()), 0.0);
    EXPECT_TRUE(kxIsEmpty(unknown.results[1].get()));
    EXPECT_TRUE(kxIsEmpty(unknown.results[2].get()));
}

TEST(EnumEngineDouble, PrintsFailsAndReturnsWrongKindsOnRequest) {
    // The reference is to the installed double, so later changes to its members affect the next
    // call without a new install.
    host::testing::EnumEngineDouble& d = host::testing::installEnumEngineDouble();
    d.printOut = u"out text";
    d.printErr = u"err text";
    d.failWith = "engine broke";
    try {
        askEngine("OnOff");
        ADD_FAILURE() << "no failure";
    } catch (const host::EngineError& e) {
        EXPECT_STREQ(e.what(), "engine broke");
    }
    // Must be cleared, or the next call would throw too. The print texts stay set and are checked
    // next.
    d.failWith.clear();
    const EnumResult printed = askEngine("OnOff");
    EXPECT_EQ(printed.out, u"out text");
    EXPECT_EQ(printed.err, u"err text");

    struct Mode {
        const char* mode;
        std::function<void(const cmddistributor::Results&)> check;
    };
    // Each mode spoils one result, and its check looks at that one: index 0 is the validity flag,
    // 1 the values and 2 the labels.
    const Mode modes[] = {
        {"cellValid", [](const cmddistributor::Results& r) { EXPECT_TRUE(kxIsCell(r[0].get())); }},
        {"structValues", [](const cmddistributor::Results& r) { EXPECT_TRUE(kxIsStruct(r[1].get())); }},
        {"missingLabels", [](const cmddistributor::Results& r) { EXPECT_FALSE(r[2]); }},
        {"labelsAsChar", [](const cmddistributor::Results& r) { EXPECT_EQ(kxGetUtf8String(r[2].get()), "Off"); }},
        {"valuesAsCell",
         [](const cmddistributor::Results& r) {
             // A failed ASSERT returns only from this lambda, so the remaining modes are still
             // tried.
             ASSERT_TRUE(kxIsCell(r[1].get()));
             EXPECT_EQ(kxGetScalar(kxGetCell(r[1].get(), 1)), 1.0);
         }},
        {"nestedLabelCells",
         [](const cmddistributor::Results& r) {
             // The label sits one level deeper than usual: the outer cell holds a cell, which
             // holds the text. The wrapper is borrowed from the result and must not be freed.
             const kxArray* wrapper = kxGetCell(r[2].get(), 0);
             ASSERT_TRUE(kxIsCell(wrapper));
             EXPECT_EQ(kxGetUtf8String(kxGetCell(wrapper, 0)), "Off");
         }},
        {"missingLabelCell",
         [](const cmddistributor::Results& r) {
             EXPECT_TRUE(kxGetCell(r[2].get(), 0));
             // The label array itself exists and its first label is present; the second slot is
             // null, unlike "missingLabels", where the whole result is absent.
             EXPECT_FALSE(kxGetCell(r[2].get(), 1));
         }},
    };
    for (const Mode& m : modes) {
        // Names the mode in failure messages, since the checks themselves do not mention it.
        SCOPED_TRACE(m.mode);
        d.resultMode = m.mode;
        // The temporary result lives until the check returns, so the arrays it borrows stay valid.
        m.check(askEngine("OnOff").results);
    }
    // A new install brings the defaults back.
    EXPECT_TRUE(host::testing::installEnumEngineDouble().resultMode.empty());
    EXPECT_EQ(host::testing::installEnumEngineDouble().types.size(), 3u);
}

}  // namespace
