#include "HistoryRecorder.hpp"

#include "Model.hpp"

#include <cmath>
#include <map>

namespace vxdemo {

namespace {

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
    // Signals by their place (no lookup after every step); the workspace's
    // names through the model.
    if (e.source == Source::Signal) return model.simulation().stampAt(e.signalIndex).quality;
    return model.stampOf(e.name).quality;
}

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
    fEntries.clear();
    fCatalog = fStore.reset(names, rate);
    for (std::size_t i = 0; i < names.size(); ++i) {
        HistorySeries* s = fCatalog->find(names[i].name);
        // A name used twice keeps its first kind (the model file refuses that).
        if (!s || s->kind() != names[i].kind) continue;
        // Signals come first, in declaration order: the simulation's own order.
        fEntries.push_back({sources[i], names[i].name, i, s, 0, Quality::Waiting});
    }
    recordStep(model);
}

void HistoryRecorder::recordStep(Model& model) {
    const std::int64_t t = fClock();
    for (Entry& e : fEntries) {
        e.last = valueOf(model, e);
        e.lastQuality = qualityOf(model, e);
        e.series->record(t, e.last, e.lastQuality);
    }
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
        e.last = v;
        e.lastQuality = q;
        e.series->record(t, v, q);
    }
}

}  // namespace vxdemo
