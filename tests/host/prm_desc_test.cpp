/*
 * Exercises the parameter descriptors, first alone and then through a block's by-name calls. Text
 * or an engine array enters through setText or setArray, is checked and converted, and then is
 * either stored on the block under the descriptor's id or handed to a setter function that keeps
 * it elsewhere. A null vxsvDiagnostic means success; a rejected write must leave the earlier value
 * in place, which is why the tests seed a value before writing. Arrays returned by getters and
 * creators are owned by the caller and are wrapped in KxArrayPtr.
 */
#include "probe_block.hpp"

#include "host/message_catalog.hpp"
#include "host/prm_desc.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using probe::ProbeSetup;
using probe::u;
using probe::u8;

TEST(PrmDescIdentity, IdsAreProcessUniqueAndKeptPerDescriptor) {
    const VXPrmView* view = VXPrmViewMgr::getDefaultView(2);
    VXBooleanPrmDesc a("A", 1, VXPrmAttributes(), PrmDescOpts(), view);
    VXBooleanPrmDesc b("A", 1, VXPrmAttributes(), PrmDescOpts(), view);
    EXPECT_GT(a.getID(), 0);
    // Name and category are equal, so the id alone tells the two descriptors apart. Values on a
    // block are stored by id and would collide otherwise.
    EXPECT_NE(a.getID(), b.getID());
    // Two tables of the same shape never share ids.
    ProbeSetup first, second;
    EXPECT_NE(first.id("Value"), second.id("Value"));
    EXPECT_NE(first.id("Plain"), first.id("Checked"));
}

TEST(PrmDescIdentity, AttributesCategoryPromptAndView) {
    const VXPrmAttributes attrs = makePrmAttributes({0, 4, 6, 7, 12, 15, 25, 30, 31, 32, 66});
    // The set has 67 bits, so valid positions run from 0 to 66 and 67 is the first to throw.
    EXPECT_EQ(attrs.size(), 67u);
    EXPECT_EQ(attrs.count(), 11u);
    for (int bit : {0, 4, 6, 7, 12, 15, 25, 30, 31, 32, 66}) EXPECT_TRUE(attrs.test(static_cast<std::size_t>(bit)));
    EXPECT_FALSE(attrs.test(1));
    // Guards against positions wrapping at 64: bit 64 would then read as bit 0, which is set.
    EXPECT_FALSE(attrs.test(64));
    EXPECT_THROW(makePrmAttributes({67}), std::out_of_range);
    EXPECT_THROW(makePrmAttributes({-1}), std::out_of_range);

    const VXPrmView* view2 = VXPrmViewMgr::getDefaultView(2);
    // Default views are shared: asking twice for the same type gives the same pointer, so views
    // can be compared by address.
    EXPECT_EQ(view2, VXPrmViewMgr::getDefaultView(2));
    EXPECT_NE(view2, VXPrmViewMgr::getDefaultView(3));
    EXPECT_EQ(view2->type(), 2);

    VXStringPrmDesc desc("Name", 14, attrs, PrmDescOpts(PrmDescOpts::Prompt, vxsvStringOrID("Center Offset X: ")),
                         prmdesc::VXStringPrmBridge<VXBlock>(), view2);
    EXPECT_EQ(desc.getName(), "Name");
    EXPECT_EQ(desc.getCategory(), 14);
    EXPECT_EQ(desc.getAttributes(), attrs);
    EXPECT_EQ(desc.getPrompt(), u("Center Offset X: "));  // trailing blank kept
    EXPECT_EQ(desc.getView(), view2);
    EXPECT_EQ(desc.getKind(), VXPrmKind::String);
    // Only a prompt was supplied, and it must not be mistaken for a default value.
    EXPECT_FALSE(desc.getOptions().hasDefault());
}

TEST(PrmDescIdentity, StringOrIdAndOptions) {
    EXPECT_EQ(vxsvStringOrID("literal").text(), u("literal"));
    EXPECT_EQ(vxsvStringOrID(ustring(u"\u00e9t\u00e9")).text(), u"\u00e9t\u00e9");
    const vxsvStringOrID id = vxsvStringOrID::fromMessageID({"VorlicHMI:dialogs", "GaugeInvalidLimits"});
    EXPECT_TRUE(id.isID());
    // An id is resolved to its catalog text by text(), so callers need not know whether they hold
    // a literal or an id.
    EXPECT_EQ(id.text(), host::messageText("VorlicHMI:dialogs", "GaugeInvalidLimits"));

    PrmDescOpts opts;
    EXPECT_FALSE(opts.hasPrompt());
    // An unset prompt reads as empty text instead of failing; hasPrompt() is what tells unset from
    // set.
    EXPECT_EQ(opts.prompt(), ustring());
    // set() returns the options object, which lets the calls be chained.
    opts.set(PrmDescOpts::Prompt, vxsvStringOrID("P")).set(PrmDescOpts::DefaultValue, vxsvStringOrID("D"));
    EXPECT_EQ(opts.prompt(), u("P"));
    EXPECT_EQ(opts.defaultValue(), u("D"));
}

TEST(StringPrmDesc, BridgeSetterGetterAndValidator) {
    ProbeSetup setup;
    VXBlock& block = *setup.prototype;
    int validated = 0;
    // Setter and getter each leave a visible mark, so the tests can tell stored text from text
    // that passed through the getter: "v" is stored as "v!" and read as "<v!>".
    prmdesc::VXStringPrmBridge<VXBlock> bridge(
        [](VXBlock* b, const ustring& v, int id) { return BlockPrmDescBridge::defaultUStringSetValue(b, v + u"!", id); },
        [](VXBlock* b, int id) { return u"<" + BlockPrmDescBridge::defaultUStringGetValue(b, id) + u">"; },
        [&validated](VXBlock*, const ustring& v, int) -> vxsvDiagnostic {
            ++validated;
            return v.empty() ? vxsvCreateDiagnosticFromMessageID("VxHost:params", "InvalidValue", {u"X"}) : nullptr;
        });
    VXStringPrmDesc desc("X", 14, VXPrmAttributes(), PrmDescOpts(), bridge, nullptr);
    EXPECT_EQ(desc.setText(&block, u("v")), nullptr);
    // Reads the block's store directly and so bypasses the getter, which is why no angle brackets
    // appear.
    EXPECT_EQ(block.getGrParamUValue(desc.getID()), u("v!"));
    EXPECT_EQ(desc.getText(&block), u("<v!>"));
    // The validator runs before the setter. Had the setter run on the empty text, the store would
    // now hold "!" instead of "v!".
    EXPECT_NE(desc.setText(&block, ustring()), nullptr);
    EXPECT_EQ(block.getGrParamUValue(desc.getID()), u("v!"));
    // One validation per setText call, counting the rejected one.
    EXPECT_EQ(validated, 2);

    // No getter: the stored text. No setter: read-only.
    VXStringPrmDesc bare("Bare", 14, VXPrmAttributes(), PrmDescOpts(), prmdesc::VXStringPrmBridge<VXBlock>(), nullptr);
    // Seeds the store directly, since a descriptor without a setter refuses writes through
    // setText.
    block.setGrParamValue(bare.getID(), u("stored"));
    EXPECT_EQ(bare.getText(&block), u("stored"));
    const vxsvDiagnostic d = bare.setText(&block, u("new"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->messageID().fullId(), "VxHost:params:ReadOnlyParameter");
    EXPECT_EQ(block.getGrParamUValue(bare.getID()), u("stored"));
    EXPECT_EQ(BlockPrmDescBridge::defaultUStringGetValue(&block, bare.getID()), u("stored"));
    // A null block yields empty text, so the default getter can be called without a block.
    EXPECT_EQ(BlockPrmDescBridge::defaultUStringGetValue(nullptr, bare.getID()), ustring());
}

TEST(BooleanPrmDesc, TextAndArrayForms) {
    ProbeSetup setup;
    VXBlock& block = *setup.prototype;
    const VXPrmDesc* show = block.findPrmDesc("ShowLabel");
    ASSERT_NE(show, nullptr);
    ASSERT_EQ(show->getKind(), VXPrmKind::Boolean);
    struct Case {
        const char* text;
        bool ok;
        const char* stored;
    };
    // Accepted spellings ignore case and surrounding blanks and are stored in one of two forms: "
    // On " becomes "on" and "FALSE" becomes "off". Other numbers and words are rejected.
    const Case cases[] = {{"on", true, "on"},   {"off", true, "off"},  {"true", true, "on"},  {"FALSE", true, "off"},
                          {"1", true, "on"},    {"0", true, "off"},    {" On ", true, "on"}, {"yes", false, nullptr},
                          {"", false, nullptr}, {"2", false, nullptr}};
    for (const Case& c : cases) {
        // This seed is not a boolean text, so it can remain only if the setter left the store
        // alone.
        block.setGrParamValue(show->getID(), u("unchanged"));
        const vxsvDiagnostic d = show->setText(&block, u(c.text));
        EXPECT_EQ(d == nullptr, c.ok) << c.text;
        EXPECT_EQ(block.getGrParamValue(show->getID()), c.ok ? c.stored : "unchanged") << c.text;
    }
    block.setGrBooleanParamValue(show->getID(), true);
    EXPECT_EQ(show->getText(&block), u("on"));
    KxArrayPtr asArray(show->getArray(&block));
    ASSERT_TRUE(kxIsLogical(asArray.get()));
    EXPECT_EQ(kxGetScalar(asArray.get()), 1);

    KxArrayPtr f(kxCreateLogicalScalar(false));
    EXPECT_EQ(show->setArray(&block, f.get()), nullptr);
    EXPECT_EQ(show->getText(&block), u("off"));
    // A numeric scalar is accepted as well as a logical one; 1 is stored as "on".
    KxArrayPtr one(kxCreateDoubleScalar(1));
    EXPECT_EQ(show->setArray(&block, one.get()), nullptr);
    EXPECT_EQ(show->getText(&block), u("on"));
    // The array must hold a single value, so a 1x2 row is refused.
    KxArrayPtr row(kxCreateDoubleMatrix(1, 2, kxREAL));
    EXPECT_NE(show->setArray(&block, row.get()), nullptr);
    // NaN is neither true nor false and must be refused, not treated as nonzero.
    KxArrayPtr nan(kxCreateDoubleScalar(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_NE(show->setArray(&block, nan.get()), nullptr);
    // Still "on" from the scalar 1 above, so neither refused array changed the value.
    EXPECT_EQ(show->getText(&block), u("on"));
}

TEST(EnumPrmDesc, ChoiceNamesAndIndices) {
    ProbeSetup setup;
    VXBlock& block = *setup.prototype;
    const VXPrmDesc* orientation = block.findPrmDesc("Orientation");
    ASSERT_NE(orientation, nullptr);
    ASSERT_EQ(orientation->getKind(), VXPrmKind::Enum);
    struct Case {
        const char* text;
        const char* stored;  // null: rejected
    };
    // Text may be a choice name, matched with its exact case, or an index from 0 to 2. Both end up
    // as the index in text form, so "vertical" and "2" each store "2".
    const Case cases[] = {{"horizontal", "1"}, {"vertical", "2"}, {"auto", "0"}, {"2", "2"},
                          {"3", nullptr},      {"-1", nullptr},   {"Vertical", nullptr}, {"", nullptr}};
    for (const Case& c : cases) {
        // Rejected text has to leave this index in place.
        block.setGrEnumParamValue(orientation->getID(), 0);
        const vxsvDiagnostic d = orientation->setText(&block, u(c.text));
        EXPECT_EQ(d == nullptr, c.stored != nullptr) << c.text;
        EXPECT_EQ(block.getGrParamValue(orientation->getID()), c.stored ? c.stored : "0") << c.text;
    }
    block.setGrEnumParamValue(orientation->getID(), 1);
    EXPECT_EQ(orientation->getText(&block), u("horizontal"));
    block.setGrParamValue(orientation->getID(), u("garbage"));
    // Stored text that names no choice reads as the first choice, so a damaged value still gives a
    // valid name.
    EXPECT_EQ(orientation->getText(&block), u("auto"));
    KxArrayPtr read(orientation->getArray(&block));
    // The array form carries the choice name, not the stored index.
    EXPECT_EQ(kxGetUtf8String(read.get()), "auto");
}

namespace {

// One literal with its expected result. Values are listed down the columns, as the engine lays out
// a matrix: "[1 2; 3 4]" gives 1, 3, 2, 4. The size and values are looked at only when ok is true.
struct LiteralCase {
    const char* text;
    bool ok;
    std::size_t m, n;
    std::vector<double> columnMajor;
};

}  // namespace

TEST(NumericLiteral, ParsesRowsColumnsAndSpecialValues) {
    const double inf = std::numeric_limits<double>::infinity();
    // A semicolon or a line break ends a row, and blanks or one comma separate elements. A
    // trailing semicolon adds no row, but a trailing comma is an error. Rows must have equal
    // length, and brackets may be left out only around a single number. "[1-2]" is refused because
    // the parser reads numbers and does not evaluate expressions.
    const LiteralCase cases[] = {
        {"[0 10 100]", true, 1, 3, {0, 10, 100}},
        {"[1 2; 3 4]", true, 2, 2, {1, 3, 2, 4}},
        {"[1,2;3,4]", true, 2, 2, {1, 3, 2, 4}},
        {"  [ 1 , 2 ]  ", true, 1, 2, {1, 2}},
        {"[1;2;]", true, 2, 1, {1, 2}},
        {"[1\n2]", true, 2, 1, {1, 2}},
        {"5", true, 1, 1, {5}},
        {"-1.5e3", true, 1, 1, {-1500}},
        {"[+2 .5 5.]", true, 1, 3, {2, 0.5, 5}},
        {"[Inf -inf]", true, 1, 2, {inf, -inf}},
        {"[]", true, 0, 0, {}},
        {"[ ]", true, 0, 0, {}},
        {"", false, 0, 0, {}},
        {"[1 2; 3]", false, 0, 0, {}},
        {"[1 2", false, 0, 0, {}},
        {"1 2", false, 0, 0, {}},
        {"[1,,2]", false, 0, 0, {}},
        {"[,1]", false, 0, 0, {}},
        {"[1,]", false, 0, 0, {}},
        {"[[1 2]]", false, 0, 0, {}},
        {"[1-2]", false, 0, 0, {}},
        {"[a b]", false, 0, 0, {}},
        {"[0x10]", false, 0, 0, {}},
        {"{1 2}", false, 0, 0, {}},
        {"[1 +-2]", false, 0, 0, {}},
    };
    for (const LiteralCase& c : cases) {
        KxArrayPtr a(vxParseNumericLiteral(u(c.text)));
        // Stops on a mismatch, so a null array past this point belongs to a case that was meant to
        // fail.
        ASSERT_EQ(a != nullptr, c.ok) << c.text;
        if (!a) continue;
        EXPECT_TRUE(kxIsDouble(a.get())) << c.text;
        EXPECT_FALSE(kxIsComplex(a.get())) << c.text;
        EXPECT_EQ(kxGetM(a.get()), c.m) << c.text;
        EXPECT_EQ(kxGetN(a.get()), c.n) << c.text;
        // The expected list sets the loop count, so the empty matrices read no element.
        for (std::size_t i = 0; i < c.columnMajor.size(); ++i) EXPECT_EQ(kxGetPr(a.get())[i], c.columnMajor[i]) << c.text;
    }
    // NaN is tested apart from the table because it compares unequal even to itself, so EXPECT_EQ
    // could not confirm it.
    KxArrayPtr nan(vxParseNumericLiteral(u("NaN")));
    ASSERT_NE(nan, nullptr);
    EXPECT_TRUE(std::isnan(kxGetScalar(nan.get())));
}

TEST(KxArrayPrmDesc, TextLiteralReachesTheSetterAndReadsBack) {
    ProbeSetup setup;
    probe::ProbeBlock& block = *setup.prototype;
    // The text is parsed into a 1x3 array and passed to the table's array setter, which keeps its
    // own copy in lastArray.
    EXPECT_EQ(block.setParamByName("Limits", u("[0 10 100]")), nullptr);
    ASSERT_NE(setup.table.lastArray, nullptr);
    EXPECT_EQ(kxGetN(setup.table.lastArray.get()), 3u);
    EXPECT_EQ(kxGetPr(setup.table.lastArray.get())[1], 10);
    EXPECT_EQ(block.getParamByName("Limits"), u("[0 10 100]"));
    // An accepted write by name reports the change to the block once.
    EXPECT_EQ(block.changes, std::vector<std::string>{"Limits"});

    // Nothing is stored under the descriptor's id.
    EXPECT_FALSE(block.hasGrParamValue(setup.id("Limits")));

    ASSERT_EQ(block.setParamByName("Limits", u("[1 2; 3 4.5]")), nullptr);
    // The text is rebuilt from the array and not remembered, so the blank after the semicolon is
    // gone.
    EXPECT_EQ(block.getParamByName("Limits"), u("[1 2;3 4.5]"));
    KxArrayPtr copy(block.getParamArrayByName("Limits"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(kxGetM(copy.get()), 2u);

    // Not a literal: rejected before the setter runs.
    const vxsvDiagnostic notLiteral = block.setParamByName("Limits", u("limits()"));
    ASSERT_NE(notLiteral, nullptr);
    EXPECT_EQ(notLiteral->messageID().fullId(), "VxHost:params:InvalidValue");
    // The setter's own diagnostic comes back unchanged.
    const vxsvDiagnostic rejected = block.setParamByName("Limits", u("[1 2 3 4 5]"));
    ASSERT_NE(rejected, nullptr);
    EXPECT_EQ(rejected->messageID().fullId(), "VorlicHMI:dialogs:InvalidLimitsParam");
    // The setter checks the element count before it replaces lastArray, so the 2x2 matrix survives
    // the five-element attempt.
    EXPECT_EQ(block.getParamByName("Limits"), u("[1 2;3 4.5]"));
    // Two writes were accepted; the two rejected ones must not be reported as changes.
    EXPECT_EQ(block.changes.size(), 2u);
}

TEST(KxArrayPrmDesc, TextFormsOfOtherArraysAndMissingAccessors) {
    VXKxArrayPrmDesc<VXBlock> fixed(
        "Fixed", 14, VXPrmAttributes(), PrmDescOpts(), nullptr,
        [](VXBlock*, const VXPrmDesc*) -> kxArray* {
            const char* fields[] = {"Min", "Max"};
            // The count 2 before the names must match the length of the fields array.
            return kxCreateStructMatrix(1, 2, 2, fields);
        },
        prmdesc::VXBlockKxArrayPrmBridge(), nullptr);
    // An array that has no literal form is shown by its size and class. A null block is fine here
    // because this getter does not use it.
    EXPECT_EQ(fixed.getText(nullptr), u("<1x2 struct>"));
    // "[1]" is a valid literal, so the refusal comes from the absence of both a direct setter and
    // a bridge setter.
    const vxsvDiagnostic d = fixed.setText(nullptr, u("[1]"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->messageID().fullId(), "VxHost:params:ReadOnlyParameter");

    VXKxArrayPrmDesc<VXBlock> none("None", 14, VXPrmAttributes(), PrmDescOpts(), nullptr, nullptr,
                                   prmdesc::VXBlockKxArrayPrmBridge(), nullptr);
    // Without a getter there is nothing to read: the array form is null and the text form is
    // empty.
    EXPECT_EQ(none.getArray(nullptr), nullptr);
    EXPECT_EQ(none.getText(nullptr), ustring());

    // A bridge setter alone is used when no direct setter is given.
    int bridgeCalls = 0;
    VXKxArrayPrmDesc<VXBlock> viaBridge(
        "ViaBridge", 14, VXPrmAttributes(), PrmDescOpts(), nullptr, nullptr,
        prmdesc::VXBlockKxArrayPrmBridge([&](VXBlock*, const kxArray*, const VXPrmDesc*) -> vxsvDiagnostic {
            ++bridgeCalls;
            return nullptr;
        }),
        nullptr);
    EXPECT_EQ(viaBridge.setText(nullptr, u("[1 2]")), nullptr);
    EXPECT_EQ(bridgeCalls, 1);
    // A null array is refused even though a setter is available.
    EXPECT_NE(viaBridge.setArray(nullptr, nullptr), nullptr);
}

TEST(DashboardParams, ValuesComeFromTheirFunctions) {
    ProbeSetup setup;
    VXBlock& block = *setup.prototype;
    // The casts are needed because flag() and trailingFlag() belong to the concrete parameter
    // types, not to VXPrmDesc.
    const auto* flag = dynamic_cast<const vx_hmi::DashboardBlockBooleanParameter*>(block.findPrmDesc("UseFlag"));
    const auto* type = dynamic_cast<const vx_hmi::DashboardBlockStringParameter*>(block.findPrmDesc("TypeName"));
    ASSERT_NE(flag, nullptr);
    ASSERT_NE(type, nullptr);
    // Both pointers are cast to the common base so that the braced list has a single element type.
    for (const VXPrmDesc* d : {static_cast<const VXPrmDesc*>(flag), static_cast<const VXPrmDesc*>(type)}) {
        EXPECT_EQ(d->getCategory(), vx_hmi::kDashboardParameterCategory);
        EXPECT_EQ(d->getAttributes(), vx_hmi::dashboardParameterAttributes());
        EXPECT_EQ(d->getView(), VXPrmViewMgr::getDefaultView(2));
    }
    EXPECT_EQ(flag->getPrompt(), u("UseFlag"));
    EXPECT_TRUE(flag->flag(0) && flag->flag(1) && flag->flag(2));
    // Three flags are passed at construction, at indices 0 to 2; an index beyond them answers
    // false instead of failing.
    EXPECT_FALSE(flag->flag(3));
    EXPECT_FALSE(type->trailingFlag());

    EXPECT_EQ(block.setParamByName("UseFlag", u("true")), nullptr);
    EXPECT_TRUE(setup.table.flag);
    EXPECT_EQ(block.getParamByName("UseFlag"), u("on"));
    EXPECT_NE(block.setParamByName("UseFlag", u("maybe")), nullptr);
    // "maybe" fails the boolean conversion, so the table's function is not given a value and the
    // flag stays true.
    EXPECT_TRUE(setup.table.flag);
    KxArrayPtr off(kxCreateLogicalScalar(false));
    EXPECT_EQ(block.setParamArrayByName("UseFlag", off.get()), nullptr);
    EXPECT_FALSE(setup.table.flag);
    KxArrayPtr read(block.getParamArrayByName("UseFlag"));
    EXPECT_TRUE(kxIsLogical(read.get()));
    EXPECT_EQ(kxGetScalar(read.get()), 0);

    EXPECT_EQ(block.setParamByName("TypeName", u("Gear")), nullptr);
    EXPECT_EQ(setup.table.typeName, u("Gear"));
    EXPECT_EQ(block.getParamByName("TypeName"), u("Gear"));
    // Nothing stored by the host under either id.
    EXPECT_FALSE(block.hasGrParamValue(flag->getID()));
    EXPECT_FALSE(block.hasGrParamValue(type->getID()));

    // The mixed flags false, true, false show that each index maps to its own constructor
    // argument, which equal flags could not reveal.
    vx_hmi::DashboardBlockKxArrayParameter kx("ScaleColors", vxsvStringOrID("ScaleColors"), false, true, false,
                                              nullptr, nullptr);
    EXPECT_EQ(kx.getCategory(), 14);
    EXPECT_EQ(kx.getPrompt(), u("ScaleColors"));
    EXPECT_FALSE(kx.flag(0));
    EXPECT_TRUE(kx.flag(1));
    EXPECT_FALSE(kx.flag(2));
    EXPECT_EQ(kx.getKind(), VXPrmKind::KxArray);
    EXPECT_NE(kx.setText(&block, u("[1]")), nullptr);  // no setter: read-only
}
