// The gauge's parameter table: layout, descriptors, the keyed setters and
// the ScaleMin / ScaleMax aliases.
#include "GaugeTestSupport.hpp"

#include "host/dashboard_params.hpp"
#include "host/prm_desc_list.hpp"

using namespace gauge_test;

namespace {

// Number of host parameters at the front of the table. The gauge's own parameters follow, so its
// parameter i sits at position kBase + i.
constexpr int kBase = vx_hmi::DashboardBlockPrmDescs::kBaseParameterCount;

// Turns the bit numbers of an expected attribute set into the host's attribute type. Comparing
// whole sets also catches a bit that is set but should not be.
VXPrmAttributes bitsOf(int set) {
    VXPrmAttributes a;
    for (int bit : expectedBits(set)) a.set(static_cast<std::size_t>(bit));
    return a;
}

class GaugeParamsTest : public GaugeFixture {};

// Compares addresses, not contents: repeated calls must give one object, and the prototype has to
// point to that same object.
TEST_F(GaugeParamsTest, OneTableForTheProcess) {
    EXPECT_EQ(&CustomGaugeWebBlockPrmDescs::getInstance(), &CustomGaugeWebBlockPrmDescs::getInstance());
    EXPECT_EQ(prototype->getParameterList(), &CustomGaugeWebBlockPrmDescs::getInstance());
}

// Checks the position of each descriptor, not only its presence. Of the 37, the last four are
// added by hand below, so expectedParams has to supply the first 33, in table order.
TEST_F(GaugeParamsTest, HostBaseParametersComeFirstThenThe37InOrder) {
    const VXPrmDescList& list = table();
    ASSERT_EQ(list.getLength(), kBase + 37);
    const char* base[] = {"BindingVariant", "ForegroundColor", "BackgroundColor", "BindingLabel", "Orientation",
                          "Value", "FontName", "FontSize", "LabelText", "ShowLabel"};
    // Reads base up to kBase, so its ten names and the host's count have to change together.
    for (int i = 0; i < kBase; ++i) EXPECT_EQ(list.at(i)->getName(), base[i]);

    std::vector<std::string> names;
    for (const ExpectedParam& p : expectedParams()) names.push_back(p.name);
    for (const char* n : {"ScaleMin", "ScaleMax", "ScaleColors", "Limits"}) names.push_back(n);
    for (int i = 0; i < 37; ++i) EXPECT_EQ(list.at(kBase + i)->getName(), names[static_cast<std::size_t>(i)]) << i;
}

// The two aliases are string descriptors like the keyed parameters and are checked with them, but
// they are not in expectedParams, so their prompts and attribute sets, 4 and 5, are given here.
TEST_F(GaugeParamsTest, StringDescriptorsCarryPromptCategoryAttributesAndView) {
    struct Row {
        std::string name, prompt;
        int set;
    };
    std::vector<Row> rows;
    for (const ExpectedParam& p : expectedParams()) rows.push_back({p.name, p.prompt, p.attributeSet});
    rows.push_back({"ScaleMin", "Gauge Minimum Value:", 4});
    rows.push_back({"ScaleMax", "Gauge Maximum Value:", 5});
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const VXPrmDesc* d = table().findByName(r.name);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->getKind(), VXPrmKind::String);
        // getKind is what the descriptor reports about itself; the cast checks its real class.
        EXPECT_NE(dynamic_cast<const VXStringPrmDesc*>(d), nullptr);
        EXPECT_EQ(d->getCategory(), 14);
        EXPECT_EQ(d->getAttributes(), bitsOf(r.set));
        EXPECT_TRUE(d->getOptions().hasPrompt());
        EXPECT_EQ(utf8(d->getPrompt()), r.prompt);
        ASSERT_NE(d->getView(), nullptr);
        // Compared by address, so a separate view object of the same type would not pass.
        EXPECT_EQ(d->getView(), VXPrmViewMgr::getDefaultView(2));
        EXPECT_EQ(d->getView()->type(), 2);
    }
}

// Both parameters hold arrays but differ in class: ScaleColors is a DashboardBlockKxArrayParameter
// with flags of its own, while Limits is another array descriptor, with neither prompt nor view.
TEST_F(GaugeParamsTest, EngineArrayDescriptors) {
    const auto* colors = dynamic_cast<const vx_hmi::DashboardBlockKxArrayParameter*>(table().findByName("ScaleColors"));
    ASSERT_NE(colors, nullptr);
    EXPECT_EQ(utf8(colors->getPrompt()), "ScaleColors");
    EXPECT_FALSE(colors->flag(0));
    EXPECT_TRUE(colors->flag(1));
    EXPECT_FALSE(colors->flag(2));

    const VXPrmDesc* limits = table().findByName("Limits");
    ASSERT_NE(limits, nullptr);
    EXPECT_EQ(limits->getKind(), VXPrmKind::KxArray);
    // Null is the wanted result: Limits must not be of the class that ScaleColors has.
    EXPECT_EQ(dynamic_cast<const vx_hmi::DashboardBlockKxArrayParameter*>(limits), nullptr);
    EXPECT_EQ(limits->getCategory(), 14);
    EXPECT_EQ(limits->getAttributes(), bitsOf(5));
    EXPECT_FALSE(limits->getOptions().hasPrompt());
    EXPECT_EQ(limits->getView(), nullptr);
}

// The way from the host to the front end: a value set by parameter name is stored, marked as
// changed by the user and sent once under the JSON key, so NeedleXPos goes out as needleXLoc.
TEST_F(GaugeParamsTest, KeyedParameterSetByNameIsSentUnderItsJsonKey) {
    for (const ExpectedParam& p : expectedParams()) {
        SCOPED_TRACE(p.name);
        recorder.clear();
        const std::string value = std::string("v:") + p.name;
        // A null diagnostic means that the value was accepted.
        ASSERT_EQ(block->setParamByName(p.name, utf16(value)), nullptr);
        EXPECT_EQ(text(p.name), value);
        EXPECT_EQ(utf8(block->getParamByName(p.name)), value);
        EXPECT_TRUE(block->getGrPrmChangedByUser(block->prmId(p.name)));
        EXPECT_EQ(sent(), (std::vector<std::pair<std::string, std::string>>{{p.key, value}}));
    }
    // Any text, the empty one included.
    ASSERT_EQ(block->setParamByName("GaugeArcColor", u""), nullptr);
    EXPECT_EQ(text("GaugeArcColor"), "");
}

// One text typed into one alias; accepted selects the branch of the test that runs.
struct AliasCase {
    const char* alias;
    const char* value;
    bool accepted;
};

// gtest finds this function through the namespace of AliasCase and uses it to name the case in a
// failure. Without it the struct would be printed as raw bytes.
void PrintTo(const AliasCase& c, std::ostream* os) { *os << c.alias << " = \"" << c.value << "\""; }

// Each case runs as a test of its own with a new fixture object.
class GaugeAliasTest : public GaugeFixture, public ::testing::WithParamInterface<AliasCase> {};

// An accepted text reaches the limit parameter as typed, so "1e3" is not rewritten as 1000, and
// goes out under the limit's JSON key. A refused one gives a diagnostic, keeps the old text and
// sends nothing.
TEST_P(GaugeAliasTest, StoresTheTextAsTypedOrRejectsNonFiniteNumbers) {
    const AliasCase& c = GetParam();
    const bool isMin = std::string(c.alias) == "ScaleMin";
    const std::string target = isMin ? "GaugeMin" : "GaugeMax";
    const std::string key = isMin ? "gaugeMin" : "gaugeMax";
    // Has to be read before the set, since a refusal is checked against it.
    const std::string before = text(target);

    const vxsvDiagnostic d = block->setParamByName(c.alias, utf16(c.value));
    if (c.accepted) {
        ASSERT_EQ(d, nullptr);
        EXPECT_EQ(text(target), c.value);
        EXPECT_EQ(utf8(block->getParamByName(c.alias)), c.value);
        EXPECT_EQ(sent(), (std::vector<std::pair<std::string, std::string>>{{key, c.value}}));
    } else {
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->messageID().fullId(), "VorlicHMI:dialogs:GaugeInvalidLimits");
        EXPECT_TRUE(d->arguments().empty());
        EXPECT_EQ(text(target), before);
        EXPECT_EQ(utf8(block->getParamByName(c.alias)), before);
        EXPECT_TRUE(sent().empty());
    }
}

// The accepted cases are finite numbers, with an optional sign. Among the refused ones, "1e999" is
// too large for a double, the empty text has no digits, and " 5" starts with a space. The limits
// are not compared with each other in either direction: ScaleMax takes -5 although GaugeMin is 0.
INSTANTIATE_TEST_SUITE_P(Texts, GaugeAliasTest,
                         ::testing::Values(AliasCase{"ScaleMin", "12.5", true}, AliasCase{"ScaleMax", "1e3", true},
                                           AliasCase{"ScaleMin", "200", true},  // above GaugeMax: not compared
                                           AliasCase{"ScaleMax", "-5", true}, AliasCase{"ScaleMin", "+7", true},
                                           AliasCase{"ScaleMin", "abc", false}, AliasCase{"ScaleMin", "inf", false},
                                           AliasCase{"ScaleMin", "1.#INF", false},
                                           AliasCase{"ScaleMin", "nan", false}, AliasCase{"ScaleMax", "-inf", false},
                                           AliasCase{"ScaleMax", "1.#QNAN", false},
                                           AliasCase{"ScaleMax", "Infinity", false},
                                           AliasCase{"ScaleMax", "1e999", false}, AliasCase{"ScaleMin", "", false},
                                           AliasCase{"ScaleMin", " 5", false}));

// Reading an alias does not repeat the number check made when setting it, so a text that is no
// number, stored directly in GaugeMax, comes back through ScaleMax.
TEST_F(GaugeParamsTest, AliasesReadTheLimitParameters) {
    store("GaugeMin", "-3");
    store("GaugeMax", "oops");  // read as stored, whatever it holds
    EXPECT_EQ(utf8(block->getParamByName("ScaleMin")), "-3");
    EXPECT_EQ(utf8(block->getParamByName("ScaleMax")), "oops");
    // The aliases keep no text under their own ids.
    ASSERT_EQ(block->setParamByName("ScaleMin", u"12.5"), nullptr);
    // Checked right after a successful set, when a text kept under the alias's own id would have
    // to be there.
    EXPECT_FALSE(block->hasGrParamValue(block->prmId("ScaleMin")));
}

}  // namespace
