// The hello a new browser gets from the records kept between greetings is
// the hello made from scratch, whatever happened to the blocks in between:
// a table of what changes blocks, each ended as the host ends a turn, with
// the real plug-in's blocks.
#include "GreetingCache.hpp"
#include "Model.hpp"
#include "ModelFile.hpp"
#include "PluginModule.hpp"
#include "TurnPipeline.hpp"
#include "WireProtocol.hpp"

#include "host/block_context.hpp"
#include "host/ustring.hpp"
#include "host/web_block.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using vxdemo::GreetingCache;
using vxdemo::LiveBlock;
using vxdemo::Model;

// The blocks cover the ways a value can be bound: to a signal, a parameter, a variable or nothing.
// The signal "follow" lags behind gain, so writing that parameter also moves a signal in the steps
// that follow.
const char* const kModel = R"({
  "format": "vx-demo-model/2",
  "name": "greetings",
  "parameters": {"gain": 2},
  "variables": {"level": 3},
  "signals": [{"name": "speed", "kind": "sine", "amplitude": 40, "frequency": 1, "offset": 50},
              {"name": "follow", "kind": "lag", "input": "gain", "timeConstant": 0.1}],
  "pages": ["Main"],
  "blocks": [
    {"name": "dial", "kind": "CustomWebBlock", "binding": {"kind": "signal", "target": "speed"},
     "layout": {"x": 0, "y": 0, "w": 1, "h": 1}},
    {"name": "follower", "kind": "CustomWebBlock", "binding": {"kind": "signal", "target": "follow"},
     "layout": {"x": 1, "y": 0, "w": 1, "h": 1}},
    {"name": "knob", "kind": "CustomTuningWebBlock", "binding": {"kind": "parameter", "target": "gain"},
     "layout": {"x": 2, "y": 0, "w": 1, "h": 1}},
    {"name": "slider", "kind": "CustomTuningWebBlock", "binding": {"kind": "variable", "target": "level"},
     "layout": {"x": 3, "y": 0, "w": 1, "h": 1}},
    {"name": "push", "kind": "CustomStandaloneWebBlock", "binding": {"kind": "none"},
     "layout": {"x": 0, "y": 1, "w": 1, "h": 1}},
    {"name": "meter", "kind": "CustomGaugeWebBlock", "binding": {"kind": "signal", "target": "speed"},
     "layout": {"x": 1, "y": 1, "w": 1, "h": 1}}
  ]
})";

/// The cache as the browsers' observer of the turns holds it.
struct CacheObserver : vxdemo::TurnObserver {
    explicit CacheObserver(GreetingCache& c) : cache(c) {}
    void onTurn(const vxdemo::TurnChanges& changes) override { cache.onTurn(changes); }
    GreetingCache& cache;
};

// Plays the host's part around a real model: changes are noted in the pipeline, and ending a turn
// passes them to the cache through the observer. The tests then compare the cache's hello with one
// encoded from scratch.
class GreetingCacheTest : public ::testing::Test {
public:
    // Runs once for the suite, as loading the plug-in and registering its blocks is shared by the
    // tests; each test builds its own model from the prototypes.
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
        // A block that reports a change of its own is noted by handle, so that the turn's end can
        // tell the cache about it.
        model->context().affordanceListener = [this](VXBlock* b) {
            if (b) pipeline.noteBlockChanged(b->getHandle());
        };
        // What the host does with a block's message to its front end.
        host::setFrontEndSink([this](WebBlock* block, const std::string& name, const host::FrontEndValue& value) {
            // The block is looked up in the current model, and a message from one that isn't part
            // of it is dropped.
            LiveBlock* lb = block ? model->findByHandle(block->getHandle()) : nullptr;
            if (!lb) return;
            model->noteFrontEndMessage(*lb, name, value);
            // A new document changes what the hello says about the block, so it counts as a block
            // change. Other messages are only passed on.
            if (name == "Configuration") pipeline.noteBlockChanged(lb->block->getHandle());
            vxdemo::FrontEndMessage m;
            m.handle = lb->block->getHandle();
            m.name = name;
            // The value is either UTF-16 text, converted to UTF-8 for the message, or a flag.
            if (const ustring* text = std::get_if<ustring>(&value)) {
                m.text = fl::i18n::to_utf8(*text);
            } else {
                m.isFlag = true;
                m.flag = std::get<bool>(value);
            }
            pipeline.noteFrontEnd(m);
        });
        // The observer, the listener and the sink are all in place before the model starts, so
        // nothing the blocks report while starting is lost. The first endTurn() then delivers it
        // together with the Installed event.
        pipeline.addObserver(observer);
        pipeline.noteModelEvent(vxdemo::ModelEvent::Kind::Installed, 50);
        model->start(warnings);
        pipeline.endTurn(model.get());
    }
    void TearDown() override {
        // The sink is global and captures this fixture, so it is removed before the model goes; a
        // later message would otherwise reach a destroyed object.
        host::setFrontEndSink(nullptr);
        model.reset();
    }

    // Each step ends its own turn, so step(7) gives the observer seven turns and not one.
    void step(int count) {
        for (int i = 0; i < count; ++i) {
            model->step(0.02);
            pipeline.noteStep();
            pipeline.endTurn(model.get());
        }
    }
    double handle(const std::string& name) { return model->findByName(name)->block->getHandle(); }

    static vxdemo::PluginModule* plugin;
    static VxBlockContext* registration;
    std::unique_ptr<Model> model;
    vxdemo::TurnPipeline pipeline;
    GreetingCache cache;
    // Declared after the cache it refers to, since members are initialized in the order of their
    // declaration.
    CacheObserver observer{cache};
};

vxdemo::PluginModule* GreetingCacheTest::plugin = nullptr;
VxBlockContext* GreetingCacheTest::registration = nullptr;

// One row of the table: a name for the failure message and the change itself, which has to end its
// own turn.
struct Change {
    const char* what;
    std::function<void(GreetingCacheTest&)> apply;  ///< ends its turn as the host would
};

// Differs from the dial's starting document in type details, scale range and tick interval, so a
// record kept by mistake would show in the hello.
const char* const kWideScale =
    R"({"type":"CircularGauge","settings":{"BindingType":"signal"},"components":[{"name":"CircularScaleComponent",)"
    R"("settings":{"bounds":{"min":-10,"max":500,"tickInterval":50}}}]})";

TEST_F(GreetingCacheTest, AKeptHelloIsTheHelloMadeAfreshAfterEveryKindOfChange) {
    // The rows run in order on the same model, so each one starts from what the earlier ones left
    // behind.
    const std::vector<Change> changes = {
        {"steps", [](GreetingCacheTest& t) { t.step(7); }},
        {"a browser's named value",
         [](GreetingCacheTest& t) {
             const double h = t.handle("push");
             t.model->findByHandle(h)->block->paramUpdated("SelectedStateIndex", u"1");
             t.cache.forget(h);  // as the host does after a browser's write
             t.pipeline.endTurn(t.model.get());
         }},
        {"a browser's tuning event",
         [](GreetingCacheTest& t) {
             const double h = t.handle("knob");
             t.model->findByHandle(h)->block->handleTuningUpdate("ValueChanged", u"7.5");
             t.cache.forget(h);
             t.pipeline.endTurn(t.model.get());
             t.step(3);
         }},
        {"a new document",
         [](GreetingCacheTest& t) {
             // There is no forget() here, unlike in the two rows above: the cache has to learn of
             // the new document from the turn alone.
             t.model->findByName("dial")->block->paramUpdated("Configuration", fl::i18n::to_utf16(kWideScale));
             t.pipeline.endTurn(t.model.get());
         }},
        {"a parameter and a variable written from outside",
         [](GreetingCacheTest& t) {
             // The test notes neither write in the pipeline; only the model handed to endTurn()
             // can show that the values changed.
             t.model->workspace().setParameter("gain", 9);
             t.model->workspace().setVariable("level", -4);
             t.pipeline.endTurn(t.model.get());
             t.step(2);
         }},
        {"a parameter written in the turn of a step",
         [](GreetingCacheTest& t) {
             // The write and the step share one turn, so the parameter's change must not be lost
             // among the values that the step publishes.
             t.model->workspace().setParameter("gain", 11);
             t.step(1);
         }},
    };
    // One step first, so that the blocks have published and their records can be kept.
    step(1);
    ASSERT_EQ(cache.hello(*model, 50), vxdemo::wire::encodeHello(*model, 50));
    EXPECT_EQ(cache.kept(), model->blocks().size()) << "every block's record is kept once each has published";
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        // Kept records, then the change, then a new browser.
        ASSERT_EQ(cache.hello(*model, 50), vxdemo::wire::encodeHello(*model, 50));
        c.apply(*this);
        EXPECT_EQ(cache.hello(*model, 50), vxdemo::wire::encodeHello(*model, 50));
        // The same records now serve a hello with another second argument, so that number must not
        // be stored with them.
        EXPECT_EQ(cache.hello(*model, 25), vxdemo::wire::encodeHello(*model, 25));
    }
}

TEST_F(GreetingCacheTest, ARecordIsMadeAgainOnlyForWhatChanged) {
    step(1);
    // The result isn't needed; the call is made to fill the cache.
    cache.hello(*model, 50);
    const std::size_t all = cache.kept();
    step(20);
    EXPECT_EQ(cache.kept(), all) << "steps change only the published values, written afresh at each hello";
    model->workspace().setParameter("gain", 4);
    pipeline.endTurn(model.get());
    // With six blocks the count goes from 6 to 5. The follower depends on gain only through its
    // signal, so its record stays.
    EXPECT_EQ(cache.kept(), all - 1) << "only the knob on gain is made again";
    // Asking for a hello makes the one missing record again and brings the count back to 6.
    cache.hello(*model, 50);
    EXPECT_EQ(cache.kept(), all);
    pipeline.noteModelEvent(vxdemo::ModelEvent::Kind::Edited, 50);
    pipeline.endTurn(model.get());
    // An edit of the model drops all the records at once, not just those of single blocks.
    EXPECT_EQ(cache.kept(), 0u);
}

}  // namespace
