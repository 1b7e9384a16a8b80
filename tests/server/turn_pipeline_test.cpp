// The turn pipeline: one change set per turn of the block thread, handed to
// the observers in registration order, after the inputs and the stages; what
// a step, a write, an outside value and a model replaced put into it.
#include "AlarmService.hpp"
#include "Model.hpp"
#include "ModelFile.hpp"
#include "TurnPipeline.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using vxdemo::FrontEndMessage;
using vxdemo::Model;
using vxdemo::ModelEvent;
using vxdemo::Quality;
using vxdemo::TurnChanges;
using vxdemo::TurnPipeline;

/// A model of no blocks: a signal set from outside, a computed one, a
/// parameter, a variable, and an alarm on the outside signal.
std::unique_ptr<Model> smallModel() {
    const char* text = R"({
      "format": "vx-demo-model/2",
      "name": "turns",
      "parameters": {"gain": 2},
      "variables": {"mode": 1},
      "pages": ["Main"],
      "signals": [{"name": "level", "kind": "mqtt", "topic": "t/level"},
                  {"name": "wave", "kind": "sine", "amplitude": 1, "frequency": 1}],
      "alarms": [{"name": "levelHigh", "signal": "level", "high": 5, "priority": 1, "message": "high"}]
    })";
    std::vector<std::string> warnings;
    auto model = Model::build(vxdemo::parseModelFile(text), nullptr, warnings);
    model->start(warnings);
    return model;
}

/// What an observer saw of one turn, copied (the set is gone after onTurn).
struct Seen {
    std::string who;
    bool step = false;
    bool allValues = false;
    std::size_t stepAt = 0;
    std::vector<vxdemo::ValueChange> values;
    std::vector<double> blocks;
    std::vector<std::string> frontEnd;  // name or channel of each
    std::vector<std::string> alarmEvents;
    std::vector<std::size_t> alarmsChanged;
    std::vector<ModelEvent> modelEvents;
};

/// Every part appends to one log, so that the order across parts shows.
struct Log {
    std::vector<std::string> calls;
    std::vector<Seen> turns;
};

class RecordingObserver : public vxdemo::TurnObserver {
public:
    RecordingObserver(Log& log, std::string name, bool wants = false)
        : fLog(log), fName(std::move(name)), fWants(wants) {}
    void onTurn(const TurnChanges& c) override {
        fLog.calls.push_back(fName);
        Seen s;
        s.who = fName;
        s.step = c.step;
        s.allValues = c.allValues;
        s.stepAt = c.stepAt;
        s.values = c.values;
        s.blocks = c.blocks;
        for (const FrontEndMessage& m : c.frontEnd) s.frontEnd.push_back(m.kind == FrontEndMessage::Kind::Param ? m.name : m.channel);
        for (const vxdemo::AlarmEvent& e : c.alarmEvents) s.alarmEvents.push_back(e.event);
        s.alarmsChanged = c.alarmsChanged;
        s.modelEvents = c.modelEvents;
        fLog.turns.push_back(s);
        if (fThrow) throw std::runtime_error("observer failed");
    }
    bool wantsPublications() const override { return fWants; }
    bool fThrow = false;

private:
    Log& fLog;
    std::string fName;
    bool fWants;
};

class RecordingInput : public vxdemo::TurnInput {
public:
    explicit RecordingInput(Log& log) : fLog(log) {}
    void applyTo(Model&) override { fLog.calls.push_back("input"); }

private:
    Log& fLog;
};

class RecordingStage : public vxdemo::TurnStage {
public:
    explicit RecordingStage(Log& log) : fLog(log) {}
    void contribute(TurnChanges&) override { fLog.calls.push_back("stage"); }

private:
    Log& fLog;
};

FrontEndMessage param(double handle, const std::string& name) {
    FrontEndMessage m;
    m.handle = handle;
    m.name = name;
    m.text = "1";
    return m;
}

FrontEndMessage publication(const std::string& channel) {
    FrontEndMessage m;
    m.kind = FrontEndMessage::Kind::Publication;
    m.channel = channel;
    m.text = R"({"params":{"id":"x"}})";
    return m;
}

class TurnPipelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        pipeline.addInput(input);
        pipeline.addStage(stage);
        pipeline.addObserver(first);
        pipeline.addObserver(second);
        model = smallModel();
        // The first turn of a model counts every value; later ones compare.
        pipeline.endTurn(model.get());
        log = Log();
    }
    std::size_t indexOf(const std::string& name) const {
        const long s = model->simulation().indexOf(name);
        if (s >= 0) return static_cast<std::size_t>(s);
        return model->simulation().size() + static_cast<std::size_t>(model->valueIndexOf(name));
    }

    Log log;
    RecordingInput input{log};
    RecordingStage stage{log};
    RecordingObserver first{log, "first"};
    RecordingObserver second{log, "second"};
    TurnPipeline pipeline;
    std::unique_ptr<Model> model;
};

TEST_F(TurnPipelineTest, EveryTurnIsOneSetForEachObserverInRegistrationOrderAfterInputsAndStages) {
    pipeline.endTurn(model.get());
    model->step(0.01);
    pipeline.noteStep();
    pipeline.endTurn(model.get());
    EXPECT_EQ(log.calls, (std::vector<std::string>{"input", "stage", "first", "second", "input", "stage", "first",
                                                   "second"}));
    // Both observers of a turn see the same set.
    ASSERT_EQ(log.turns.size(), 4u);
    EXPECT_FALSE(log.turns[0].step);
    EXPECT_FALSE(log.turns[1].step);
    EXPECT_TRUE(log.turns[2].step);
    EXPECT_TRUE(log.turns[3].step);
}

TEST_F(TurnPipelineTest, AStepMarksEveryValueAndTellsWhichFrontEndMessagesWereTheStepsOwn) {
    pipeline.noteFrontEnd(publication("/step"));
    model->step(0.01);
    pipeline.noteStep();
    // After the step, in the same turn: what a source's write sent.
    pipeline.noteFrontEnd(param(3, "Value"));
    pipeline.endTurn(model.get());
    ASSERT_EQ(log.turns.size(), 2u);
    const Seen& s = log.turns[0];
    EXPECT_TRUE(s.step);
    EXPECT_TRUE(s.allValues);
    EXPECT_TRUE(s.values.empty());
    EXPECT_EQ(s.stepAt, 1u);
    EXPECT_EQ(s.frontEnd, (std::vector<std::string>{"/step", "Value"}));
}

TEST_F(TurnPipelineTest, AWriteBringsOnlyTheValuesItChangedWithTheirStamps) {
    const std::int64_t before = model->nowMs();
    model->workspace().setParameter("gain", 7);
    pipeline.endTurn(model.get());
    ASSERT_EQ(log.turns.size(), 2u);
    const Seen& s = log.turns[0];
    EXPECT_FALSE(s.step);
    EXPECT_FALSE(s.allValues);
    ASSERT_EQ(s.values.size(), 1u);
    EXPECT_EQ(s.values[0].index, indexOf("gain"));
    EXPECT_EQ(s.values[0].value, 7);
    EXPECT_EQ(s.values[0].stamp.quality, Quality::Good);
    // Stamped by the write, applied at the turn's end.
    EXPECT_GE(s.values[0].stamp.timeMs, before);

    // A turn that changed nothing still reaches every observer, empty.
    pipeline.endTurn(model.get());
    ASSERT_EQ(log.turns.size(), 4u);
    EXPECT_TRUE(log.turns[2].values.empty());
    EXPECT_FALSE(log.turns[2].allValues);
}

TEST_F(TurnPipelineTest, AnOutsideValueAndAQualityChangeAreChangesOfTheirSignal) {
    ASSERT_TRUE(model->setExternalSignal("level", 4.5, 1'700'000'000'000));
    pipeline.endTurn(model.get());
    ASSERT_EQ(log.turns[0].values.size(), 1u);
    EXPECT_EQ(log.turns[0].values[0].index, indexOf("level"));
    EXPECT_EQ(log.turns[0].values[0].value, 4.5);
    EXPECT_EQ(log.turns[0].values[0].stamp.quality, Quality::Good);
    EXPECT_EQ(log.turns[0].values[0].stamp.timeMs, 1'700'000'000'000);

    // The value stays, its source is gone: a change of quality only.
    model->markSourceLost("level");
    pipeline.endTurn(model.get());
    ASSERT_EQ(log.turns[2].values.size(), 1u);
    EXPECT_EQ(log.turns[2].values[0].index, indexOf("level"));
    EXPECT_EQ(log.turns[2].values[0].value, 4.5);
    EXPECT_EQ(log.turns[2].values[0].stamp.quality, Quality::Stale);
}

TEST_F(TurnPipelineTest, AModelReplacedCountsEveryValueAndForgetsTheRecordsOfTheOldBlocks) {
    pipeline.noteBlockChanged(11);  // a block of the old model
    pipeline.noteFrontEnd(param(11, "Configuration"));
    auto next = smallModel();
    pipeline.noteModelEvent(ModelEvent::Kind::Installed, 25);
    pipeline.noteBlockChanged(12);  // the new model's, as it starts
    pipeline.noteBlockChanged(12);
    pipeline.noteFrontEnd(param(12, "Value"));
    model = std::move(next);
    pipeline.endTurn(model.get());
    const Seen& s = log.turns[0];
    EXPECT_TRUE(s.allValues);
    EXPECT_FALSE(s.step);
    ASSERT_EQ(s.modelEvents.size(), 1u);
    EXPECT_EQ(s.modelEvents[0].kind, ModelEvent::Kind::Installed);
    EXPECT_EQ(s.modelEvents[0].at, 1u);
    EXPECT_EQ(s.modelEvents[0].rate, 25);
    EXPECT_EQ(s.blocks, (std::vector<double>{12}));
    EXPECT_EQ(s.frontEnd, (std::vector<std::string>{"Configuration", "Value"}));

    // The next write is compared against the new model's values.
    model->workspace().setVariable("mode", 3);
    pipeline.endTurn(model.get());
    ASSERT_EQ(log.turns[2].values.size(), 1u);
    EXPECT_EQ(log.turns[2].values[0].index, indexOf("mode"));
}

TEST_F(TurnPipelineTest, ReplacedAlarmDefinitionsKeepTheRecordsButAnEditDropsThem) {
    pipeline.noteBlockChanged(4);
    pipeline.noteModelEvent(ModelEvent::Kind::AlarmsReplaced, 50);
    pipeline.endTurn(model.get());
    EXPECT_EQ(log.turns[0].blocks, (std::vector<double>{4}));
    EXPECT_FALSE(log.turns[0].allValues);

    pipeline.noteBlockChanged(4);
    pipeline.noteModelEvent(ModelEvent::Kind::Edited, 50);
    pipeline.endTurn(model.get());
    EXPECT_TRUE(log.turns[2].blocks.empty());
    ASSERT_EQ(log.turns[2].modelEvents.size(), 1u);
    EXPECT_EQ(log.turns[2].modelEvents[0].kind, ModelEvent::Kind::Edited);
}

TEST_F(TurnPipelineTest, PublicationsAreWantedOnlyWhileSomeObserverReadsThem) {
    EXPECT_FALSE(pipeline.wantsPublications());
    RecordingObserver reader(log, "reader", true);
    pipeline.addObserver(reader);
    EXPECT_TRUE(pipeline.wantsPublications());
}

TEST_F(TurnPipelineTest, AnObserverThatThrowsLeavesTheNextTurnEmpty) {
    first.fThrow = true;
    pipeline.noteFrontEnd(param(1, "Value"));
    pipeline.noteBlockChanged(1);
    EXPECT_THROW(pipeline.endTurn(model.get()), std::runtime_error);
    first.fThrow = false;
    log = Log();
    pipeline.endTurn(model.get());
    ASSERT_EQ(log.turns.size(), 2u);
    EXPECT_TRUE(log.turns[0].frontEnd.empty());
    EXPECT_TRUE(log.turns[0].blocks.empty());
}

TEST(TurnPipelineAlarms, TheAlarmsOfAStepArePartOfTheSameSetForEveryLaterObserver) {
    Log log;
    TurnPipeline pipeline;
    vxdemo::AlarmService alarms(nullptr, "");
    RecordingObserver history(log, "history");
    RecordingObserver browsers(log, "browsers");
    pipeline.addStage(alarms);
    pipeline.addObserver(history);
    pipeline.addObserver(browsers);
    auto model = smallModel();
    alarms.install(model->description());
    pipeline.endTurn(model.get());

    // Crossing its limit between steps raises nothing yet: alarms follow steps.
    ASSERT_TRUE(model->setExternalSignal("level", 9, model->nowMs()));
    pipeline.endTurn(model.get());
    EXPECT_TRUE(log.turns[2].alarmEvents.empty());
    model->step(0.01);
    pipeline.noteStep();
    pipeline.endTurn(model.get());
    for (std::size_t i = 4; i < 6; ++i) {
        SCOPED_TRACE(log.turns[i].who);
        EXPECT_EQ(log.turns[i].alarmEvents, (std::vector<std::string>{"raised"}));
        EXPECT_EQ(log.turns[i].alarmsChanged, (std::vector<std::size_t>{0}));
    }
    // An operator's action belongs to the turn of its task.
    EXPECT_EQ(alarms.apply({"ack", {"levelHigh"}, 0}, "ann"), 1u);
    pipeline.endTurn(model.get());
    EXPECT_EQ(log.turns[6].alarmEvents, (std::vector<std::string>{"acknowledged"}));
    // ... and only to that turn.
    pipeline.endTurn(model.get());
    EXPECT_TRUE(log.turns[8].alarmEvents.empty());
    EXPECT_TRUE(log.turns[8].alarmsChanged.empty());
}

}  // namespace
