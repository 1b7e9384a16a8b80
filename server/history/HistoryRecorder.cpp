/*
 * Copies the model's values into the store's series and, when there is one, into the archive.
 * start() builds a table of entries, one for each name it follows, and a second table that leads
 * from the model's value index to an entry; the other methods depend on both. Every sample goes
 * through keep(), which also remembers it as the entry's last. Each batch of samples for the
 * archive is closed with endTurn().
 */
#include "HistoryRecorder.hpp"

#include "Model.hpp"

#include <cmath>
#include <map>

namespace vxdemo {

namespace {

// NaN never equals itself, so without the second test a series standing at NaN would look changed
// at each recordChanges().
bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

}  // namespace

double HistoryRecorder::valueOf(Model& model, const Entry& e) {
    switch (e.source) {
        case Source::Signal: return model.simulation().valueAt(e.signalIndex);
        case Source::Parameter: return model.workspace().parameter(e.name);
        case Source::Variable: return model.workspace().variable(e.name);
    }
    return std::nan("");
}

Quality HistoryRecorder::qualityOf(const Model& model, const Entry& e) {
    // By place, never by name: this runs for every series after every step.
    if (e.source == Source::Signal) return model.simulation().stampAt(e.signalIndex).quality;
    // A name the model gave no place has no stamp to read.
    if (e.valueIndex < 0) return Quality::Waiting;
    return model.valueStampAt(static_cast<std::size_t>(e.valueIndex)).quality;
}

// Rebuilds everything that depends on the model's names, then records a first sample of each
// series, so a new history is not empty until the first step.
void HistoryRecorder::start(Model& model, double rate) {
    const ModelDescription& d = model.description();
    std::map<std::string, std::string> units(d.units.begin(), d.units.end());
    auto unitOf = [&](const std::string& name) {
        auto it = units.find(name);
        return it == units.end() ? std::string() : it->second;
    };
    std::vector<HistoryName> names;
    std::vector<Source> sources;
    for (const SignalDefinition& s : d.signals) {
        names.push_back({s.name, "signal", unitOf(s.name)});
        sources.push_back(Source::Signal);
    }
    for (const auto& p : d.parameters) {
        names.push_back({p.first, "parameter", unitOf(p.first)});
        sources.push_back(Source::Parameter);
    }
    for (const auto& v : d.variables) {
        names.push_back({v.first, "variable", unitOf(v.first)});
        sources.push_back(Source::Variable);
    }
    // The entries hold plain pointers into the old catalogue, so they go before `fCatalog` lets go
    // of it.
    fEntries.clear();
    fCatalog = fStore.reset(names, rate);
    // The archive gets the full list, including names skipped below. That is why an entry keeps
    // `i` as its archive index and not its own position in `fEntries`.
    if (fArchive) fArchive->beginSeries(names);
    for (std::size_t i = 0; i < names.size(); ++i) {
        HistorySeries* s = fCatalog->find(names[i].name);
        // A name used twice keeps its first kind (the model file refuses that).
        if (!s || s->kind() != names[i].kind) continue;
        // Signals come first, in declaration order: the simulation's own order.
        fEntries.push_back({sources[i], names[i].name, i, s, 0, Quality::Waiting, -1, i});
    }
    // The turn's changes name values by their place: signals, then the
    // workspace's names in the model's order.
    const std::size_t signals = model.simulation().size();
    // With 3 signals, the workspace value at index 2 has slot 3 + 2 = 5. Slots that no entry
    // claims stay -1, and recordTurn() passes over them.
    fEntryOfValue.assign(signals + model.valueNames().size(), -1);
    for (std::size_t k = 0; k < fEntries.size(); ++k) {
        Entry& e = fEntries[k];
        long at = static_cast<long>(e.signalIndex);
        if (e.source != Source::Signal) {
            e.valueIndex = model.valueIndexOf(e.name);
            at = e.valueIndex < 0 ? -1 : static_cast<long>(signals) + e.valueIndex;
        }
        if (at >= 0) fEntryOfValue[static_cast<std::size_t>(at)] = static_cast<long>(k);
    }
    recordStep(model);
}

void HistoryRecorder::keep(Entry& e, std::int64_t timeMs, double value, Quality quality) {
    e.last = value;
    e.lastQuality = quality;
    // The series may move the time forward to keep its order, so the archive is given the time
    // returned and both hold the same one.
    const std::int64_t kept = e.series->record(timeMs, value, quality);
    if (fArchive) fArchive->append(e.archiveIndex, kept, value, quality);
}

void HistoryRecorder::recordStep(Model& model) {
    const std::int64_t t = fClock();
    for (Entry& e : fEntries) keep(e, t, valueOf(model, e), qualityOf(model, e));
    if (fArchive) fArchive->endTurn();
}

void HistoryRecorder::recordChanges(Model& model) {
    std::int64_t t = 0;
    bool timed = false;
    for (Entry& e : fEntries) {
        const double v = valueOf(model, e);
        const Quality q = qualityOf(model, e);
        if (same(v, e.last) && q == e.lastQuality) continue;
        // One reading of the clock for all the changes of this turn.
        if (!timed) {
            t = fClock();
            timed = true;
        }
        keep(e, t, v, q);
    }
    // `timed` is set only once something was kept, so a turn without changes does not reach the
    // archive.
    if (fArchive && timed) fArchive->endTurn();
}

}  // namespace vxdemo

namespace vxdemo {

// Changed values come with the turn and are not read from the model again. An install outranks the
// rest, since start() has already read the model's present values.
void HistoryRecorder::recordTurn(const TurnChanges& changes) {
    if (!changes.model) return;
    Model& model = *changes.model;
    bool started = false;
    for (const ModelEvent& e : changes.modelEvents) {
        if (e.kind != ModelEvent::Kind::Installed) continue;
        start(model, e.rate);
        started = true;
    }
    if (started) return;  // start() recorded every series now
    if (changes.allValues) {
        recordStep(model);
        return;
    }
    if (changes.values.empty()) return;
    const std::int64_t t = fClock();  // one reading for all the changes of this turn
    for (const ValueChange& c : changes.values) {
        if (c.index >= fEntryOfValue.size() || fEntryOfValue[c.index] < 0) continue;
        Entry& e = fEntries[static_cast<std::size_t>(fEntryOfValue[c.index])];
        keep(e, t, c.value, c.stamp.quality);
    }
    if (fArchive) fArchive->endTurn();
}

}  // namespace vxdemo
