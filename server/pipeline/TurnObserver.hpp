// The parts of a turn's pipeline (see TurnPipeline). Every call comes on the
// block thread; none may block (they take the simulation's time): copy what
// is needed and hand slow work (sockets, disk, a broker) to a thread of its
// own.
#pragma once

#include "TurnChanges.hpp"

namespace vxdemo {

class Model;

/// Work from outside that waits for the block thread (values a broker sent):
/// applied to the model at every turn's end, before its changes are taken.
class TurnInput {
public:
    virtual ~TurnInput() = default;
    virtual void applyTo(Model& model) = 0;
};

/// Adds to a turn's changes before the observers see them (the alarms: their
/// transitions after a step belong to the same turn).
class TurnStage {
public:
    virtual ~TurnStage() = default;
    virtual void contribute(TurnChanges& changes) = 0;
};

/// Told of every turn that changed something, once, in registration order.
class TurnObserver {
public:
    virtual ~TurnObserver() = default;
    virtual void onTurn(const TurnChanges& changes) = 0;
    /// Whether it reads publications now. When no observer does, they are not
    /// collected: copying them costs more than the publication itself.
    virtual bool wantsPublications() const { return false; }
};

}  // namespace vxdemo
