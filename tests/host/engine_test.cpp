/*
 * Tests how the host registers named functions and evaluates them, and what it does when they
 * fail. host::evaluate raises exceptions, while vxsvFEVAL_NoThrow runs the same functions and
 * turns a failure into a diagnostic, with null meaning success. The last group runs the standard
 * set_param function through that second route against a block from ProbeSetup. Registered
 * functions, the evaluation observer and the info sink outlive a single call, so tests use a
 * scoped guard or put the previous hook back. Output arrays belong to the caller, which wraps them
 * in KxArrayPtr to free them.
 */
#include "probe_block.hpp"

#include "host/engine.hpp"
#include "host/message_catalog.hpp"
#include "host/test_support.hpp"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace {

using fl::i18n::to_utf8;

/// Registers a function for one test and removes it afterwards.
struct ScopedFunction {
    std::string name;
    // The member takes over n's text, so the registration below must use the member: n has been
    // moved from. The name is kept because the destructor unregisters by it.
    ScopedFunction(std::string n, host::EngineFunction fn) : name(std::move(n)) {
        host::registerEngineFunction(name, std::move(fn));
    }
    ~ScopedFunction() { host::unregisterEngineFunction(name); }
};

TEST(Engine, EvaluatesARegisteredFunctionWithItsInputsAndOutputs) {
    ScopedFunction add("test.add", [](int nlhs, kxArray* out[], int nrhs, const kxArray* const in[],
                                      const host::EngineOutput& io) {
        double sum = 0;
        for (int i = 0; i < nrhs; ++i) sum += kxGetScalar(in[i]);
        io.print(u"summed\n");
        if (nlhs > 0) out[0] = kxCreateDoubleScalar(sum);
        // a second output is left unset
    });
    EXPECT_TRUE(host::hasEngineFunction("test.add"));
    // The inputs stay owned by these two pointers; the engine only receives the raw addresses in
    // the array below.
    KxArrayPtr a(kxCreateDoubleScalar(2)), b(kxCreateDoubleScalar(40));
    const kxArray* in[] = {a.get(), b.get()};
    kxArray* out[2] = {reinterpret_cast<kxArray*>(0x1), reinterpret_cast<kxArray*>(0x1)};  // reset before the call
    ustring printed;
    host::EngineOutput io;
    io.out = &printed;
    // Asks for two outputs although the function sets only the first. The inputs 2 and 40 give 42,
    // and the printed text arrives through io.out.
    host::evaluate("test.add", 2, out, 2, in, io);
    KxArrayPtr result(out[0]);
    EXPECT_EQ(kxGetScalar(result.get()), 42.0);
    // The slot began as 0x1 and the function never touches it, so null proves that the engine
    // cleared it. Otherwise a caller would take the leftover for an array and free it.
    EXPECT_EQ(out[1], nullptr);
    EXPECT_EQ(printed, u"summed\n");
}

// Distinguishes exceptions thrown by the function, which pass through evaluate with their own
// type, from the engine's own complaints, which are EngineError.
TEST(Engine, FailuresRaiseAndLeaveNoOutputsBehind) {
    ScopedFunction partial("test.partial", [](int, kxArray* out[], int, const kxArray* const[], const host::EngineOutput&) {
        out[0] = kxCreateDoubleScalar(1);  // stored, then the function fails: must not leak
        throw std::runtime_error("half way");
    });
    kxArray* out[1] = {nullptr};
    EXPECT_THROW(host::evaluate("test.partial", 1, out, 0, nullptr), std::runtime_error);
    // The array stored before the throw must be gone from the slot, so a caller that frees its
    // outputs after a failure does not free it twice.
    EXPECT_EQ(out[0], nullptr);
    try {
        host::evaluate("test.nothing", 0, nullptr, 0, nullptr);
        ADD_FAILURE() << "an unknown function evaluated";
    } catch (const host::EngineError& e) {
        EXPECT_STREQ(e.what(), "Undefined function 'test.nothing'.");
    }
    // Three inconsistent calls: a negative output count, one output without an output array, and
    // two inputs without an input array. An EngineError, not the runtime_error that the function
    // throws, shows that its body was never reached.
    EXPECT_THROW(host::evaluate("test.partial", -1, nullptr, 0, nullptr), host::EngineError);
    EXPECT_THROW(host::evaluate("test.partial", 1, nullptr, 0, nullptr), host::EngineError);
    EXPECT_THROW(host::evaluate("test.partial", 0, nullptr, 2, nullptr), host::EngineError);
}

TEST(Engine, RegisteringAgainReplacesAndNullRemoves) {
    ScopedFunction f("test.version", [](int, kxArray* out[], int, const kxArray* const[], const host::EngineOutput&) {
        out[0] = kxCreateDoubleScalar(1);
    });
    // No unregistering is needed in between; the later function simply takes over the name, so the
    // result below is 2 and not 1.
    host::registerEngineFunction("test.version", [](int, kxArray* out[], int, const kxArray* const[],
                                                    const host::EngineOutput&) { out[0] = kxCreateDoubleScalar(2); });
    // Can stay uninitialised because evaluate resets the output slots before it calls the
    // function.
    kxArray* out[1];
    host::evaluate("test.version", 1, out, 0, nullptr);
    // The temporary KxArrayPtr lives until the end of the statement, so the scalar is read before
    // the array is freed.
    EXPECT_EQ(kxGetScalar(KxArrayPtr(out[0]).get()), 2.0);
    // The guard unregisters the same name once more at the end of the test, so removing a name
    // that is already gone has to be harmless.
    host::registerEngineFunction("test.version", nullptr);
    EXPECT_FALSE(host::hasEngineFunction("test.version"));
}

// The diagnostic's id tells the two sources apart: EngineError for the engine's own errors,
// CaughtException for anything else that was thrown. The original text travels as the single
// argument.
TEST(FevalNoThrow, TurnsEveryFailureIntoADiagnostic) {
    struct Case {
        const char* label;
        std::function<void()> body;
        const char* id;
        std::string argument;
    };
    // The last row throws an int, which has no text of its own and gets the fixed "unknown
    // exception". The out-of-memory row expects the wording of what() in libstdc++ and libc++; a
    // library that words it differently would fail that row.
    const Case cases[] = {
        {"engine error", [] { throw host::EngineError("bad engine"); }, "EngineError", "bad engine"},
        {"runtime error", [] { throw std::runtime_error("bad runtime"); }, "CaughtException", "bad runtime"},
        {"out of memory", [] { throw std::bad_alloc(); }, "CaughtException", "std::bad_alloc"},
        {"internal error", [] { throw VxInternalError("bad internal", "f", 1, "g"); }, "CaughtException",
         "bad internal"},
        {"not an exception", [] { throw 7; }, "CaughtException", "unknown exception"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A local copy that the lambda below captures by value, so the registered function carries
        // its own body and does not refer to the table.
        const auto body = c.body;
        ScopedFunction f("test.fails", [body](int, kxArray*[], int, const kxArray* const[], const host::EngineOutput&) {
            body();
        });
        vxsvDiagnostic d;
        EXPECT_NO_THROW(d = vxsvFEVAL_NoThrow(0, nullptr, 0, nullptr, "test.fails", nullptr, true, nullptr));
        // An assertion that ends the test, because the checks below dereference the diagnostic.
        ASSERT_TRUE(d);
        EXPECT_EQ(d->messageID().catalog, "VxHost:errors");
        EXPECT_EQ(d->messageID().id, c.id);
        ASSERT_EQ(d->arguments().size(), 1u);
        EXPECT_EQ(to_utf8(d->arguments()[0]), c.argument);
    }
    // A function that does not exist counts as an engine error. fullId joins catalogue and id with
    // a colon.
    const vxsvDiagnostic unknown = vxsvFEVAL_NoThrow(0, nullptr, 0, nullptr, "test.none", nullptr, true, nullptr);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->messageID().fullId(), "VxHost:errors:EngineError");
    // A null function name also comes back as a diagnostic and not as a crash or an exception.
    EXPECT_TRUE(vxsvFEVAL_NoThrow(0, nullptr, 0, nullptr, nullptr, nullptr, true, nullptr));
}

TEST(FevalNoThrow, SuccessGivesNullAndTheOutputs) {
    ScopedFunction f("test.ok", [](int, kxArray* out[], int nrhs, const kxArray* const in[], const host::EngineOutput&) {
        // With its one input of 21 the function returns 42; a result of -1 would mean that the
        // input count was lost on the way.
        out[0] = kxCreateDoubleScalar(nrhs == 1 ? kxGetScalar(in[0]) * 2 : -1);
    });
    KxArrayPtr x(kxCreateDoubleScalar(21));
    kxArray* in[] = {x.get()};
    kxArray* out[1] = {nullptr};
    EXPECT_FALSE(vxsvFEVAL_NoThrow(1, out, 1, in, "test.ok", nullptr, false, nullptr));
    EXPECT_EQ(kxGetScalar(KxArrayPtr(out[0]).get()), 42.0);
}

TEST(EngineObserver, SeesEveryEvaluationBeforeItRunsAndCanBeRestored) {
    std::vector<std::string> seen;
    ScopedFunction f("test.watched", [&seen](int, kxArray*[], int, const kxArray* const[], const host::EngineOutput&) {
        seen.push_back("ran");
    });
    // Setting an observer returns the one it replaces. It must be put back before this test ends,
    // since the new one refers to the local vector.
    const host::EvaluationObserver previous =
        host::setEvaluationObserver([&seen](const std::string& name, int nrhs, const kxArray* const[]) {
            seen.push_back(name + "/" + std::to_string(nrhs));
        });
    KxArrayPtr x(kxCreateString("a"));
    kxArray* in[] = {x.get()};
    vxsvFEVAL_NoThrow(0, nullptr, 1, in, "test.watched", nullptr, true, nullptr);
    // No such function exists, yet the observer is still told of the attempt: it is called before
    // the name is found to be unknown.
    vxsvFEVAL_NoThrow(0, nullptr, 0, nullptr, "test.unknown", nullptr, true, nullptr);
    host::setEvaluationObserver(previous);
    vxsvFEVAL_NoThrow(0, nullptr, 0, nullptr, "test.watched", nullptr, true, nullptr);
    // The first call gives the observer's entry and then "ran", the unknown name gives an entry
    // only, and the call after the restore gives "ran" only.
    EXPECT_EQ(seen, (std::vector<std::string>{"test.watched/1", "ran", "test.unknown/0", "ran"}));
}

TEST(ReportAsInfo, PassesTheTextLiterallyToTheSink) {
    std::vector<ustring> infos;
    const host::InfoSink previous = host::setInfoSink([&infos](const ustring& t) { infos.push_back(t); });
    // Texts that a formatting step would damage: percent signs, a placeholder, a line break,
    // nothing at all. The last needs its length of 10 spelled out, since the constructor would
    // otherwise stop at the nul after three characters.
    const ustring texts[] = {u"%s %n %d {0} %%", u"", u"line\nline", ustring(u"nul\0inside", 10)};
    for (const ustring& t : texts) vxsvReportAsInfo(t);
    host::setInfoSink(previous);
    // The empty text counts too, so four calls give four messages. The loop below indexes up to 3
    // and relies on this assertion.
    ASSERT_EQ(infos.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(infos[i], texts[i]);
}

TEST(ReportAsInfo, DefaultSinkWritesTheLiteralTextToStandardError) {
    // A null sink selects the default one, whichever sink was active before.
    const host::InfoSink previous = host::setInfoSink(nullptr);
    ::testing::internal::CaptureStderr();
    vxsvReportAsInfo(u"100% %s done");
    const std::string written = ::testing::internal::GetCapturedStderr();
    host::setInfoSink(previous);
    // The default sink adds a line break of its own and prints %s unchanged, so the text is never
    // used as a format string.
    EXPECT_EQ(written, "100% %s done\n");
}

// ---- set_param -----------------------------------------------------------

class SetParam : public ::testing::Test {
protected:
    // Runs before each test of this fixture, so the registration is repeated; that works because
    // registering a name again replaces the old function.
    void SetUp() override { host::registerStandardEngineFunctions(); }

    /// Runs "set_param" as the plug-in does; the arrays are destroyed after.
    vxsvDiagnostic run(std::vector<KxArrayPtr> args) {
        // Borrowed pointers only: args was passed by value and owns the arrays until run returns,
        // which is after the call has finished with them.
        std::vector<kxArray*> in;
        for (auto& a : args) in.push_back(a.get());
        return vxsvFEVAL_NoThrow(0, nullptr, static_cast<int>(in.size()), in.data(), "set_param", nullptr, true,
                                 nullptr);
    }
    // A block is addressed by its numeric handle, carried as a double scalar. set_param has to
    // find the prototype again from that number.
    KxArrayPtr handle() { return KxArrayPtr(kxCreateDoubleScalar(setup.prototype->getHandle())); }
    static KxArrayPtr text(const char* t) { return KxArrayPtr(kxCreateString(t)); }

    probe::ProbeSetup setup;
    probe::SinkCapture sink;
};

TEST_F(SetParam, SetsTheParameterThroughItsDescriptor) {
    std::vector<KxArrayPtr> args;
    args.push_back(handle());
    args.push_back(text("Plain"));
    args.push_back(text("hello"));
    EXPECT_FALSE(run(std::move(args)));
    const int id = setup.id("Plain");
    EXPECT_EQ(setup.prototype->getGrParamUValue(id), u"hello");
    EXPECT_TRUE(setup.prototype->getGrPrmChangedByUser(id));
    // The setter ran exactly once, and the call also marked the parameter as changed by the user
    // and reported the change. A raw store would have skipped these.
    EXPECT_EQ(setup.table.plainSetterCalls, 1);
    EXPECT_EQ(setup.prototype->changes, std::vector<std::string>{"Plain"});
}

TEST_F(SetParam, AnEmptyDoubleMeansTheEmptyText) {
    // Starts from a text that is not empty, so the empty result at the end can only come from the
    // call under test.
    setup.prototype->setParamByName("Plain", u"before");
    std::vector<KxArrayPtr> args;
    args.push_back(handle());
    args.push_back(text("Plain"));
    args.push_back(KxArrayPtr(kxCreateDoubleMatrix(0, 0, kxREAL)));
    EXPECT_FALSE(run(std::move(args)));
    EXPECT_EQ(setup.prototype->getGrParamUValue(setup.id("Plain")), u"");
}

TEST_F(SetParam, PassesArraysToEngineArrayParameters) {
    KxArrayPtr limits(kxCreateDoubleMatrix(1, 3, kxREAL));
    kxGetPr(limits.get())[2] = 100;
    std::vector<KxArrayPtr> args;
    args.push_back(handle());
    args.push_back(text("Limits"));
    // The array is handed over here, so limits is empty afterwards and the checks below must read
    // the array that the table recorded.
    args.push_back(std::move(limits));
    EXPECT_FALSE(run(std::move(args)));
    ASSERT_TRUE(setup.table.lastArray);
    EXPECT_EQ(kxGetNumberOfElements(setup.table.lastArray.get()), 3u);
    EXPECT_EQ(kxGetPr(setup.table.lastArray.get())[2], 100.0);
}

// Walks through the ways a set_param call can fail: wrong argument count, an argument of the wrong
// kind, an unknown block or parameter, and a setter that rejects or throws. Each must end in a
// diagnostic whose message names the problem.
TEST_F(SetParam, ReportsBadArgumentsAndFailingSetters) {
    struct Case {
        const char* label;
        // A function and not a ready list, because run consumes the arrays it gets. Each case
        // builds its arrays only when its turn comes.
        std::function<std::vector<KxArrayPtr>()> args;
        std::string messagePart;
    };
    // Takes over three arrays and keeps them in the order set_param expects: handle, name, value.
    const auto three = [this](KxArrayPtr h, KxArrayPtr n, KxArrayPtr v) {
        std::vector<KxArrayPtr> a;
        a.push_back(std::move(h));
        a.push_back(std::move(n));
        a.push_back(std::move(v));
        return a;
    };
    // Where the wording comes from the message catalogue, the expected text is looked up there
    // too, so rewording an entry does not break the test. The array of 5 elements is refused,
    // whereas the test above passes one of 3.
    const Case cases[] = {
        {"two arguments", [&] { std::vector<KxArrayPtr> a; a.push_back(handle()); a.push_back(text("Plain")); return a; },
         "expects 3 arguments"},
        {"handle is text", [&] { return three(text("1"), text("Plain"), text("v")); }, "block handle"},
        {"handle is a row", [&] { return three(KxArrayPtr(kxCreateDoubleMatrix(1, 2, kxREAL)), text("Plain"), text("v")); },
         "block handle"},
        {"no such block", [&] { return three(KxArrayPtr(kxCreateDoubleScalar(-12345)), text("Plain"), text("v")); },
         "no block has the handle -12345"},
        {"name is a number", [&] { return three(handle(), KxArrayPtr(kxCreateDoubleScalar(1)), text("v")); },
         "parameter name"},
        {"unknown parameter", [&] { return three(handle(), text("NoSuch"), text("v")); }, "NoSuch"},
        {"setter rejects", [&] { return three(handle(), text("Checked"), text("bad")); },
         to_utf8(host::messageText("VxHost:params", "InvalidValue", {u"Checked"}))},
        {"setter throws", [&] { return three(handle(), text("Throwing"), text("x")); }, "setter failed"},
        {"array too long", [&] { return three(handle(), text("Limits"), KxArrayPtr(kxCreateDoubleMatrix(1, 5, kxREAL))); },
         to_utf8(host::messageText("VorlicHMI:dialogs", "InvalidLimitsParam"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const vxsvDiagnostic d = run(c.args());
        ASSERT_TRUE(d);
        // Looks for a part of the message only, so the surrounding wording may change; the full
        // text is printed on failure.
        EXPECT_NE(to_utf8(d->message()).find(c.messagePart), std::string::npos) << to_utf8(d->message());
    }
    // Nothing was stored by any failed call.
    EXPECT_FALSE(setup.prototype->hasGrParamValue(setup.id("Checked")));
    EXPECT_FALSE(setup.table.lastArray);
}

}  // namespace
