#include "HistoryAnswer.hpp"

#include "JsonText.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace vxdemo {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

/// points/2 equal buckets over [from, to]; each keeps the extremes of its
/// finite values and the latest value, in time order.
class Reduction {
public:
    Reduction(double from, double to, int points)
        : fFrom(from), fCount(static_cast<std::size_t>(std::max(1, points / 2))), fWidth((to - from) / fCount),
          fMin(fCount, kNaN), fMax(fCount, kNaN), fLast(fCount, kNaN),
          fHas(fCount, 0) {}

    void add(double time, double lo, double hi, double last) {
        // A division, not a product with 1/width: a sample exactly at a
        // bucket's start lands in that bucket.
        const double k = fWidth > 0 ? (time - fFrom) / fWidth : 0;
        std::size_t i = k <= 0 ? 0 : static_cast<std::size_t>(k);
        if (i >= fCount) i = fCount - 1;
        fHas[i] = 1;
        if (std::isfinite(lo) && !(fMin[i] <= lo)) fMin[i] = lo;
        if (std::isfinite(hi) && !(fMax[i] >= hi)) fMax[i] = hi;
        fLast[i] = last;
    }

    /// The buckets that had samples, into `out`.
    void finish(HistorySeriesAnswer& out) const {
        out.reduced = true;
        for (std::size_t i = 0; i < fCount; ++i) {
            if (!fHas[i]) continue;
            out.times.push_back(fFrom + static_cast<double>(i) * fWidth);
            out.min.push_back(fMin[i]);
            out.max.push_back(fMax[i]);
            out.last.push_back(fLast[i]);
        }
    }

private:
    double fFrom;
    std::size_t fCount;
    double fWidth;
    std::vector<double> fMin, fMax, fLast;
    std::vector<char> fHas;
};

/// Samples a query copies under the series' lock at a time: the block
/// thread waits at most for one such copy (tens of microseconds), never for
/// a whole series' reduction.
constexpr std::size_t kChunk = 4096;

/// One series over [from, to]: raw when the recent ring covers the range
/// and holds at most `points` samples in it, else reduced, the part older
/// than the ring taken from the long tier.
void answerSeries(const HistorySeries& series, double from, double to, int points, HistorySeriesAnswer& out) {
    Reduction r(from, to, points);
    bool raw = false;
    double rawFrom = from;
    series.read([&](const HistoryRing<HistorySample>& recent, const HistoryBuckets& tier) {
        const HistoryRing<HistoryBucket>& buckets = tier.buckets();
        const double recentFrom = recent.empty() ? std::numeric_limits<double>::infinity() : recent.front().time;
        const bool tierHasOlder = !buckets.empty() && buckets.front().time < recentFrom;
        rawFrom = std::max(from, recentFrom);
        const std::size_t first = recent.partition([&](const HistorySample& s) { return s.time < rawFrom; });
        const std::size_t end = recent.partition([&](const HistorySample& s) { return s.time <= to; });
        const bool rawCovers = !tierHasOlder || from >= recentFrom;
        if (rawCovers && end - first <= static_cast<std::size_t>(points)) {
            raw = true;
            out.times.reserve(end - first);
            out.values.reserve(end - first);
            for (std::size_t i = first; i < end; ++i) {
                out.times.push_back(recent[i].time);
                out.values.push_back(recent[i].value);
            }
            return;
        }
        if (rawCovers) return;
        // The bucket that began before `from` but reaches into the range
        // counts too: its peak may lie in the range.
        std::size_t j = buckets.partition([&](const HistoryBucket& b) { return b.time < from; });
        if (j > 0) {
            const double w = tier.width();
            if ((std::floor(buckets[j - 1].time / w) + 1) * w > from) --j;
        }
        for (; j < buckets.size() && buckets[j].time <= to && buckets[j].time < recentFrom; ++j) {
            const HistoryBucket& b = buckets[j];
            r.add(std::max(b.time, from), b.min, b.max, b.last);
        }
    });
    if (raw) return;
    // The recent part, a chunk at a time. Between chunks the ring may take
    // new samples and lose old ones, so each chunk finds its place again by
    // time: after the `skip` samples at `resume` already taken.
    std::vector<HistorySample> chunk;
    chunk.reserve(kChunk);
    double resume = rawFrom;
    std::size_t skip = 0;
    while (true) {
        chunk.clear();
        series.read([&](const HistoryRing<HistorySample>& recent, const HistoryBuckets&) {
            std::size_t i = recent.partition([&](const HistorySample& s) { return s.time < resume; }) + skip;
            for (; i < recent.size() && chunk.size() < kChunk && recent[i].time <= to; ++i) chunk.push_back(recent[i]);
        });
        for (const HistorySample& s : chunk) r.add(s.time, s.value, s.value, s.value);
        if (chunk.size() < kChunk) break;
        const double last = chunk.back().time;
        std::size_t same = 0;
        while (same < chunk.size() && chunk[chunk.size() - 1 - same].time == last) ++same;
        skip = last == resume ? skip + same : same;
        resume = last;
    }
    r.finish(out);
}

void appendNumber(std::string& out, double v) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char buf[32];
    const auto result = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, result.ptr);
}

void appendString(std::string& out, const std::string& s) {
    static const char* hex = "0123456789abcdef";
    out += '"';
    for (char c : s) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            out += "\\u00";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    out += '"';
}

void appendArray(std::string& out, const char* key, const std::vector<double>& values) {
    out += ",\"";
    out += key;
    out += "\":[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ',';
        appendNumber(out, values[i]);
    }
    out += ']';
}

void appendOptional(std::string& out, const std::optional<double>& v) {
    if (v) {
        appendNumber(out, *v);
    } else {
        out += "null";
    }
}

}  // namespace

HistoryAnswer answerHistory(const HistoryStore::Catalog& catalog, const HistoryQuery& query) {
    std::vector<const HistorySeries*> named;
    for (const std::string& n : query.names) {
        const HistorySeries* s = catalog.find(n);
        if (!s) {
            throw HistoryQueryError("names: unknown name \"" + (n.size() > 64 ? n.substr(0, 64) + "..." : n) +
                                    "\" (not a signal, parameter or variable of the model)");
        }
        named.push_back(s);
    }
    HistoryAnswer a;
    double keptFrom = std::numeric_limits<double>::infinity();
    double keptTo = -keptFrom;
    for (const HistorySeries* s : named) {
        s->read([&](const HistoryRing<HistorySample>& recent, const HistoryBuckets& tier) {
            if (!recent.empty()) {
                keptFrom = std::min(keptFrom, recent.front().time);
                keptTo = std::max(keptTo, recent.back().time);
            }
            if (!tier.buckets().empty()) keptFrom = std::min(keptFrom, tier.buckets().front().time);
        });
        HistorySeriesAnswer out;
        out.name = s->name();
        out.kind = s->kind();
        out.unit = s->unit();
        a.series.push_back(std::move(out));
    }
    if (!(keptFrom <= keptTo)) {
        a.from = query.from;
        a.to = query.to;
        a.clipped = query.from || query.to;
        if (a.clipped) a.note = "nothing is kept yet";
        return a;
    }
    a.keptFrom = keptFrom;
    a.keptTo = keptTo;
    // Unset ends are what is kept, but never make an empty range of a
    // valid one (a poll for the tail since a time at or past the newest).
    const double from = query.from ? *query.from : std::min(keptFrom, query.to.value_or(keptFrom));
    const double to = query.to ? *query.to : std::max(keptTo, from);
    const bool outside = to < keptFrom || from > keptTo;
    a.clipped = from < keptFrom || to > keptTo;
    if (outside) {
        a.note = "nothing is kept from " + formatNumber(from) + " to " + formatNumber(to) + "; the host keeps " +
                 formatNumber(keptFrom) + " to " + formatNumber(keptTo);
    } else {
        if (from < keptFrom) a.note = "nothing is kept before " + formatNumber(keptFrom);
        if (to > keptTo) {
            a.note += (a.note.empty() ? "" : "; ");
            a.note += "nothing is kept after " + formatNumber(keptTo) + " (the newest sample)";
        }
    }
    const double answeredFrom = std::clamp(from, keptFrom, keptTo);
    const double answeredTo = std::clamp(to, keptFrom, keptTo);
    a.from = answeredFrom;
    a.to = answeredTo;
    if (outside) return a;
    for (std::size_t i = 0; i < named.size(); ++i) answerSeries(*named[i], answeredFrom, answeredTo, query.points, a.series[i]);
    return a;
}

std::string historyAnswerJson(const HistoryAnswer& a) {
    std::size_t numbers = 0;
    for (const auto& s : a.series) numbers += s.times.size() * (s.reduced ? 4 : 2);
    std::string out;
    out.reserve(256 + numbers * 20);
    out += "{\"from\":";
    appendOptional(out, a.from);
    out += ",\"to\":";
    appendOptional(out, a.to);
    out += ",\"kept\":{\"from\":";
    appendOptional(out, a.keptFrom);
    out += ",\"to\":";
    appendOptional(out, a.keptTo);
    out += "},\"clipped\":";
    out += a.clipped ? "true" : "false";
    if (a.clipped) {
        out += ",\"note\":";
        appendString(out, a.note);
    }
    out += ",\"series\":[";
    for (std::size_t i = 0; i < a.series.size(); ++i) {
        const HistorySeriesAnswer& s = a.series[i];
        if (i) out += ',';
        out += "{\"name\":";
        appendString(out, s.name);
        out += ",\"kind\":";
        appendString(out, s.kind);
        out += ",\"unit\":";
        appendString(out, s.unit);
        out += ",\"reduced\":";
        out += s.reduced ? "true" : "false";
        appendArray(out, "times", s.times);
        if (s.reduced) {
            appendArray(out, "min", s.min);
            appendArray(out, "max", s.max);
            appendArray(out, "last", s.last);
        } else {
            appendArray(out, "values", s.values);
        }
        out += '}';
    }
    out += "]}";
    return out;
}

}  // namespace vxdemo
