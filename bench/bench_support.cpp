/*
 * Provides what the benchmark groups share: blocks to measure, generated inputs, allocation
 * counters, copy floors and the closing report. Groups first register benchmarks and add rows,
 * scaling families and notes, which are kept in function-local lists and refer to benchmarks by
 * name. runAndReport then runs the benchmarks through a reporter that stores one result per name,
 * and looks those names up to print ratios and verdicts. Registration therefore has to be finished
 * before runAndReport is called, and a name that did not run shows as a dash or drops its line.
 */
#include "bench_support.hpp"

#include "main/CustomWebBlockRegistration.hpp"
#include "main/DefaultConfiguration.hpp"

#include "host/json_helper.hpp"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

namespace benchsupport {

namespace {

// Created on first use and kept until the process ends, because context() stores its address.
host::Workspace& workspace() {
    static host::Workspace w;
    return w;
}

// Holds names, not results, since rows are added before anything has run. An empty or filtered-out
// floor name simply finds no result later.
struct Row {
    std::string label, benchmark, pocoFloor, copyFloor;
    Goal goal;
};

// Points pair an input size with a benchmark name. They must be added in rising order of size,
// because each is compared with the one that ran before it.
struct Scaling {
    std::string label, unit;
    std::vector<std::pair<double, std::string>> points;
};

// Rows are printed in the order they were added.
std::vector<Row>& rows() {
    static std::vector<Row> r;
    return r;
}

std::vector<Scaling>& scalings() {
    static std::vector<Scaling> s;
    return s;
}

std::vector<std::string>& notes() {
    static std::vector<std::string> n;
    return n;
}

/// What a benchmark measured: CPU ns per call and its allocation counters.
struct Result {
    double ns = 0;
    double allocs = 0;
    double allocBytes = 0;
    // True once the figures come from a median over repetitions, which later single runs may not
    // overwrite.
    bool median = false;
};

// Prints the usual console output and also keeps the figures the summary needs, one Result per
// benchmark name.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool isMedian = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            // Of the aggregates only the median is kept; mean, deviation and the like would
            // otherwise overwrite it under the same name.
            if (run.run_type == Run::RT_Aggregate && !isMedian) continue;
            const std::string name = run.run_name.str();
            Result& r = results[name];
            if (r.median && !isMedian) continue;  // a median beats a single run
            r.median = isMedian;
            // The adjusted time is per iteration in the run's own unit. Dividing by the unit's
            // multiplier gives seconds, then 1e9 gives ns: 2.5 us becomes 2.5 / 1e6 * 1e9 = 2500.
            r.ns = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
            // A counter that the run did not set reads as 0, as in a benchmark without an
            // AllocScope.
            const auto counter = [&run](const char* key) {
                const auto it = run.counters.find(key);
                return it == run.counters.end() ? 0.0 : static_cast<double>(it->second);
            };
            r.allocs = counter("allocs");
            r.allocBytes = counter("allocBytes");
        }
    }
    std::map<std::string, Result> results;
};

// Values below 10 000 are printed without a unit and mean ns: 9500 gives "9500.0", 25 000 gives
// "25.0 us" and 2 500 000 gives "2.50 ms".
std::string formatNs(double ns) {
    char buffer[32];
    if (ns >= 1e6) std::snprintf(buffer, sizeof buffer, "%.2f ms", ns / 1e6);
    else if (ns >= 1e4) std::snprintf(buffer, sizeof buffer, "%.1f us", ns / 1e3);
    else std::snprintf(buffer, sizeof buffer, "%.1f", ns);
    return buffer;
}

}  // namespace

// ---- blocks ---------------------------------------------------------------------------

VxBlockContext& context() {
    // One context serves all blocks, so clones from different benchmarks share its workspace.
    static VxBlockContext c = [] {
        VxBlockContext made;
        made.modelName = "bench";
        made.modelHandle = 12.5;
        made.workspace = &workspace();
        return made;
    }();
    return c;
}

BlockPtr makeBlock(Variant variant) {
    // The enum value is the index into the registration table, so the order of Variant must follow
    // the order of the table. The prototype stays in the table; the caller owns the clone.
    VxBlockRegistration* table = cwb::customWebBlockRegistrationTable(&context());
    return BlockPtr(static_cast<cwb::CustomWebBlock*>(table[static_cast<int>(variant)].prototype->cloneBlock()));
}

// ---- inputs ---------------------------------------------------------------------------

std::string cachedValuesText(std::size_t states, std::size_t bands) {
    // Limits and settings are written as quoted strings, while state and band members are JSON
    // numbers. TickInterval is "auto", so reading it as a number fails by design of the input.
    std::ostringstream out;
    out << "{\"fixedAspectRatio\":\"on\",\"ScaleMin\":\"0\",\"ScaleMax\":\"100\",\"TickInterval\":\"auto\","
           "\"ScaleType\":\"linear\",\"ButtonType\":\"push\",\"ButtonText\":\"Start\",\"OnValue\":\"1\","
           "\"ClickFcn\":\"\",\"PressFcn\":\"\",\"PressDelay\":\"500\",\"RepeatInterval\":\"100\","
           "\"DefaultColor\":[0.25,0.5,0.75],";
    static const char* const legacy[] = {
        "GaugeValue",          "CenterOffsetX",    "CenterOffsetY",        "NeedleImage",
        "NeedleXPos",          "NeedleYPos",       "NeedleHeight",         "NeedleWidth",
        "NeedleInitialRotation", "BackgroundImage", "GaugeMin",            "GaugeMax",
        "GaugeArcDefined",     "GaugeArcRadius",   "GaugeArcStrokeWidth",  "GaugeArcColor",
        "GaugeArcRotation",    "GaugeArcRatio",    "GaugeArcTransparency", "ValueArcTransparency",
        "ValueArcColor",       "GaugeTickVisible", "GaugeTickTransparency", "GaugeTickColor",
        "ScaleColorsJSON"};
    // Each member ends with a comma, so this list has to stay ahead of "States", which closes the
    // sequence.
    for (const char* name : legacy) out << "\"" << name << "\":\"0.125\",";
    out << "\"States\":[";
    // State 3 becomes {"value":3,"color":[1,0.5,0.1875]}. The comma goes before each element but
    // the first, so a count of 0 gives a valid empty array.
    for (std::size_t i = 0; i < states; ++i)
        out << (i ? "," : "") << "{\"value\":" << i << ",\"color\":[" << (i % 2) << ",0.5,"
            << static_cast<double>(i % 16) / 16.0 << "]}";
    out << "],\"ScaleColors\":[";
    // Band 9 covers 90 to 100 with the colour 270 % 256 = 14, 128, 255.
    for (std::size_t i = 0; i < bands; ++i)
        out << (i ? "," : "") << "{\"min\":" << i * 10 << ",\"max\":" << i * 10 + 10 << ",\"color\":["
            << (i * 30) % 256 << ",128,255]}";
    out << "]}";
    return out.str();
}

std::string cachedValuesTextOfSize(std::size_t bytes) {
    std::size_t n = 1;
    std::string text = cachedValuesText(n, n);
    while (text.size() < bytes) {
        // Average length of one state or band, taken from the growth over an empty report; 2 * n
        // because there are n of each. For n = 1 a state takes 29 characters and a band 38, so
        // this is 67 / 2 + 1 = 34.
        const std::size_t perElement = (text.size() - cachedValuesText(0, 0).size()) / (2 * n) + 1;
        // Adds as many pairs as the missing bytes suggest: 6800 missing at 34 each adds 100. The
        // minimum of 1 keeps the loop moving when less than one pair is missing.
        n += std::max<std::size_t>(1, (bytes - text.size()) / (2 * perElement));
        text = cachedValuesText(n, n);
    }
    return text;
}

std::string scaledDocument(std::size_t factor) {
    const std::string& base = cwb::defaultConfigurationText();
    Poco::JSON::Object::Ptr document = WebBlockPocoHelper::getJsonObj(base);
    // No growth, but still parsed and written again, so that every factor yields the same compact
    // form.
    if (factor <= 1) return WebBlockPocoHelper::stringifyJsonObj(document);
    Poco::JSON::Array::Ptr components = document->getArray("components");
    // The original records are saved as text first, because the array they come from grows in the
    // loop below. Parsing the text again gives each copy its own object tree.
    std::vector<std::string> records;
    for (std::size_t i = 0; i < components->size(); ++i) {
        Poco::JSON::Object::Ptr record = components->getObject(static_cast<unsigned>(i));
        records.push_back(WebBlockPocoHelper::stringifyJsonObj(record));
    }
    const std::size_t target = base.size() * factor;
    // Tracks the length by addition, since writing out the whole document after each record would
    // be slow. The extra 1 per record is its separating comma.
    std::size_t size = WebBlockPocoHelper::stringifyJsonObj(document).size();
    for (std::size_t i = 0; size < target; ++i) {
        // Goes round the saved records: with 5 of them, i = 7 takes record 2. This needs a default
        // document with at least one component.
        const std::string& record = records[i % records.size()];
        components->add(WebBlockPocoHelper::getJsonObj(record));
        size += record.size() + 1;
    }
    return WebBlockPocoHelper::stringifyJsonObj(document);
}

// ---- measuring ------------------------------------------------------------------------

AllocScope::~AllocScope() {
    // Runs when the scope ends, after the loop, when the iteration count is final. The second
    // reading is taken before the counters are stored, so the memory those map entries need is not
    // charged to the benchmark.
    const benchalloc::PerCall per = benchalloc::perCall(fBefore, benchalloc::now(), fState.iterations());
    fState.counters["allocs"] = per.count;
    fState.counters["allocBytes"] = per.bytes;
}

std::string copyFloor(std::size_t bytes) {
    static std::set<std::size_t> registered;
    const std::string name = "Floor/CopyBytes/" + std::to_string(bytes);
    // Several rows may ask for the same size; insert reports true only the first time, so the
    // benchmark is registered once and the later rows share its name.
    if (registered.insert(bytes).second) {
        benchmark::RegisterBenchmark(name.c_str(), [bytes](benchmark::State& state) {
            const std::string source(bytes, 'x');
            std::string target(bytes, ' ');
            AllocScope scope(state);
            for (auto _ : state) {
                std::memcpy(&target[0], source.data(), bytes);
                // Together with ClobberMemory this makes the copied bytes count as used, so the
                // compiler cannot drop the memcpy.
                benchmark::DoNotOptimize(target.data());
                benchmark::ClobberMemory();
            }
            state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
        });
    }
    return name;
}

// ---- summary --------------------------------------------------------------------------

std::string Goal::text() const {
    // Joins the parts that are set: a ratio of 1.5 with no allocations allowed gives "<=1.5x POCO,
    // 0 allocs", and no goal at all gives "-".
    std::string t;
    char buffer[64];
    if (maxNs > 0) {
        std::snprintf(buffer, sizeof buffer, "<=%.0f ns", maxNs);
        t += buffer;
    }
    if (maxPocoRatio > 0) {
        std::snprintf(buffer, sizeof buffer, "%s<=%.1fx POCO", t.empty() ? "" : ", ", maxPocoRatio);
        t += buffer;
    }
    if (noAllocation) t += t.empty() ? "0 allocs" : ", 0 allocs";
    return t.empty() ? "-" : t;
}

void addRow(const std::string& label, const std::string& benchmarkName, const std::string& pocoFloor,
            const std::string& copyFloorName, const Goal& goal) {
    rows().push_back({label, benchmarkName, pocoFloor, copyFloorName, goal});
}

void addScaling(const std::string& label, const std::string& unit,
                const std::vector<std::pair<double, std::string>>& points) {
    scalings().push_back({label, unit, points});
}

void addNote(const std::string& text) { notes().push_back(text); }

int runAndReport(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has taken out the flags it knows, so whatever is left is a mistake on the command
    // line and ends the run before any benchmark starts.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& results = reporter.results;
    // Null stands for both an empty name and a benchmark that did not run. The pointers stay valid
    // because the map no longer changes after the run.
    const auto find = [&results](const std::string& name) -> const Result* {
        if (name.empty()) return nullptr;
        const auto it = results.find(name);
        return it == results.end() ? nullptr : &it->second;
    };

    // Counts missed row goals and, further down, scaling steps that grew too fast.
    int missed = 0;
    std::printf("\n%-44s %10s %10s %10s %7s %7s %7s %9s  %-28s %s\n", "operation", "ns/call", "POCO floor",
                "copy floor", "xPOCO", "xcopy", "allocs", "bytes", "goal", "met");
    for (const Row& row : rows()) {
        const Result* r = find(row.benchmark);
        if (!r) continue;  // filtered out
        const Result* poco = find(row.pocoFloor);
        const Result* copy = find(row.copyFloor);
        char pocoNs[16] = "-", copyNs[16] = "-", pocoRatio[16] = "-", copyRatio[16] = "-";
        if (poco && poco->ns > 0) {
            std::snprintf(pocoNs, sizeof pocoNs, "%s", formatNs(poco->ns).c_str());
            std::snprintf(pocoRatio, sizeof pocoRatio, "%.2f", r->ns / poco->ns);
        }
        if (copy && copy->ns > 0) {
            std::snprintf(copyNs, sizeof copyNs, "%s", formatNs(copy->ns).c_str());
            std::snprintf(copyRatio, sizeof copyRatio, "%.1f", r->ns / copy->ns);
        }
        bool met = true;
        bool known = true;  // false: the floor of a ratio goal did not run
        if (row.goal.maxNs > 0 && r->ns > row.goal.maxNs) met = false;
        if (row.goal.maxPocoRatio > 0) {
            // Without the floor the ratio cannot be judged, so the verdict becomes "?" unless
            // another goal of the row is missed, which gives "NO". With a floor of 100 ns and a
            // ratio of 1.5, 140 ns passes and 160 ns does not.
            if (!poco) known = false;
            else if (r->ns > row.goal.maxPocoRatio * poco->ns) met = false;
        }
        // The small margin lets a one-time allocation spread over many iterations pass: 1 in 10
        // 000 is 0.0001, while 1 in 500 is 0.002 and misses.
        if (row.goal.noAllocation && r->allocs > 0.001) met = false;
        const bool hasGoal = row.goal.maxNs > 0 || row.goal.maxPocoRatio > 0 || row.goal.noAllocation;
        if (hasGoal && !met) ++missed;
        const char* verdict = !hasGoal ? "" : !met ? "NO" : known ? "yes" : "?";
        std::printf("%-44s %10s %10s %10s %7s %7s %7.2f %9.0f  %-28s %s\n", row.label.c_str(),
                    formatNs(r->ns).c_str(), pocoNs, copyNs, pocoRatio, copyRatio, r->allocs, r->allocBytes,
                    row.goal.text().c_str(), verdict);
    }

    for (const Scaling& s : scalings()) {
        bool any = false;
        // The heading is printed only if at least one size of the family ran.
        for (const auto& point : s.points) any = any || find(point.second);
        if (!any) continue;  // filtered out
        std::printf("\nScaling: %s (goal: 10x input <= 12x time)\n", s.label.c_str());
        std::printf("  %12s %12s %14s %10s\n", s.unit.c_str(), "ns/call", ("ns/" + s.unit).c_str(), "x prev");
        const Result* previous = nullptr;
        double previousUnits = 0;
        for (const auto& point : s.points) {
            const Result* r = find(point.second);
            if (!r) continue;
            char growth[32] = "-";
            if (previous && previous->ns > 0) {
                const double timeRatio = r->ns / previous->ns;
                const double inputRatio = point.first / previousUnits;
                // Allows 20 % above linear growth. From 10 to 100 elements the time may grow 12
                // times; if 10 was filtered out, 1 to 100 allows 120 times.
                const bool ok = timeRatio <= 1.2 * inputRatio;
                if (!ok) ++missed;
                std::snprintf(growth, sizeof growth, "%.2f%s", timeRatio, ok ? "" : " NO");
            }
            std::printf("  %12.0f %12s %14.3f %10s\n", point.first, formatNs(r->ns).c_str(), r->ns / point.first,
                        growth);
            // Moves on only for sizes that ran, so the next ratio uses the time and the size of
            // the same earlier point.
            previous = r;
            previousUnits = point.first;
        }
    }

    if (!notes().empty()) std::printf("\n");
    for (const std::string& note : notes()) std::printf("%s\n", note.c_str());
    std::printf("\nGoals missed: %d\n", missed);
    benchmark::Shutdown();
    return 0;
}

}  // namespace benchsupport
