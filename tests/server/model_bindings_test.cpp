// What a step publishes follows the blocks' bindings: resolved once, and
// again after the host says a task may have rebound a block, after a block
// is added and after one is removed (with the real plug-in's blocks).
#include "Model.hpp"
#include "ModelFile.hpp"
#include "PluginModule.hpp"

#include "host/block_context.hpp"
#include "host/message_service.hpp"

#include <Poco/JSON/Parser.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using vxdemo::Model;

const char* const kModel = R"({
  "format": "vx-demo-model/2",
  "name": "bindings",
  "parameters": {},
  "variables": {},
  "signals": [{"name": "one", "kind": "linear", "input": 1, "gain": 1, "offset": 0},
              {"name": "seven", "kind": "linear", "input": 1, "gain": 1, "offset": 6}],
  "pages": ["Main"],
  "blocks": [
    {"name": "dial", "kind": "CustomWebBlock", "binding": {"kind": "signal", "target": "one"},
     "layout": {"x": 0, "y": 0, "w": 1, "h": 1}},
    {"name": "other", "kind": "CustomWebBlock", "binding": {"kind": "signal", "target": "one"},
     "layout": {"x": 1, "y": 0, "w": 1, "h": 1}}
  ]
})";

class ModelBindingsTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        if (plugin) return;  // the module stays loaded for the process
        plugin = new vxdemo::PluginModule(VX_PLUGIN_PATH);
        registration = new VxBlockContext;
        std::vector<std::string> notes;
        plugin->registerAll(registration, notes);
    }

    void SetUp() override {
        std::vector<std::string> warnings;
        model = Model::build(
            vxdemo::parseModelFile(kModel), [](const std::string& kind) { return plugin->prototype(kind); }, warnings);
        model->start(warnings);
        token = host::subscribeChannel("", [this](const std::string&, const std::string& text, const std::string&,
                                                  host::PublishPath) { published.push_back(text); });
    }
    void TearDown() override {
        host::unsubscribeChannel(token);
        model.reset();
    }

    /// One step; the values published, in block order. A block publishes
    /// only a value that differs from its last one.
    std::vector<double> step() {
        published.clear();
        model->step(0.01);
        std::vector<double> out;
        for (const std::string& text : published) {
            Poco::JSON::Parser parser;
            auto o = parser.parse(text).extract<Poco::JSON::Object::Ptr>();
            out.push_back(o->getObject("params")->getValue<double>("value"));
        }
        return out;
    }

    static vxdemo::PluginModule* plugin;
    static VxBlockContext* registration;
    std::unique_ptr<Model> model;
    std::uint64_t token = 0;
    std::vector<std::string> published;
};

vxdemo::PluginModule* ModelBindingsTest::plugin = nullptr;
VxBlockContext* ModelBindingsTest::registration = nullptr;

TEST_F(ModelBindingsTest, ABlockReboundByATaskPublishesItsNewSignalAtTheNextStep) {
    EXPECT_EQ(step(), (std::vector<double>{1, 1}));
    model->findByName("dial")->block->setBinding({vx_hmi::BindingKind::Signal, "seven"});
    model->bindingsMayHaveChanged();
    EXPECT_EQ(step(), (std::vector<double>{7}));
    // Unbound: it publishes nothing more, the other block goes on.
    model->findByName("dial")->block->setBinding({vx_hmi::BindingKind::None, ""});
    model->findByName("other")->block->setBinding({vx_hmi::BindingKind::Signal, "seven"});
    model->bindingsMayHaveChanged();
    EXPECT_EQ(step(), (std::vector<double>{7}));
}

TEST_F(ModelBindingsTest, AddedAndRemovedBlocksAreSeenByTheNextStepWithoutBeingTold) {
    EXPECT_EQ(step(), (std::vector<double>{1, 1}));
    vxdemo::BlockDefinition def;
    def.name = "added";
    def.kind = "CustomWebBlock";
    def.binding.kind = "signal";
    def.binding.target = "seven";
    def.layout.x = 2;
    model->addBlock(def);
    EXPECT_EQ(step(), (std::vector<double>{7}));
    // A removed block is not stepped (ASan sees a use of the freed one).
    model->removeBlock(*model->findByName("dial"));
    model->removeBlock(*model->findByName("added"));
    EXPECT_EQ(step(), (std::vector<double>{}));
    EXPECT_EQ(model->blocks().size(), 1u);
}

}  // namespace
