// Feeds the history store from the running model (block thread only): all
// series at every step, and between steps the ones whose value or quality
// changed (a tuning or script write, an MQTT message). Each sample is taken
// at the recorder's clock, wall-clock Unix milliseconds unless a test gives
// another, with the quality the model has for that value then.
#pragma once

#include "HistoryArchive.hpp"
#include "HistoryStore.hpp"
#include "TurnChanges.hpp"
#include "ValueQuality.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vxdemo {

class Model;

class HistoryRecorder {
public:
    /// Now, in Unix milliseconds. Called on the block thread only.
    using Clock = std::function<std::int64_t()>;

    /// `archive` (may be null, else outlives the recorder) gets every
    /// sample the store keeps, at the same time.
    explicit HistoryRecorder(HistoryStore& store, Clock clock = wallClockMs, HistoryArchive* archive = nullptr)
        : fStore(store), fClock(std::move(clock)), fArchive(archive) {}

    /// A model was installed: the history starts again with its signals,
    /// parameters and variables and their values now. `rate` is the steps
    /// per second the host runs it at (sizes the recent rings).
    void start(Model& model, double rate);
    /// After a step: every series, at the clock's time now.
    void recordStep(Model& model);
    /// After any other work: the series whose value or quality changed
    /// since they were last recorded, at the clock's time now.
    void recordChanges(Model& model);
    /// One turn's changes: a model installed starts the history again, a
    /// turn of every value (a step) records every series, else the values
    /// that changed; all at the clock's time now.
    void recordTurn(const TurnChanges& changes);

private:
    enum class Source { Signal, Parameter, Variable };
    struct Entry {
        Source source;
        std::string name;
        std::size_t signalIndex;  ///< Source::Signal: its place in the simulation
        HistorySeries* series;
        double last;
        Quality lastQuality;
        long valueIndex = -1;  ///< otherwise: its place in Model::valueNames(), or -1
        std::size_t archiveIndex = 0;  ///< its index in the names given to the archive
    };
    void keep(Entry& e, std::int64_t timeMs, double value, Quality quality);
    static double valueOf(Model& model, const Entry& e);
    static Quality qualityOf(const Model& model, const Entry& e);

    HistoryStore& fStore;
    Clock fClock;
    HistoryArchive* fArchive;
    std::shared_ptr<const HistoryStore::Catalog> fCatalog;  // keeps the series alive
    std::vector<Entry> fEntries;
    std::vector<long> fEntryOfValue;  // by the model's value index (ValueChange); -1: none
};

}  // namespace vxdemo
