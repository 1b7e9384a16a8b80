// One turn of the block thread (one task or one simulation step) ends by
// handing one change set (TurnChanges) to the observers registered at start,
// in registration order. During the turn the host notes what happens (a
// step, the blocks' front-end messages, changed block records, whole-model
// events); at its end endTurn() applies the waiting inputs, takes the values
// that changed, lets the stages add theirs and calls every observer once.
//
// Threading: registration before the block thread starts; everything else on
// the block thread, except wantsPublications() (any thread, as the
// observers' own answers are).
#pragma once

#include "TurnChanges.hpp"
#include "TurnObserver.hpp"

#include <set>
#include <string>
#include <vector>

namespace vxdemo {

class TurnPipeline {
public:
    /// Each part must outlive the pipeline's last endTurn(). Inputs run in
    /// order, then the stages, then the observers.
    void addInput(TurnInput& input) { fInputs.push_back(&input); }
    void addStage(TurnStage& stage) { fStages.push_back(&stage); }
    void addObserver(TurnObserver& observer) { fObservers.push_back(&observer); }

    /// The turn is a simulation step (its front-end messages so far are the
    /// step's).
    void noteStep();
    /// True when some observer reads publications now.
    bool wantsPublications() const;
    void noteFrontEnd(const FrontEndMessage& message);
    /// A publication on `channel` (its key is taken from `text`).
    void notePublication(const std::string& channel, const std::string& text);
    /// A block's record changed (its handle).
    void noteBlockChanged(double handle);
    /// A whole-model event. Installed and Edited forget the block records
    /// noted before: those blocks come whole in what follows the event.
    void noteModelEvent(ModelEvent::Kind kind, double rate);
    /// The turn's end: `model` is the running model (null: none).
    void endTurn(Model* model);

private:
    void takeValues(Model* model);
    void reset();

    std::vector<TurnInput*> fInputs;
    std::vector<TurnStage*> fStages;
    std::vector<TurnObserver*> fObservers;

    FrontEndMessage& nextFrontEnd();

    TurnChanges fTurn;
    // The front-end messages: the first fFrontEndUsed are this turn's; the
    // others keep their strings' buffers for the next turns.
    std::vector<FrontEndMessage> fFrontEnd;
    std::size_t fFrontEndUsed = 0;
    std::set<double> fBlocks;  // in handle order, as the records go out
    bool fInstalled = false;   // a model was installed this turn
    // Every value as observers last saw it, to tell what a task changed.
    const Model* fSnapshotOf = nullptr;
    std::vector<double> fLastValues;
    std::vector<Stamp> fLastStamps;
};

/// The publisher key of a publication's text: the value of its first "id"
/// member (params.id of an update), as written; empty when there is none.
std::string publicationKey(const std::string& text);

/// The value at `index` of the model's values (see ValueChange) and its stamp.
double modelValueAt(const Model& model, std::size_t index);
const Stamp& modelStampAt(const Model& model, std::size_t index);
/// How many values the model has: its signals, then its parameters and variables.
std::size_t modelValueCount(const Model& model);

}  // namespace vxdemo
