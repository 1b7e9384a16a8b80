// The history query as the demo host reads it from a request target, and
// its answer over a small fixed store. A refusal is a HistoryQueryError
// with a text; an answer is JSON with one series per name, in the order
// asked, its times in order and inside the answered range, never more than
// `points` entries, its quality runs well-formed and every raw value that
// is not good null.
#include "FuzzEnvironment.hpp"
#include "FuzzTargets.hpp"

#include "HistoryAnswer.hpp"
#include "HistoryQuery.hpp"
#include "HistoryStore.hpp"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

namespace vxfuzz {

namespace {

using vxdemo::HistoryQueryError;

/// Series of every kind, one never recorded, names and units that need
/// escaping; samples in both tiers with NaN, infinities, repeated times, a
/// time that goes back and every quality, from 1700000000000 (Unix ms) on
/// for 150 s.
const vxdemo::HistoryStore::Catalog& fixedCatalog() {
    static vxdemo::HistoryStore store(vxdemo::HistorySettings{20, 200, 5});
    static const std::shared_ptr<const vxdemo::HistoryStore::Catalog> catalog = [] {
        auto c = store.reset({{"speed", "signal", "km/h"},
                              {"level", "parameter", ""},
                              {"flag", "variable", "\xC2\xB0" "C"},
                              {"empty", "signal", ""},
                              {"odd \"name\"\\\x01", "signal", "\t"}},
                             4);
        using vxdemo::Quality;
        const double inf = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const std::int64_t t0 = 1700000000000;
        for (int i = 0; i <= 600; ++i) {
            const std::int64_t t = t0 + i * 250;
            const Quality q = i < 3 ? Quality::Waiting : i % 11 == 0 ? Quality::Stale : i % 13 == 0 ? Quality::Bad
                                                                                                     : Quality::Good;
            c->find("speed")->record(t, i % 37 == 0 ? nan : i % 41 == 0 ? inf : i % 43 == 0 ? -inf : std::sin(i * 0.25),
                                     q);
            c->find("level")->record(t, i, Quality::Good);
            if (i % 7 == 0) c->find("level")->record(t, -i, i % 2 ? Quality::Stale : Quality::Good);
            if (i % 50 == 0) c->find("level")->record(t - 3000, 0.5, Quality::Bad);
            c->find("flag")->record(t, i % 2, i % 100 < 30 ? Quality::Stale : Quality::Good);
            c->find("odd \"name\"\\\x01")->record(t / 1000 * 1000, i % 3 ? 1e308 : -1e-308, q);
        }
        return c;
    }();
    return *catalog;
}

/// Runs op; true when it returned, false when it refused with a text.
template <class Op>
bool refusable(const char* what, Op&& op) {
    bool done = false;
    guarded(what, kNone, [&] {
        try {
            op();
            done = true;
        } catch (const HistoryQueryError& e) {
            if (std::string(e.what()).empty()) fail(std::string(what) + ": a refusal without a text");
        }
    });
    return done;
}

void checkAnswer(const vxdemo::HistoryQuery& q, const vxdemo::HistoryAnswer& a) {
    if (a.series.size() != q.names.size()) fail("answer: series count differs from the names count");
    for (std::size_t i = 0; i < a.series.size(); ++i) {
        const vxdemo::HistorySeriesAnswer& s = a.series[i];
        if (s.name != q.names[i]) fail("answer: series " + std::to_string(i) + " is not the name asked");
        if (s.times.size() > static_cast<std::size_t>(q.points)) fail("answer: " + s.name + " has more than points entries");
        const std::size_t n = s.times.size();
        if (s.reduced ? (s.min.size() != n || s.max.size() != n || s.last.size() != n || !s.values.empty())
                      : (s.values.size() != n || !s.min.empty() || !s.max.empty() || !s.last.empty()))
            fail("answer: " + s.name + " has arrays of different lengths");
        for (std::size_t k = 0; k < n; ++k) {
            const std::int64_t t = s.times[k];
            if (k > 0 && (s.reduced ? t <= s.times[k - 1] : t < s.times[k - 1]))
                fail("answer: " + s.name + " times do not ascend");
            if (!a.from || !a.to || t < *a.from || t > *a.to) fail("answer: " + s.name + " has a time outside the range");
        }
        // The runs: from 0, ascending, inside, each a change of quality.
        if (s.quality.empty() != (n == 0)) fail("answer: " + s.name + " quality runs missing or without entries");
        for (std::size_t r = 0; r < s.quality.size(); ++r) {
            const std::size_t at = s.quality[r].first;
            if (r == 0 ? at != 0 : at <= s.quality[r - 1].first || at >= n)
                fail("answer: " + s.name + " quality runs out of order");
            if (r > 0 && s.quality[r].second == s.quality[r - 1].second)
                fail("answer: " + s.name + " two neighbouring runs of one quality");
            const std::size_t end = r + 1 < s.quality.size() ? s.quality[r + 1].first : n;
            for (std::size_t k = at; k < end && !s.reduced; ++k) {
                if (s.quality[r].second != vxdemo::Quality::Good && !std::isnan(s.values[k]))
                    fail("answer: " + s.name + " shows a value that is not good");
            }
        }
        for (std::size_t k = 0; k < n && s.reduced; ++k) {
            if (std::isnan(s.min[k]) != std::isnan(s.max[k]) || s.min[k] > s.max[k])
                fail("answer: " + s.name + " a bucket's min and max disagree");
        }
    }
}

/// The text as a browser reads it: the same series, by name, in order.
void checkAnswerText(const vxdemo::HistoryQuery& q, const std::string& text) {
    requireJson(text, "history answer");
    Poco::JSON::Array::Ptr series;
    guarded("reading the answer text", kNone, [&] {
        series = Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>()->getArray("series");
    });
    if (!series || series->size() != q.names.size()) fail("answer text: series count differs from the names count");
    for (std::size_t i = 0; i < series->size(); ++i) {
        const Poco::JSON::Object::Ptr s = series->getObject(static_cast<unsigned>(i));
        std::string name;
        guarded("reading a series name", kNone, [&] { name = s ? s->getValue<std::string>("name") : ""; });
        if (name != q.names[i]) fail("answer text: a series has another name");
    }
}

}  // namespace

int fuzzHistoryQuery(const std::uint8_t* data, std::size_t size) {
    const vxdemo::HistoryStore::Catalog& catalog = fixedCatalog();
    const std::string target = "/api/history?" + std::string(reinterpret_cast<const char*>(data), size);

    std::vector<std::pair<std::string, std::string>> members;
    if (!refusable("historyQueryMembers", [&] { members = vxdemo::historyQueryMembers(target); })) return 0;
    vxdemo::HistoryQuery query;
    if (!refusable("parseHistoryQuery", [&] { query = vxdemo::parseHistoryQuery(members); })) return 0;
    if (query.names.empty() || query.names.size() > vxdemo::HistoryQuery::kMaxNames) fail("parsed names out of bounds");
    if (query.points < vxdemo::HistoryQuery::kMinPoints || query.points > vxdemo::HistoryQuery::kMaxPoints)
        fail("parsed points out of bounds");
    if (query.from && query.to && *query.from > *query.to) fail("parsed a range that ends before it starts");

    vxdemo::HistoryAnswer answer;
    if (!refusable("answerHistory", [&] { answer = vxdemo::answerHistory(catalog, query); })) {
        bool unknown = false;
        for (const std::string& name : query.names) unknown = unknown || !catalog.find(name);
        if (!unknown) fail("answerHistory refused a query whose names all exist");
        return 0;
    }
    checkAnswer(query, answer);
    std::string text;
    guarded("historyAnswerJson", kNone, [&] { text = vxdemo::historyAnswerJson(answer); });
    checkAnswerText(query, text);
    return 0;
}

}  // namespace vxfuzz
