#include "KeptValues.hpp"

#include "Model.hpp"
#include "TurnPipeline.hpp"

namespace vxdemo {

void KeptValues::onTurn(const TurnChanges& changes) {
    const Model* model = changes.model;
    if (!model) return;
    for (const ModelEvent& e : changes.modelEvents) {
        if (e.kind == ModelEvent::Kind::Installed) fRebase = true;
    }
    const std::size_t signals = model->simulation().size();
    const std::size_t count = model->valueNames().size();
    if (fRebase || fModel != model || fLast.size() != count) {
        fLast.resize(count);
        for (std::size_t i = 0; i < count; ++i) fLast[i] = modelValueAt(*model, signals + i);
        fModel = model;
        fRebase = false;
        return;
    }
    // A step changes signals only; a write changes its parameter or
    // variable: a few comparisons a turn, and a queued row per write.
    for (std::size_t i = 0; i < count; ++i) {
        const double v = modelValueAt(*model, signals + i);
        if (v == fLast[i] || (v != v && fLast[i] != fLast[i])) continue;
        fLast[i] = v;
        fFile.put(model->valueNames()[i], KeptValue{v, model->valueStampAt(i).timeMs});
    }
}

}  // namespace vxdemo
