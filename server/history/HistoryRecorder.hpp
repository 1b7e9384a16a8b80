// Feeds the history store from the running model (block thread only): all
// series at every step, and between steps the ones whose value changed (a
// tuning or script write, an MQTT message).
#pragma once

#include "HistoryStore.hpp"

#include <memory>
#include <string>
#include <vector>

namespace vxdemo {

class Model;

class HistoryRecorder {
public:
    explicit HistoryRecorder(HistoryStore& store) : fStore(store) {}

    /// A model was installed: the history starts again with its signals,
    /// parameters and variables and their values now. `rate` is the steps
    /// per second the host runs it at (sizes the recent rings).
    void start(Model& model, double rate);
    /// After a step: every series at the step's time.
    void recordStep(Model& model);
    /// After any other work: the series whose value changed since they were
    /// last recorded, at the model's time.
    void recordChanges(Model& model);

private:
    enum class Source { Signal, Parameter, Variable };
    struct Entry {
        Source source;
        std::string name;
        std::size_t signalIndex;  ///< Source::Signal: its place in the simulation
        HistorySeries* series;
        double last;
    };
    static double valueOf(Model& model, const Entry& e);

    HistoryStore& fStore;
    std::shared_ptr<const HistoryStore::Catalog> fCatalog;  // keeps the series alive
    std::vector<Entry> fEntries;
};

}  // namespace vxdemo
