// The one record of a block (hello, "block" messages and the "blocks" script
// command) and the binding it reports, for a block of every kind made by the
// real plug-in, loaded with dlopen as the host loads it.
#include "BlockKinds.hpp"
#include "JsonText.hpp"
#include "Model.hpp"
#include "ModelFile.hpp"
#include "PluginModule.hpp"
#include "WireProtocol.hpp"

#include "host/dashboard_block.hpp"

#include <gtest/gtest.h>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using Poco::JSON::Array;
using Poco::JSON::Object;
using vxdemo::LiveBlock;
using vxdemo::Model;
using vxdemo::wire::BlockDetail;
using vxdemo::wire::blockRecord;

// One block of each kind, and one of a kind the stand-in plug-in lookup
// below does not offer (kept for saving, never shown).
const char* const kModel = R"({
  "format": "vx-demo-model/2",
  "name": "records",
  "parameters": {"gain": 2},
  "variables": {"level": 3},
  "signals": [{"name": "speed", "kind": "sine", "amplitude": 1, "frequency": 1}],
  "pages": ["Main", "Second"],
  "blocks": [
    {"name": "dial", "kind": "CustomWebBlock", "binding": {"kind": "signal", "target": "speed"},
     "layout": {"x": 1, "y": 2, "w": 2, "h": 3, "page": "Second"}},
    {"name": "knob", "kind": "CustomTuningWebBlock", "binding": {"kind": "parameter", "target": "gain"},
     "layout": {"x": 0, "y": 0, "w": 1, "h": 1}},
    {"name": "slider", "kind": "CustomTuningWebBlock", "binding": {"kind": "variable", "target": "level"},
     "layout": {"x": 2, "y": 0, "w": 1, "h": 1}},
    {"name": "push", "kind": "CustomStandaloneWebBlock", "binding": {"kind": "none"},
     "layout": {"x": 3, "y": 0, "w": 1, "h": 1}},
    {"name": "meter", "kind": "CustomGaugeWebBlock", "binding": {"kind": "signal", "target": "speed"},
     "layout": {"x": 0, "y": 4, "w": 1, "h": 1}}
  ]
})";

// Each test gets a Model of its own, built from kModel in SetUp(), while the plug-in module and
// its registration context are static and shared by the whole suite. Tests find blocks by name
// with block() and compare what blockRecord(), describe() or encodeHello() give with the values in
// kBlocks. The model's plug-in lookup passes through the hidden member, so a test makes one kind
// unavailable by setting it and calling SetUp() again.
class BlockRecordTest : public ::testing::Test {
protected:
    // The test library runs this again on each repetition of the suite in one process; the guard
    // then keeps the first module instead of loading and registering a second one.
    static void SetUpTestSuite() {
        // The module stays loaded for the process; its prototypes with it.
        if (plugin) return;
        plugin = new vxdemo::PluginModule(VX_PLUGIN_PATH);
        registration = new VxBlockContext;
        std::vector<std::string> notes;
        plugin->registerAll(registration, notes);
    }

    // Runs before each test, and a second time in tests that set hidden. The second run replaces
    // the model, so a LiveBlock reference taken before it must not be used afterwards.
    void SetUp() override {
        std::vector<std::string> warnings;
        // The lambda reads hidden at the time of the lookup, which is why hidden has to be set
        // before the model is built. A null prototype is how the model learns that a kind is not
        // on offer.
        model = Model::build(
            vxdemo::parseModelFile(kModel),
            [this](const std::string& kind) { return kind == hidden ? nullptr : plugin->prototype(kind); }, warnings);
        // Warnings from both building and starting land in the local vector and are dropped; the
        // tests judge the model by its blocks and records instead.
        model->start(warnings);
    }

    // The name must be one that kModel defines. The reference belongs to the current model and
    // lasts only until SetUp() builds the next.
    LiveBlock& block(const std::string& name) {
        LiveBlock* lb = model->findByName(name);
        EXPECT_NE(lb, nullptr) << name;
        return *lb;
    }

    // A set makes the comparison independent of member order, and comparing for equality catches
    // an extra member as well as a missing one.
    static std::set<std::string> membersOf(const Object& o) {
        std::vector<std::string> n = o.getNames();
        return {n.begin(), n.end()};
    }

    static vxdemo::PluginModule* plugin;
    static VxBlockContext* registration;
    std::string hidden;  // a kind the lookup pretends the plug-in lacks
    std::unique_ptr<Model> model;
};

// Null marks the module as not loaded yet, which is what the guard in SetUpTestSuite() tests.
vxdemo::PluginModule* BlockRecordTest::plugin = nullptr;
VxBlockContext* BlockRecordTest::registration = nullptr;

struct Expected {
    const char* name;
    const char* kind;
    const char* bindingKind;
    const char* target;
    double x, y, w, h;
    // Only dial names a page in kModel. The others give none and are expected on "Main", the first
    // page listed there.
    const char* page;
    const char* customType;  // as the block names it (from its starting document); null: none
};

// The order must match the blocks in kModel, because the hello test pairs entries by index. Keep
// meter last: with its kind hidden, the four shown blocks are then exactly entries 0 to 3.
const Expected kBlocks[] = {
    {"dial", "CustomWebBlock", "signal", "speed", 1, 2, 2, 3, "Second", "Circular Gauge"},
    {"knob", "CustomTuningWebBlock", "parameter", "gain", 0, 0, 1, 1, "Main", "Knob"},
    {"slider", "CustomTuningWebBlock", "variable", "level", 2, 0, 1, 1, "Main", "Knob"},
    {"push", "CustomStandaloneWebBlock", "none", "", 3, 0, 1, 1, "Main", "Callback Button"},
    {"meter", "CustomGaugeWebBlock", "signal", "speed", 0, 4, 1, 1, "Main", nullptr},
};

TEST_F(BlockRecordTest, EveryKindsRecordHoldsItsNameKindBindingLayoutAndDrawing) {
    // These five members are in the record at both levels of detail; the four added below come
    // with the full one only.
    const std::set<std::string> summary = {"handle", "name", "kind", "binding", "layout"};
    std::set<std::string> full = summary;
    full.insert({"customType", "props", "params", "error"});
    for (const Expected& e : kBlocks) {
        SCOPED_TRACE(e.name);
        LiveBlock& lb = block(e.name);
        Object::Ptr r = blockRecord(lb);
        // The match is exact, so a member newly added to the record fails here until it is listed
        // above.
        EXPECT_EQ(membersOf(*r), full);
        EXPECT_EQ(r->getValue<double>("handle"), lb.block->getHandle());
        EXPECT_EQ(r->getValue<std::string>("name"), e.name);
        EXPECT_EQ(r->getValue<std::string>("kind"), e.kind);
        Object::Ptr b = r->getObject("binding");
        EXPECT_EQ(b->getValue<std::string>("kind"), e.bindingKind);
        EXPECT_EQ(b->getValue<std::string>("target"), e.target);
        Object::Ptr l = r->getObject("layout");
        EXPECT_EQ(l->getValue<double>("x"), e.x);
        EXPECT_EQ(l->getValue<double>("y"), e.y);
        EXPECT_EQ(l->getValue<double>("w"), e.w);
        EXPECT_EQ(l->getValue<double>("h"), e.h);
        EXPECT_EQ(l->getValue<std::string>("page"), e.page);
        if (e.customType) {
            EXPECT_EQ(r->getValue<std::string>("customType"), e.customType);
        } else {
            // get() also gives an empty value for a member that is absent. The member check above
            // has already shown that customType is there, so empty here means a null, as for
            // meter.
            EXPECT_TRUE(r->get("customType").isEmpty());
        }
        EXPECT_TRUE(r->get("error").isEmpty()) << r->get("error").toString();
        // The properties differ from kind to kind, so the test asks only that there are some.
        EXPECT_GT(r->getObject("props")->size(), 0u);
    }
}

TEST_F(BlockRecordTest, TheScriptSummaryIsTheFullRecordWithoutTheDrawing) {
    for (const Expected& e : kBlocks) {
        SCOPED_TRACE(e.name);
        LiveBlock& lb = block(e.name);
        Object::Ptr full = blockRecord(lb, BlockDetail::Full);
        Object::Ptr summary = blockRecord(lb, BlockDetail::Summary);
        // Once the four drawing members are gone, both records must give the same JSON text, so
        // the values are compared along with the names.
        for (const char* drawing : {"customType", "props", "params", "error"}) full->remove(drawing);
        EXPECT_EQ(vxdemo::toJson(summary), vxdemo::toJson(full));
    }
}

TEST_F(BlockRecordTest, TheRecordAndTheSavedFileFollowTheBlocksOwnBinding) {
    // Rebound through the library's API: the record, the saved model and the
    // value a step publishes all take the block's binding, not the file's.
    LiveBlock& knob = block("knob");
    // The knob moves from parameter "gain" to variable "level", which the slider is bound to as
    // well; two blocks may share a target.
    knob.block->setBinding({vx_hmi::BindingKind::Variable, "level"});
    LiveBlock& dial = block("dial");
    dial.block->setBinding({vx_hmi::BindingKind::None, ""});

    Object::Ptr k = blockRecord(knob)->getObject("binding");
    EXPECT_EQ(k->getValue<std::string>("kind"), "variable");
    EXPECT_EQ(k->getValue<std::string>("target"), "level");
    // The summary is used here and the full record for the knob, so both levels are seen to follow
    // a changed binding.
    Object::Ptr d = blockRecord(dial, BlockDetail::Summary)->getObject("binding");
    EXPECT_EQ(d->getValue<std::string>("kind"), "none");
    EXPECT_EQ(d->getValue<std::string>("target"), "");

    // Taken after both setBinding() calls: the description is compared with the live bindings and
    // no longer with those in kModel.
    const vxdemo::ModelDescription saved = model->describe();
    auto savedBinding = [&](const std::string& name) {
        auto it = std::find_if(saved.blocks.begin(), saved.blocks.end(),
                               [&](const vxdemo::BlockDefinition& b) { return b.name == name; });
        EXPECT_NE(it, saved.blocks.end()) << name;
        return it->binding;
    };
    EXPECT_EQ(savedBinding("knob").kind, "variable");
    EXPECT_EQ(savedBinding("knob").target, "level");
    EXPECT_EQ(savedBinding("dial").kind, "none");
    // The meter was not rebound and keeps the signal from the file, so a change to one block does
    // not spill over to another.
    EXPECT_EQ(savedBinding("meter").kind, "signal");
    EXPECT_EQ(savedBinding("meter").target, "speed");
    // What is saved loads again.
    EXPECT_NO_THROW(vxdemo::parseModelFile(vxdemo::writeModelFile(saved)));
}

TEST_F(BlockRecordTest, ABlockThePlugInDoesNotOfferKeepsTheFilesBindingForSaving) {
    hidden = "CustomGaugeWebBlock";
    // The fixture has already built a model with every kind available; this builds it anew with
    // the gauge kind missing.
    SetUp();
    LiveBlock& meter = block("meter");
    // The LiveBlock is still in the model but has no library block behind it, so binding() has to
    // answer from the file's definition.
    EXPECT_EQ(meter.block, nullptr);
    EXPECT_EQ(meter.binding().kind, "signal");
    EXPECT_EQ(meter.binding().target, "speed");
    const vxdemo::ModelDescription saved = model->describe();
    // An assertion that ends the test, because the lines below index the fifth entry.
    ASSERT_EQ(saved.blocks.size(), 5u);
    EXPECT_EQ(saved.blocks[4].name, "meter");
    EXPECT_EQ(saved.blocks[4].binding.kind, "signal");
    EXPECT_EQ(saved.blocks[4].binding.target, "speed");
    EXPECT_EQ(saved.blocks[4].layout.y, 4);
}

TEST_F(BlockRecordTest, HelloOffersTheKindsThePlugInHasWithTheBindingsThatFitThem) {
    hidden = "CustomGaugeWebBlock";
    SetUp();
    // The encoded text is parsed back, so the test sees what a browser would receive. The 25
    // passed in has to come back as the model's rate.
    Object::Ptr hello = vxdemo::parseJson(vxdemo::wire::encodeHello(*model, 25), 64).extract<Object::Ptr>();
    EXPECT_EQ(hello->getValue<std::string>("type"), "hello");
    EXPECT_EQ(hello->getObject("model")->getValue<std::string>("name"), "records");
    EXPECT_EQ(hello->getObject("model")->getValue<double>("rate"), 25);
    EXPECT_EQ(vxdemo::toJson(hello->getArray("pages")), R"(["Main","Second"])");

    // Kinds in the order they must be offered, each with its binding kinds as JSON text. The gauge
    // kind is absent because it is hidden.
    const std::vector<std::pair<std::string, std::string>> offered = {
        {"CustomWebBlock", R"(["signal"])"},
        {"CustomTuningWebBlock", R"(["parameter","variable"])"},
        {"CustomStandaloneWebBlock", R"(["none"])"},
    };
    Array::Ptr kinds = hello->getArray("kinds");
    ASSERT_EQ(kinds->size(), offered.size());
    for (std::size_t i = 0; i < offered.size(); ++i) {
        Object::Ptr k = kinds->getObject(static_cast<unsigned>(i));
        EXPECT_EQ(k->getValue<std::string>("kind"), offered[i].first);
        EXPECT_EQ(vxdemo::toJson(k->getArray("bindings")), offered[i].second) << offered[i].first;
        EXPECT_GT(k->getArray("types")->size(), 0u) << offered[i].first;
    }
    // The block the plug-in lacks is not shown; the others are, in file
    // order, as their records.
    Array::Ptr blocks = hello->getArray("blocks");
    ASSERT_EQ(blocks->size(), 4u);
    for (unsigned i = 0; i < 4; ++i) {
        Object::Ptr b = blocks->getObject(i);
        EXPECT_EQ(b->getValue<std::string>("name"), kBlocks[i].name);
        // The default record is the full one, so hello carries each block's drawing and not just
        // the summary.
        EXPECT_EQ(vxdemo::toJson(b), vxdemo::toJson(blockRecord(block(kBlocks[i].name))));
    }
}

}  // namespace
