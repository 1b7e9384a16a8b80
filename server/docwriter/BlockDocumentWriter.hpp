// The one writer of the named values blocks send about their documents
// ("Limits", "ScaleColors", "States"...): the library sends them to the
// front end and leaves the document alone, so the host applies each one to
// the block's stored document, once, whether or not a browser is open.
//
// Threading: block thread only. note() is called inside the library's
// notify call and only queues; the queue is applied at the turn's end (a
// TurnInput), when no library call is under way.
#pragma once

#include "TurnObserver.hpp"

#include "host/web_block.hpp"

#include <string>
#include <vector>

namespace vxdemo {

class Model;
struct LiveBlock;

class BlockDocumentWriter : public TurnInput {
public:
    /// A block of `model` sent `name` to its front end: queued when it may
    /// change the block's document.
    void note(const Model& model, const LiveBlock& block, const std::string& name, const host::FrontEndValue& value);

    /// Applies what was queued, in the order it was sent: each block's
    /// messages one after the other on its current document, which is then
    /// stored once through the library (a silent update: the library stores
    /// it and tells the front end its new "Configuration"). A message the
    /// document does not take changes nothing. Messages from a model
    /// replaced since are dropped.
    void applyTo(Model& model) override;

    /// Drops what was queued: the model it came from is being replaced.
    void forget();

private:
    struct Pending {
        double handle;
        std::string name;
        std::string text;
    };
    const Model* fModelOf = nullptr;  // the model the queue's handles belong to
    std::vector<Pending> fPending;
    std::vector<Pending> fApplying;  // kept for its capacity
};

}  // namespace vxdemo
