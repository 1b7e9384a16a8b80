/*
 * Exercises the package registry and the calls made through it. A package is registered with an
 * info object that fills it with subpackages and methods only when its contents are first needed,
 * and callMethod then finds a method by its dotted name, converts the arguments to the declared
 * types and returns owned outputs. The test infos and methods count themselves in one global, so
 * each test can check ownership. The fixture resets the registry after each test, because packages
 * would otherwise carry over to the next one.
 */
#include "host/memory.hpp"
#include "host/zcos.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <new>

namespace {

using zcos::COSArgument;
using zcos::COSMethodInfo;
using zcos::COSMethodSignature;
using zcos::COSPackage;
using zcos::COSPackageInfo;
using zcos::internal::makeInterned;

// Number of test infos and methods now alive. Constructors raise it and destructors lower it, so a
// leak leaves it above 0 and a double destruction takes it below.
int gLiveObjects = 0;

/// Allocates as the plug-in's info classes do: zero-filled, through the host.
struct HostAllocated {
    static void* operator new(std::size_t size) {
        // An operator new that may throw must not return null, so a failed host allocation becomes
        // an exception and the constructor never runs.
        if (void* p = utCalloc(1, size)) return p;
        throw fl::except::OutOfMemory();
    }
    static void operator delete(void* p) { utFree(p); }
};

// A package info whose contents come from a callback, so each test decides what population adds or
// whether it throws. The registry takes ownership of it when it is added.
class TestPackageInfo : public COSPackageInfo, public HostAllocated {
public:
    using Populate = std::function<void(COSPackage*)>;
    TestPackageInfo(const char* name, Populate populate) : fName(name), fPopulate(std::move(populate)) { ++gLiveObjects; }
    ~TestPackageInfo() override { --gLiveObjects; }
    const char* getName() const override { return fName; }
    void populatePackage(COSPackage* package) override {
        // Counted before the callback runs, so an attempt that throws is counted too.
        ++populateCalls;
        if (fPopulate) fPopulate(package);
    }
    int populateCalls = 0;

private:
    // Borrowed, not copied: the text must outlive the info. The tests pass string literals.
    const char* fName;
    Populate fPopulate;
};

// A method with a declared signature and a body given as a callback. Like the infos, it is handed
// over to a package, which destroys it when it is replaced or at reset.
class TestMethod : public COSMethodInfo, public HostAllocated {
public:
    using Body = std::function<void(const std::vector<COSArgument>&, int&, kxArray**)>;
    TestMethod(const char* name, std::vector<const char*> inputs, std::vector<const char*> outputs, Body body)
        : fName(makeInterned(name)), fSignature(COSMethodSignature::createMethodSignature()), fBody(std::move(body)) {
        for (const char* t : inputs) fSignature->addInput(makeInterned(t));
        for (const char* t : outputs) fSignature->addOutput(makeInterned(t));
        ++gLiveObjects;
    }
    ~TestMethod() override {
        // The signature came from createMethodSignature as a raw pointer and belongs to this
        // method.
        delete fSignature;
        --gLiveObjects;
    }
    const char* getName() const override { return fName.c_str(); }
    const COSMethodSignature* getSignature() const override { return fSignature; }
    void invoke(zcos::COSInvokeContext*, const std::vector<COSArgument>& inputs, int& count, kxArray** outputs) override {
        // Without a body, the count and the outputs are left as the caller set them.
        if (fBody) fBody(inputs, count, outputs);
    }
    bool isStatic() const override { return true; }

private:
    zcos::Name fName;
    COSMethodSignature* fSignature;
    Body fBody;
};

// Base fixture that empties the registry after each test and checks that nothing was left behind.
class Zcos : public ::testing::Test {
protected:
    void TearDown() override {
        // The reset must come before the count is checked, since the registry still owns the
        // objects until then. The test's locals are already gone by now, so callbacks that
        // captured them by reference must not run again.
        COSPackage::resetAll();
        EXPECT_EQ(gLiveObjects, 0) << "every info and method is destroyed at reset";
    }
};

TEST_F(Zcos, InternedNamesShareOneText) {
    // The second text is joined at run time so that it starts out in a different buffer from the
    // literal. The equal addresses below therefore come from interning, not from the compiler
    // merging literals.
    const zcos::Name a = makeInterned("Kestrin"), b = makeInterned(std::string("Kest") + "rin"), c = makeInterned("k");
    EXPECT_EQ(a, b);
    EXPECT_EQ(&a.str(), &b.str());
    EXPECT_NE(a, c);
    EXPECT_STREQ(a.c_str(), "Kestrin");
    EXPECT_TRUE(zcos::Name().empty());
    EXPECT_EQ(zcos::Name().str(), "");
}

TEST_F(Zcos, PackagesArePopulatedLazilyAndOnce) {
    // Stays null until Top is populated, because the callback below creates the sub info.
    TestPackageInfo* subInfo = nullptr;
    auto* topInfo = new TestPackageInfo("Top", [&](COSPackage* p) {
        subInfo = new TestPackageInfo("Sub", [](COSPackage* sub) {
            sub->addMethod(new TestMethod("m", {}, {}, nullptr));
        });
        p->addSubPackage(makeInterned("Sub"), subInfo);
    });
    COSPackage* top = COSPackage::addPackage(makeInterned("Top"), topInfo);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->fullName(), "Top");
    EXPECT_EQ(COSPackage::getPackage(makeInterned("Top")), top);
    EXPECT_EQ(topInfo->populateCalls, 0) << "looking up the package itself needs no contents";
    EXPECT_FALSE(top->isPopulated());

    // Resolving a path populates the parents but not the last package: Top must be filled to find
    // Sub, while Sub itself stays empty.
    COSPackage* sub = COSPackage::getPackage(makeInterned("Top.Sub"));
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->fullName(), "Top.Sub");
    EXPECT_EQ(topInfo->populateCalls, 1);
    EXPECT_EQ(subInfo->populateCalls, 0);
    // Listing the names does not trigger population, so the list is still empty although Sub's
    // info would add "m".
    EXPECT_TRUE(sub->methodNames().empty());

    // Looking up a method needs the contents, so this is the call that populates Sub.
    EXPECT_TRUE(sub->findMethod("m"));
    EXPECT_EQ(subInfo->populateCalls, 1);
    EXPECT_FALSE(sub->findMethod("absent"));
    COSPackage::getPackage(makeInterned("Top.Sub"));
    EXPECT_EQ(topInfo->populateCalls, 1);
    EXPECT_EQ(subInfo->populateCalls, 1);
    EXPECT_EQ(top->subPackageNames(), std::vector<std::string>{"Sub"});

    // Besides unknown names, this covers an empty name and empty parts before or after a dot. They
    // must give null, not the nearest existing package.
    const char* absent[] = {"Nope", "Top.Nope", "Top.Sub.Deeper", "", "Top.", ".Top"};
    for (const char* name : absent) EXPECT_EQ(COSPackage::getPackage(makeInterned(name)), nullptr) << name;
}

TEST_F(Zcos, AddingAnExistingNameKeepsTheFirstAndDestroysTheNewInfo) {
    auto* first = new TestPackageInfo("P", nullptr);
    COSPackage* p = COSPackage::addPackage(makeInterned("P"), first);
    EXPECT_EQ(gLiveObjects, 1);
    // The add returns the package already there and destroys the info passed in, so the caller
    // must not use that info afterwards. The count goes to 2 for a moment and back to 1.
    EXPECT_EQ(COSPackage::addPackage(makeInterned("P"), new TestPackageInfo("P", nullptr)), p);
    EXPECT_EQ(gLiveObjects, 1);
    EXPECT_EQ(p->info(), first);
    COSPackage* s = p->addSubPackage(makeInterned("S"), new TestPackageInfo("S", nullptr));
    EXPECT_EQ(p->addSubPackage(makeInterned("S"), new TestPackageInfo("S", nullptr)), s);
    EXPECT_EQ(gLiveObjects, 2);
    // A dotted name whose parent does not exist gives null. The info is destroyed even then, so
    // the count stays at 2, for P and S.
    EXPECT_EQ(COSPackage::addPackage(makeInterned("A.B"), new TestPackageInfo("B", nullptr)), nullptr);
    EXPECT_EQ(gLiveObjects, 2);
}

TEST_F(Zcos, AddMethodReplacesAMethodOfTheSameName) {
    COSPackage* p = COSPackage::addPackage(makeInterned("R"), new TestPackageInfo("R", nullptr));
    // The two bodies return 1 and 2, so the result of the call shows which of them survived.
    p->addMethod(new TestMethod("m", {}, {"any"}, [](const std::vector<COSArgument>&, int& n, kxArray** out) {
        n = 1;
        out[0] = kxCreateDoubleScalar(1);
    }));
    p->addMethod(new TestMethod("m", {}, {"any"}, [](const std::vector<COSArgument>&, int& n, kxArray** out) {
        n = 1;
        out[0] = kxCreateDoubleScalar(2);
    }));
    // Adding null is ignored and leaves the existing method in place.
    p->addMethod(nullptr);
    EXPECT_EQ(p->methodNames(), std::vector<std::string>{"m"});
    EXPECT_EQ(gLiveObjects, 2);  // the package info and the second method
    // The returned vector owns the array and lives until the end of this statement, so the raw
    // pointer is still valid while it is read.
    EXPECT_EQ(kxGetScalar(zcos::callMethod("R.m", {})[0].get()), 2.0);
}

TEST_F(Zcos, AFailedPopulationPropagatesAndIsRetried) {
    int attempts = 0;
    // The first attempt fails halfway, after "early" was added. The second runs the whole callback
    // again, and "early" must still be listed just once.
    COSPackage::addPackage(makeInterned("Flaky"), new TestPackageInfo("Flaky", [&](COSPackage* p) {
        p->addMethod(new TestMethod("early", {}, {}, nullptr));
        if (++attempts == 1) throw fl::except::OutOfMemory();
        p->addMethod(new TestMethod("late", {}, {}, nullptr));
    }));
    COSPackage* p = COSPackage::getPackage(makeInterned("Flaky"));
    EXPECT_THROW(p->findMethod("late"), fl::except::OutOfMemory);
    // The package is marked as populated only after success, which is what lets the next lookup
    // try again.
    EXPECT_FALSE(p->isPopulated());
    EXPECT_TRUE(p->findMethod("late"));
    EXPECT_EQ(p->methodNames(), (std::vector<std::string>{"early", "late"}));
}

TEST_F(Zcos, HostAllocationFailureOfAnInfoThrowsOutOfMemory) {
    // With 0, the very next host allocation fails.
    utInjectAllocationFailure(0);
    EXPECT_THROW(new TestPackageInfo("X", nullptr), fl::except::OutOfMemory);
    // The constructor never ran, so the count did not move.
    EXPECT_EQ(gLiveObjects, 0);
}

// Adds a package "Calls" whose methods cover the ways a call can go: a full conversion, a null
// output, no outputs, an exception, a wrong output count and an unsupported type.
class ZcosCall : public Zcos {
protected:
    void SetUp() override {
        // The callback captures the fixture, which is still alive in TearDown. It runs at the
        // first lookup of a method, not here.
        COSPackage* p = COSPackage::addPackage(makeInterned("Calls"), new TestPackageInfo("Calls", [this](COSPackage* pkg) {
            pkg->addMethod(new TestMethod(
                "echo", {"double scalar", "unicodeString", "any"}, {"any"},
                [this](const std::vector<COSArgument>& in, int& n, kxArray** out) {
                    // Numbers and texts are copied out, but an "any" argument is stored as the
                    // caller's pointer, valid only while the caller keeps that array.
                    received = in;
                    n = 1;
                    out[0] = kxCreateDoubleScalar(std::get<double>(in[0]));
                }));
            pkg->addMethod(new TestMethod("nothing", {}, {"any"}, [](const std::vector<COSArgument>&, int& n, kxArray**) {
                n = 1;  // a null output
            }));
            pkg->addMethod(new TestMethod("none", {}, {}, nullptr));
            pkg->addMethod(new TestMethod("throws", {}, {"any"}, [](const std::vector<COSArgument>&, int& n, kxArray** out) {
                n = 1;
                out[0] = kxCreateDoubleScalar(1);  // released when invoke fails
                throw std::runtime_error("invoke failed");
            }));
            pkg->addMethod(new TestMethod("tooMany", {}, {"any"}, [](const std::vector<COSArgument>&, int& n, kxArray** out) {
                out[0] = kxCreateDoubleScalar(1);
                // Reports more outputs than the one declared, which callMethod must refuse.
                n = 3;
            }));
            // The unknown type name is accepted at registration; the error comes only when an
            // argument has to be converted.
            pkg->addMethod(new TestMethod("oddType", {"int8"}, {}, nullptr));
        }));
        ASSERT_TRUE(p);
    }
    // Arguments of the last "echo" call. A call rejected before the body runs leaves the earlier
    // ones here.
    std::vector<COSArgument> received;
};

TEST_F(ZcosCall, ConvertsArgumentsToTheDeclaredTypes) {
    // The name is UTF-8: each é takes two bytes, so the 5 bytes become 3 UTF-16 units in the check
    // below.
    const KxArrayPtr handle(kxCreateDoubleScalar(3.5)), name(kxCreateString("\xC3\xA9t\xC3\xA9")),
        any(kxCreateCellMatrix(1, 2));
    std::vector<KxArrayPtr> out = zcos::callMethod("Calls.echo", {handle.get(), name.get(), any.get()});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(kxGetScalar(out[0].get()), 3.5);
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(std::get<double>(received[0]), 3.5);
    EXPECT_EQ(std::get<ustring>(received[1]), u"\u00E9t\u00E9");
    // "any" is passed through unconverted, so the very same pointer arrives.
    EXPECT_EQ(std::get<const kxArray*>(received[2]), any.get());
}

TEST_F(ZcosCall, AcceptsEveryRealScalarAndEveryTextForm) {
    const std::size_t one[] = {1, 1};
    KxArrayPtr single(kxCreateNumericArray(2, one, kxSINGLE_CLASS, kxREAL));
    // 2.5 is exact in single precision, so widening it to double allows an exact comparison.
    static_cast<float*>(kxGetData(single.get()))[0] = 2.5f;
    KxArrayPtr int32(kxCreateNumericArray(2, one, kxINT32_CLASS, kxREAL));
    static_cast<std::int32_t*>(kxGetData(int32.get()))[0] = -4;
    struct Case {
        kxArray* number;
        double value;
    };
    KxArrayPtr d(kxCreateDoubleScalar(7)), b(kxCreateLogicalScalar(true));
    // The expected doubles after conversion: logical true becomes 1, and the int32 keeps its sign.
    const Case numbers[] = {{d.get(), 7}, {b.get(), 1}, {single.get(), 2.5}, {int32.get(), -4}};
    KxArrayPtr emptyDouble(kxCreateDoubleMatrix(0, 0, kxREAL)), emptyChar(kxCreateString("")), text(kxCreateString("t"));
    // A 0x0 double counts as empty text, just like an empty char array.
    const std::pair<kxArray*, ustring> texts[] = {{emptyDouble.get(), u""}, {emptyChar.get(), u""}, {text.get(), u"t"}};
    for (const Case& n : numbers) {
        // Each number is paired with each text, giving 4 * 3 = 12 calls. The null third argument
        // is allowed because "any" also accepts no value.
        for (const auto& t : texts) {
            zcos::callMethod("Calls.echo", {n.number, t.first, nullptr});
            EXPECT_EQ(std::get<double>(received[0]), n.value);
            EXPECT_EQ(std::get<ustring>(received[1]), t.second);
            EXPECT_EQ(std::get<const kxArray*>(received[2]), nullptr);
        }
    }
}

TEST_F(ZcosCall, WrongCountsAndKindsRaiseCallErrors) {
    // The arrays are shared between cases because validity depends on the position: a text is
    // wrong as argument 1 but right as argument 2, and emptyDouble is refused as a number although
    // it would pass as text.
    const KxArrayPtr scalar(kxCreateDoubleScalar(1)), text(kxCreateString("x")), row(kxCreateDoubleMatrix(1, 2, kxREAL)),
        complex(kxCreateDoubleMatrix(1, 1, kxCOMPLEX)), cell(kxCreateCellMatrix(1, 1)),
        emptyDouble(kxCreateDoubleMatrix(0, 0, kxREAL)), number(kxCreateDoubleScalar(5)),
        charMatrix(kxCreateNumericArray(2, std::vector<std::size_t>{2, 2}.data(), kxCHAR_CLASS, kxREAL)),
        handleArray(kxCreateOpaqueArray(kxFUNCTION_CLASS));
    struct Case {
        const char* label;
        std::string method;
        // A null entry stands for an argument without a value, which still counts towards the
        // number given.
        std::vector<const kxArray*> args;
        // Only a part of the message has to match, so a case can pin down the detail that matters
        // to it. Argument numbers in messages start at 1.
        std::string messagePart;
    };
    const Case cases[] = {
        {"too few", "Calls.echo", {scalar.get(), text.get()}, "takes 3 argument(s), but 2 were given"},
        {"too many", "Calls.none", {scalar.get()}, "takes 0 argument(s), but 1 were given"},
        {"handle is text", "Calls.echo", {text.get(), text.get(), nullptr}, "Argument 1 of Calls.echo must be a real numeric scalar; got a char array of size 1x1."},
        {"handle is a row", "Calls.echo", {row.get(), text.get(), nullptr}, "got a double array of size 1x2"},
        {"handle is complex", "Calls.echo", {complex.get(), text.get(), nullptr}, "got a complex double array of size 1x1"},
        {"handle is empty", "Calls.echo", {emptyDouble.get(), text.get(), nullptr}, "of size 0x0"},
        {"handle is a cell", "Calls.echo", {cell.get(), text.get(), nullptr}, "got a cell array"},
        {"handle missing", "Calls.echo", {nullptr, text.get(), nullptr}, "got no value."},
        {"handle is a function handle", "Calls.echo", {handleArray.get(), text.get(), nullptr}, "function_handle"},
        {"text is a number", "Calls.echo", {scalar.get(), number.get(), nullptr}, "Argument 2 of Calls.echo must be a text"},
        {"text is a char matrix", "Calls.echo", {scalar.get(), charMatrix.get(), nullptr}, "char array of size 2x2"},
        {"text is a cell", "Calls.echo", {scalar.get(), cell.get(), nullptr}, "cell"},
        {"unsupported type", "Calls.oddType", {scalar.get()}, "unsupported declared type 'int8'"},
        {"unknown method", "Calls.absent", {}, "has no method 'absent'"},
        {"unknown package", "Nowhere.m", {}, "no package 'Nowhere'"},
        {"no package part", "echo", {}, "not a full method name"},
        {"too many outputs", "Calls.tooMany", {}, "reported 3 outputs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        try {
            zcos::callMethod(c.method, c.args);
            // Reached only if the call did not throw. The failure is not fatal, so the remaining
            // cases still run.
            ADD_FAILURE() << "no CallError";
        } catch (const zcos::CallError& e) {
            EXPECT_NE(std::string(e.what()).find(c.messagePart), std::string::npos) << e.what();
        }
    }
}

TEST_F(ZcosCall, NullOutputsAndFailingInvokes) {
    std::vector<KxArrayPtr> out = zcos::callMethod("Calls.nothing", {});
    // A null output keeps its place as an empty pointer. It is not dropped, so callers must test
    // an element before using it.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FALSE(out[0]);
    EXPECT_TRUE(zcos::callMethod("Calls.none", {}).empty());
    // The body had already created an output when it threw; the exception still reaches the
    // caller.
    EXPECT_THROW(zcos::callMethod("Calls.throws", {}), std::runtime_error);
}

}  // namespace
