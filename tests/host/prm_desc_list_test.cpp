/*
 * Checks the parameter table a dashboard block starts from: base descriptors sit at fixed
 * positions, a derived table appends after them, and certain string setters validate text before
 * storing it. The first test builds the table alone; the others use ProbeSetup, whose prototype
 * block is bound to a ProbeTable. Writes return a diagnostic, where null means accepted, and the
 * stored text is then read back by descriptor id. A SinkCapture must already be alive when a
 * notifying setter runs, because it records only messages sent during its lifetime.
 */
#include "probe_block.hpp"

#include "host/prm_desc_list.hpp"

#include <gtest/gtest.h>

using probe::ProbeSetup;
using probe::SinkCapture;
using probe::u;

TEST(DashboardBaseTable, HostParametersComeFirstAtFixedPositions) {
    vx_hmi::DashboardBlockPrmDescs table;
    struct Row {
        int position;
        const char* name;
        VXPrmKind kind;
    };
    const Row rows[] = {{0, "BindingVariant", VXPrmKind::String}, {1, "ForegroundColor", VXPrmKind::String},
                        {2, "BackgroundColor", VXPrmKind::String}, {3, "BindingLabel", VXPrmKind::String},
                        {4, "Orientation", VXPrmKind::Enum},       {5, "Value", VXPrmKind::String},
                        {6, "FontName", VXPrmKind::String},        {7, "FontSize", VXPrmKind::String},
                        {8, "LabelText", VXPrmKind::String},       {9, "ShowLabel", VXPrmKind::Boolean}};
    ASSERT_EQ(table.getLength(), vx_hmi::DashboardBlockPrmDescs::kBaseParameterCount);
    for (const Row& r : rows) {
        const VXPrmDesc* d = table.at(r.position);
        ASSERT_NE(d, nullptr) << r.position;
        EXPECT_EQ(d->getName(), r.name);
        EXPECT_EQ(d->getKind(), r.kind) << r.name;
        EXPECT_EQ(table.positionOf(r.name), r.position);
        // Pointers are compared, so the lookup by name must return the very descriptor held at
        // that position, not an equal copy.
        EXPECT_EQ(table.findByName(r.name), d);
        EXPECT_EQ(table.getPrmDescs()[r.position], d);
        EXPECT_FALSE(d->getPrompt().empty()) << r.name;
    }
    const auto* orientation = dynamic_cast<const VXEnumPrmDesc*>(table.at(4));
    ASSERT_NE(orientation, nullptr);
    // The order matters because an enum is stored as its index here: "vertical" is kept as 2.
    EXPECT_EQ(orientation->choices(), (std::vector<std::string>{"auto", "horizontal", "vertical"}));
    EXPECT_EQ(table.at(-1), nullptr);
    // The base rows fill positions 0 to 9, so 10 is the first one past the end.
    EXPECT_EQ(table.at(10), nullptr);
    EXPECT_EQ(table.positionOf("Nope"), -1);
    EXPECT_EQ(table.findByName("Nope"), nullptr);
    EXPECT_TRUE(table.getRelatedParameters_impl(table.at(0)).empty());
    EXPECT_THROW(table.addPrmDesc(nullptr), std::invalid_argument);
}

TEST(DashboardBaseTable, DerivedParametersFollowTheBaseInOrder) {
    ProbeSetup setup;
    const VXPrmDescList& table = setup.table;
    // ProbeTable adds "Plain" first, so it lands at 10 and "Checked" at 11, while "TypeName" is
    // added last.
    EXPECT_EQ(table.positionOf("Plain"), vx_hmi::DashboardBlockPrmDescs::kBaseParameterCount);
    EXPECT_EQ(table.positionOf("Checked"), vx_hmi::DashboardBlockPrmDescs::kBaseParameterCount + 1);
    EXPECT_EQ(table.at(table.getLength() - 1)->getName(), "TypeName");
}

TEST(DashboardBaseTable, ColourAndFontSizeTextsAreValidated) {
    ProbeSetup setup;
    VXBlock& block = *setup.prototype;
    struct Case {
        const char* name;
        const char* text;
        bool ok;
    };
    // Colour components may touch both ends of 0 to 1, so [0,0.5,1] passes and [0,0,2] fails.
    // BindingLabel shows that other string parameters take any text.
    const Case cases[] = {{"ForegroundColor", "[0,0.5,1]", true}, {"ForegroundColor", "#00FF7f", true},
                          {"ForegroundColor", "red", false},      {"BackgroundColor", "[0,0,2]", false},
                          {"BackgroundColor", "", false},         {"FontSize", "12.5", true},
                          {"FontSize", "0", false},               {"FontSize", "big", false},
                          {"BindingLabel", "anything", true}};
    for (const Case& c : cases) {
        const int id = setup.id(c.name);
        // Each case starts from a known value, so a rejected write can be told from one that
        // stored something.
        block.setGrParamValue(id, u("previous"));
        const vxsvDiagnostic d = block.setParamByName(c.name, u(c.text));
        EXPECT_EQ(d == nullptr, c.ok) << c.name << " " << c.text;
        EXPECT_EQ(block.getGrParamUValue(id), c.ok ? u(c.text) : u("previous")) << c.name << " " << c.text;
    }
}

TEST(NotifyingStringSetter, StoresAndNotifiesUnderTheBoundName) {
    ProbeSetup setup;
    SinkCapture sink;
    VXBlock& block = *setup.prototype;
    const int id = setup.id("Plain");
    // The key differs from the descriptor name "Plain" on purpose: the message must carry the key
    // while the text is stored under the id.
    EXPECT_EQ(WebBlockPrmDescs::notifyingStringSetter("ScaleMin", &block, u("12.5"), id), nullptr);
    EXPECT_EQ(block.getGrParamUValue(id), u("12.5"));
    // The raw store inside does not mark the parameter changed by the user.
    EXPECT_FALSE(block.getGrPrmChangedByUser(id));
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].block, setup.prototype.get());
    EXPECT_EQ(sink.messages[0].name, "ScaleMin");
    EXPECT_EQ(sink.messages[0].text(), "12.5");

    // A block that is not a web block has no front end: stored only.
    VXBlock plain("Plain", nullptr);
    EXPECT_EQ(WebBlockPrmDescs::notifyingStringSetter("X", &plain, u("v"), id), nullptr);
    EXPECT_EQ(plain.getGrParamUValue(id), u("v"));
    EXPECT_EQ(sink.messages.size(), 1u);
    EXPECT_NE(WebBlockPrmDescs::notifyingStringSetter("X", nullptr, u("v"), id), nullptr);
}
