// Registration of "Kestrin.CustomWebBlocks": the three starting states of the
// object system, lazy population, the once-only flag and failed allocations.
#include "registration/CWBCOSMethodInfoGetConfiguration.hpp"
#include "registration/CWBCOSMethodInfoNotifyBlock.hpp"
#include "registration/CWBCOSMethodInfoNotifyWebFrontEnd.hpp"
#include "registration/CWBCOSMethodInfoUpdateConfiguration.hpp"
#include "registration/CWBZCOSPackageInfo.hpp"
#include "registration/KestrinZCOSPackageInfo.hpp"
#include "registration/ZCOSRegistration.hpp"
#include "registration/ZCOSRegistrationTesting.hpp"

#include "host/memory.hpp"
#include "host/zcos.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace cwb = vorlic_webblocks_customwebblocks;
namespace regfcn = vorlic_webblocks_customwebblocks_regfcn;
using Names = std::vector<std::string>;

// The order in which methodNames() must report the methods. Tests compare the whole vector, so a
// missing, extra or misplaced name fails. populatedMethods() walks the same list, which lets
// callers match its results by index.
const Names kMethodOrder = {"getConfiguration", "updateConfiguration", "notifyWebFrontEnd", "notifyBlock"};

// Gives null when there is no such package. Looking up a dotted name populates the parent package
// on the way, so a test that checks isPopulated() on "Kestrin" must do so before it asks for
// "Kestrin.CustomWebBlocks".
zcos::COSPackage* package(const char* fullName) {
    return zcos::COSPackage::getPackage(zcos::internal::makeInterned(fullName));
}

/// A package info of some other library; populating it runs `populate`.
class ForeignPackageInfo : public zcos::COSPackageInfo {
public:
    // Without a `populate` function the package gets no methods or sub-packages from this info.
    ForeignPackageInfo(std::string name, std::function<void(zcos::COSPackage*)> populate = {})
        : fName(std::move(name)), fPopulate(std::move(populate)) {}
    // The pointer refers to fName, so it is good only as long as this info exists.
    const char* getName() const override { return fName.c_str(); }
    void populatePackage(zcos::COSPackage* p) override {
        // Calling an empty std::function would throw std::bad_function_call.
        if (fPopulate) fPopulate(p);
    }

private:
    std::string fName;
    std::function<void(zcos::COSPackage*)> fPopulate;
};

/// What exists in the object system before registerZCOS runs.
enum class Start { Empty, KestrinOnly, Both };

const char* startName(Start start) {
    switch (start) {
        case Start::Empty: return "Empty";
        case Start::KestrinOnly: return "KestrinOnly";
        case Start::Both: return "Both";
    }
    // Reached only for a value outside the enumerators; it gives every path a return value.
    return "?";
}

// GoogleTest finds this by argument-dependent lookup and shows the name instead of a number or raw
// bytes.
void PrintTo(Start start, std::ostream* os) { *os << startName(start); }

// Builds the start state without touching registration. For Both, the sub-package is not there yet
// on return: the lambda adds it when "Kestrin" is populated, for example by the first lookup of
// the dotted name.
void prepare(Start start) {
    if (start == Start::Empty) return;
    // Kept as a bool of its own and captured by value, because the lambda runs after this function
    // has returned.
    const bool withSubPackage = start == Start::Both;
    zcos::COSPackage::addPackage(
        zcos::internal::makeInterned("Kestrin"),
        new ForeignPackageInfo("Kestrin", [withSubPackage](zcos::COSPackage* p) {
            if (withSubPackage)
                p->addSubPackage(zcos::internal::makeInterned("CustomWebBlocks"),
                                 new ForeignPackageInfo("CustomWebBlocks"));
        }));
}

/// The four methods' infos after population, in kMethodOrder.
std::vector<zcos::COSMethodInfo*> populatedMethods() {
    // findMethod() populates the sub-package if needed, so this call changes the state it looks
    // at. The result is empty when the package does not exist and holds a null for each method not
    // found; callers check the size first and then the pointers.
    std::vector<zcos::COSMethodInfo*> methods;
    zcos::COSPackage* p = package("Kestrin.CustomWebBlocks");
    if (p == nullptr) return methods;
    for (const std::string& name : kMethodOrder) methods.push_back(p->findMethod(name));
    return methods;
}

// The package tree and the registration flag belong to the process, not to a test, so both are put
// back before and after each one.
class ZcosRegistrationTest : public ::testing::Test {
protected:
    void SetUp() override { resetObjectSystem(); }
    void TearDown() override {
        // Switched off first, so that a test left early by a failed assertion does not make the
        // reset or a later test run out of memory.
        utInjectAllocationFailure(-1);
        resetObjectSystem();
    }
    // Both resets are needed. The flag survives resetAll(), and with the flag still set
    // registerZCOS() would do nothing in the next test.
    static void resetObjectSystem() {
        zcos::COSPackage::resetAll();
        regfcn::testing::resetZCOSRegistrationFlagForTesting();
    }
};

TEST_F(ZcosRegistrationTest, WithoutKestrinOnlyKestrinIsAddedAndTheRestFollowsOnPopulation) {
    regfcn::registerZCOS();

    zcos::COSPackage* kestrin = package("Kestrin");
    ASSERT_NE(kestrin, nullptr);
    // The cast gives null for an info of any other class, so it shows that registration supplied
    // this one.
    auto* kestrinInfo = dynamic_cast<cwb::KestrinZCOSPackageInfo*>(kestrin->info());
    ASSERT_NE(kestrinInfo, nullptr);
    EXPECT_STREQ(kestrinInfo->getName(), "Kestrin");
    // These three checks must come before the dotted lookup below, which populates "Kestrin".
    EXPECT_FALSE(kestrin->isPopulated());
    EXPECT_TRUE(kestrin->subPackageNames().empty());
    EXPECT_TRUE(kestrin->methodNames().empty());

    // Looking up the sub-package populates "Kestrin" only.
    zcos::COSPackage* sub = package("Kestrin.CustomWebBlocks");
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(kestrin->isPopulated());
    EXPECT_EQ(kestrin->subPackageNames().size(), 1u);
    auto* subInfo = dynamic_cast<cwb::CWBZCOSPackageInfo*>(sub->info());
    ASSERT_NE(subInfo, nullptr);
    EXPECT_STREQ(subInfo->getName(), "CustomWebBlocks");
    EXPECT_FALSE(sub->isPopulated());
    EXPECT_TRUE(sub->methodNames().empty());

    // methodNames() only lists what is already there, while findMethod() populates first. The list
    // is therefore empty above and complete after this one lookup.
    EXPECT_NE(sub->findMethod("getConfiguration"), nullptr);
    EXPECT_EQ(sub->methodNames(), kMethodOrder);
}

TEST_F(ZcosRegistrationTest, KestrinWithoutSubPackageGetsTheSubPackageAndTheMethodsOnPopulation) {
    prepare(Start::KestrinOnly);
    // Remembered so that the test can show that registration keeps the existing info rather than
    // putting its own in place.
    zcos::COSPackageInfo* foreign = package("Kestrin")->info();

    regfcn::registerZCOS();

    zcos::COSPackage* kestrin = package("Kestrin");
    ASSERT_NE(kestrin, nullptr);
    EXPECT_EQ(kestrin->info(), foreign);
    // The foreign info adds nothing for KestrinOnly, so the single sub-package has to come from
    // registration.
    ASSERT_EQ(kestrin->subPackageNames().size(), 1u);
    zcos::COSPackage* sub = package("Kestrin.CustomWebBlocks");
    ASSERT_NE(sub, nullptr);
    EXPECT_NE(dynamic_cast<cwb::CWBZCOSPackageInfo*>(sub->info()), nullptr);
    EXPECT_FALSE(sub->isPopulated());
    EXPECT_TRUE(sub->methodNames().empty());

    EXPECT_NE(sub->findMethod("notifyBlock"), nullptr);
    EXPECT_EQ(sub->methodNames(), kMethodOrder);
}

TEST_F(ZcosRegistrationTest, ExistingSubPackageGetsTheFourMethodsAtOnceInOrder) {
    prepare(Start::Both);
    zcos::COSPackage* sub = package("Kestrin.CustomWebBlocks");
    ASSERT_NE(sub, nullptr);
    zcos::COSPackageInfo* foreign = sub->info();
    // The foreign sub-package info has no populate function, so the methods found later cannot be
    // its own.
    ASSERT_TRUE(sub->methodNames().empty());

    regfcn::registerZCOS();

    EXPECT_EQ(package("Kestrin.CustomWebBlocks"), sub);
    EXPECT_EQ(sub->info(), foreign);
    // No findMethod() call comes before this check: in this state the methods must be present
    // without a population to bring them in.
    EXPECT_EQ(sub->methodNames(), kMethodOrder);
}

TEST_F(ZcosRegistrationTest, MethodsCarryTheirNamesSignaturesAndAreStatic) {
    // One row per method. `isClass` is a function because each row tests for a different class
    // with dynamic_cast.
    struct Expected {
        std::string name;
        Names inputs, outputs;
        std::function<bool(zcos::COSMethodInfo*)> isClass;
    };
    // The rows follow kMethodOrder, since row i is checked against entry i of populatedMethods().
    const std::vector<Expected> expected = {
        {"getConfiguration", {"double scalar"}, {"any"},
         [](zcos::COSMethodInfo* m) { return dynamic_cast<cwb::GetConfiguration*>(m) != nullptr; }},
        {"updateConfiguration", {"double scalar", "unicodeString"}, {},
         [](zcos::COSMethodInfo* m) { return dynamic_cast<cwb::UpdateConfiguration*>(m) != nullptr; }},
        {"notifyWebFrontEnd", {"double scalar", "unicodeString", "unicodeString"}, {},
         [](zcos::COSMethodInfo* m) { return dynamic_cast<cwb::NotifyWebFrontEnd*>(m) != nullptr; }},
        {"notifyBlock", {"double scalar", "unicodeString", "unicodeString"}, {},
         [](zcos::COSMethodInfo* m) { return dynamic_cast<cwb::NotifyBlock*>(m) != nullptr; }},
    };
    regfcn::registerZCOS();
    const std::vector<zcos::COSMethodInfo*> methods = populatedMethods();
    // Has to stop the test on a mismatch, because the loop indexes both vectors with the same i.
    ASSERT_EQ(methods.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        zcos::COSMethodInfo* method = methods[i];
        ASSERT_NE(method, nullptr);
        EXPECT_TRUE(expected[i].isClass(method));
        EXPECT_NE(dynamic_cast<cwb::CWBCOSMethodInfo*>(method), nullptr);
        EXPECT_EQ(std::string(method->getName()), expected[i].name);
        EXPECT_TRUE(method->isStatic());
        const zcos::COSMethodSignature* signature = method->getSignature();
        ASSERT_NE(signature, nullptr);
        Names inputs, outputs;
        for (const zcos::Name& n : signature->inputs()) inputs.push_back(n.str());
        for (const zcos::Name& n : signature->outputs()) outputs.push_back(n.str());
        EXPECT_EQ(inputs, expected[i].inputs);
        EXPECT_EQ(outputs, expected[i].outputs);
        // Type names are interned: the same object-system names as anyone's.
        EXPECT_TRUE(signature->inputs()[0] == zcos::internal::makeInterned("double scalar"));
    }
}

class ZcosRegistrationStartTest : public ZcosRegistrationTest, public ::testing::WithParamInterface<Start> {};

// The methods are compared by pointer, so new objects under the same names would be noticed too.
TEST_P(ZcosRegistrationStartTest, SecondCallRegistersNothing) {
    prepare(GetParam());
    regfcn::registerZCOS();
    const std::vector<zcos::COSMethodInfo*> first = populatedMethods();
    ASSERT_EQ(first.size(), kMethodOrder.size());
    for (zcos::COSMethodInfo* m : first) ASSERT_NE(m, nullptr);

    // A repeated registration would add (and so replace) the methods.
    regfcn::registerZCOS();
    EXPECT_EQ(populatedMethods(), first);
    EXPECT_EQ(package("Kestrin.CustomWebBlocks")->methodNames(), kMethodOrder);
}

TEST_P(ZcosRegistrationStartTest, FlagIsProcessWideAcrossObjectSystemResets) {
    prepare(GetParam());
    regfcn::registerZCOS();
    // Only the packages are reset here, not the flag as resetObjectSystem() would do. The second
    // registerZCOS() thus meets a fresh start state with the flag still set.
    zcos::COSPackage::resetAll();
    prepare(GetParam());

    regfcn::registerZCOS();

    // Each case expects just what prepare() sets up by itself: no "Kestrin", "Kestrin" without the
    // sub-package, or a sub-package without methods.
    switch (GetParam()) {
        case Start::Empty: EXPECT_EQ(package("Kestrin"), nullptr); break;
        case Start::KestrinOnly: EXPECT_EQ(package("Kestrin.CustomWebBlocks"), nullptr); break;
        case Start::Both: {
            zcos::COSPackage* sub = package("Kestrin.CustomWebBlocks");
            ASSERT_NE(sub, nullptr);
            EXPECT_TRUE(sub->methodNames().empty());
            EXPECT_EQ(sub->findMethod("getConfiguration"), nullptr);
            break;
        }
    }
}

// The names become part of the test names, for which GoogleTest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Starts, ZcosRegistrationStartTest,
                         ::testing::Values(Start::Empty, Start::KestrinOnly, Start::Both),
                         [](const ::testing::TestParamInfo<Start>& info) { return startName(info.param); });

/// A failed allocation after `succeeding` successful ones.
struct FailureCase {
    Start start;
    // 0 makes the very first allocation fail; 3 lets three through and fails the fourth.
    int succeeding;
    Names methodsLeft;  ///< methods of "Kestrin.CustomWebBlocks" afterwards
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << startName(c.start) << ", failing after " << c.succeeding;
}

class ZcosRegistrationFailureTest : public ZcosRegistrationTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ZcosRegistrationFailureTest, ThrowsOutOfMemoryStopsWhereItWasAndIsNotRetried) {
    const FailureCase& c = GetParam();
    prepare(c.start);
    // Armed after prepare(), so the count starts with registration and not with the building of
    // the start state.
    utInjectAllocationFailure(c.succeeding);
    EXPECT_THROW(regfcn::registerZCOS(), fl::except::OutOfMemory);
    // Must be off before observe(), whose lookups can populate packages.
    utInjectAllocationFailure(-1);

    // Run twice with the same expectations, after the failure and after the repeated call. The
    // assertion in it leaves only the lambda, not the test.
    auto observe = [&c]() {
        if (c.start == Start::Empty) {
            EXPECT_EQ(package("Kestrin"), nullptr);
            return;
        }
        zcos::COSPackage* sub = package("Kestrin.CustomWebBlocks");
        if (c.start == Start::KestrinOnly) {
            EXPECT_EQ(sub, nullptr);
            return;
        }
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(sub->methodNames(), c.methodsLeft);
    };
    observe();
    // The flag was set before the failure: a second call changes nothing.
    regfcn::registerZCOS();
    observe();
}

// With Both, the methods go in one after the other. After 1 success only getConfiguration is
// there; after 3 the fourth allocation fails and just notifyBlock is absent.
INSTANTIATE_TEST_SUITE_P(
    Allocations, ZcosRegistrationFailureTest,
    ::testing::Values(FailureCase{Start::Empty, 0, {}}, FailureCase{Start::KestrinOnly, 0, {}},
                      FailureCase{Start::Both, 0, {}}, FailureCase{Start::Both, 1, {"getConfiguration"}},
                      FailureCase{Start::Both, 3, {"getConfiguration", "updateConfiguration", "notifyWebFrontEnd"}}),
    [](const ::testing::TestParamInfo<FailureCase>& info) {
        // The count is needed to keep the names apart, as Both occurs three times: "Both_after0",
        // "Both_after1" and "Both_after3".
        return std::string(startName(info.param.start)) + "_after" + std::to_string(info.param.succeeding);
    });

}  // namespace
