#include "HistoryAnswer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace vxdemo {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

/// points/2 equal buckets of whole milliseconds over [from, to]; each
/// keeps its worst quality and, over its good samples, the extremes of
/// their finite values and the latest value, in time order.
class Reduction {
public:
    Reduction(std::int64_t from, std::int64_t to, int points)
        : fFrom(from),
          fCount(static_cast<std::size_t>(std::max(1, points / 2))),
          fWidth(std::max<std::int64_t>(1, (to - from + static_cast<std::int64_t>(fCount) - 1) /
                                               static_cast<std::int64_t>(fCount))),
          fBuckets(fCount) {}

    /// A sample, or a bucket: `lo`, `hi` and `last` count only when
    /// `anyGood` (the bucket had a good sample); `good` and `sum` are its
    /// good finite values' count and sum, unset for the memory's long tier
    /// (which does not keep them), and then the answer bucket has no mean.
    void add(std::int64_t time, double lo, double hi, double last, bool anyGood, Quality worst,
             std::optional<std::pair<std::int64_t, double>> goodSum) {
        const std::int64_t k = time <= fFrom ? 0 : (time - fFrom) / fWidth;
        Bucket& b = fBuckets[static_cast<std::size_t>(std::min<std::int64_t>(k, static_cast<std::int64_t>(fCount) - 1))];
        b.has = true;
        if (worst > b.worst) b.worst = worst;
        if (goodSum) {
            b.good += goodSum->first;
            b.sum += goodSum->second;
        } else {
            b.meanKnown = false;
        }
        if (!anyGood) return;
        if (std::isfinite(lo) && !(b.min <= lo)) b.min = lo;
        if (std::isfinite(hi) && !(b.max >= hi)) b.max = hi;
        b.last = last;
    }

    /// A raw sample; `counted` false for one the archive counted already.
    void add(const HistorySample& s, bool counted = true) {
        const bool reading = counted && s.good() && std::isfinite(s.value());
        add(s.timeMs(), s.value(), s.value(), s.value(), s.good(), s.quality(),
            std::make_pair<std::int64_t, double>(reading ? 1 : 0, reading ? s.value() : 0.0));
    }

    std::int64_t width() const { return fWidth; }

    /// The buckets that had samples, into `out`.
    void finish(HistorySeriesAnswer& out) const {
        out.reduced = true;
        for (std::size_t i = 0; i < fCount; ++i) {
            const Bucket& b = fBuckets[i];
            if (!b.has) continue;
            appendQualityRun(out.quality, out.times.size(), b.worst);
            out.times.push_back(fFrom + static_cast<std::int64_t>(i) * fWidth);
            out.min.push_back(b.min);
            out.max.push_back(b.max);
            out.last.push_back(b.last);
            out.good.push_back(b.meanKnown ? static_cast<double>(b.good) : kNaN);
            out.mean.push_back(b.meanKnown && b.good > 0 ? b.sum / static_cast<double>(b.good) : kNaN);
        }
    }

private:
    struct Bucket {
        double min = kNaN, max = kNaN, last = kNaN;
        double sum = 0;
        std::int64_t good = 0;
        Quality worst = Quality::Good;
        bool has = false;
        bool meanKnown = true;
    };

    std::int64_t fFrom;
    std::size_t fCount;
    std::int64_t fWidth;
    std::vector<Bucket> fBuckets;
};

/// Samples a query copies under the series' lock at a time: the block
/// thread waits at most for one such copy (tens of microseconds), never for
/// a whole series' reduction.
constexpr std::size_t kChunk = 4096;

/// One series over [from, to]: raw when the recent ring covers the range
/// and holds at most `points` samples in it, else reduced, the part older
/// than the ring taken from the long tier.
void answerSeries(const HistorySeries& series, const HistoryArchive* archive, std::optional<std::int64_t> archived,
                  std::int64_t from, std::int64_t to, int points, HistorySeriesAnswer& out) {
    Reduction r(from, to, points);
    bool raw = false;
    std::int64_t rawFrom = from;
    // The archive answers first for what is older than the memory's recent
    // samples; the memory's long tier then only for what it did not reach
    // (samples it has not committed yet, or a database that cannot be read).
    std::int64_t recentStart = std::numeric_limits<std::int64_t>::max();
    series.read([&](const HistoryRing<HistorySample>& recent, const HistoryBuckets&) {
        if (!recent.empty()) recentStart = recent.front().timeMs();
    });
    std::int64_t archivedTo = std::numeric_limits<std::int64_t>::min();
    // The archive's last bucket may reach past the ring's start: samples it
    // holds add their extremes again but not their count.
    std::int64_t coveredTo = std::numeric_limits<std::int64_t>::min();
    std::vector<ArchiveEntry> older;
    if (archive && archived && *archived < recentStart && from < recentStart) {
        const std::int64_t end = std::min(to, recentStart - 1);
        archive->read(series.name(), from, end, r.width(), [&](const ArchiveEntry& e) {
            older.push_back(e);
            archivedTo = std::max(archivedTo, e.timeMs);
            coveredTo = std::max(coveredTo, e.endMs);
        });
    }
    series.read([&](const HistoryRing<HistorySample>& recent, const HistoryBuckets& tier) {
        const HistoryRing<HistoryBucket>& buckets = tier.buckets();
        const std::int64_t recentFrom =
            recent.empty() ? std::numeric_limits<std::int64_t>::max() : recent.front().timeMs();
        const bool tierHasOlder = (!buckets.empty() && buckets.front().timeMs < recentFrom) || !older.empty();
        rawFrom = std::max(from, recentFrom);
        const std::size_t first = recent.partition([&](const HistorySample& s) { return s.timeMs() < rawFrom; });
        const std::size_t end = recent.partition([&](const HistorySample& s) { return s.timeMs() <= to; });
        const bool rawCovers = !tierHasOlder || from >= recentFrom;
        if (rawCovers && end - first <= static_cast<std::size_t>(points)) {
            raw = true;
            out.times.reserve(end - first);
            out.values.reserve(end - first);
            for (std::size_t i = first; i < end; ++i) {
                const HistorySample& s = recent[i];
                appendQualityRun(out.quality, out.times.size(), s.quality());
                out.times.push_back(s.timeMs());
                // A value that is not good is no reading.
                out.values.push_back(s.good() ? s.value() : kNaN);
            }
            return;
        }
        if (rawCovers) return;
        // The bucket that began before `from` but reaches into the range
        // counts too: its peak (or its gap) may lie in the range.
        for (const ArchiveEntry& e : older) r.add(std::max(e.timeMs, from), e.min, e.max, e.last, e.anyGood, e.worst, std::make_pair(e.good, e.sum));
        // Memory buckets that end after what the archive gave: a bucket in
        // both only repeats extremes, which the reduction takes once.
        std::size_t j = buckets.partition(
            [&](const HistoryBucket& b) { return tier.slotStart(b.timeMs) + tier.widthMs() <= archivedTo; });
        if (older.empty() && j == 0) j = buckets.partition([&](const HistoryBucket& b) { return b.timeMs < from; });
        if (older.empty() && j > 0 && tier.slotStart(buckets[j - 1].timeMs) + tier.widthMs() > from) --j;
        for (; j < buckets.size() && buckets[j].timeMs <= to && buckets[j].timeMs < recentFrom; ++j) {
            const HistoryBucket& b = buckets[j];
            // A bucket the archive answered too adds no count (its samples
            // up to the ring are there); one beyond it has no sum to give.
            const bool repeat = !older.empty() && tier.slotStart(b.timeMs) < coveredTo;
            r.add(std::max(b.timeMs, from), b.min, b.max, b.last, b.anyGood, b.worst,
                  repeat ? std::make_optional(std::make_pair<std::int64_t, double>(0, 0.0)) : std::nullopt);
        }
    });
    if (raw) return;
    // The recent part, a chunk at a time. Between chunks the ring may take
    // new samples and lose old ones, so each chunk finds its place again by
    // time: after the `skip` samples at `resume` already taken.
    std::vector<HistorySample> chunk;
    chunk.reserve(kChunk);
    std::int64_t resume = rawFrom;
    std::size_t skip = 0;
    while (true) {
        chunk.clear();
        series.read([&](const HistoryRing<HistorySample>& recent, const HistoryBuckets&) {
            std::size_t i = recent.partition([&](const HistorySample& s) { return s.timeMs() < resume; }) + skip;
            for (; i < recent.size() && chunk.size() < kChunk && recent[i].timeMs() <= to; ++i) {
                chunk.push_back(recent[i]);
            }
        });
        for (const HistorySample& s : chunk) r.add(s, s.timeMs() >= coveredTo);
        if (chunk.size() < kChunk) break;
        const std::int64_t last = chunk.back().timeMs();
        std::size_t same = 0;
        while (same < chunk.size() && chunk[chunk.size() - 1 - same].timeMs() == last) ++same;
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

void appendInteger(std::string& out, std::int64_t v) {
    char buf[24];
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

void appendTimes(std::string& out, const std::vector<std::int64_t>& times) {
    out += ",\"times\":[";
    for (std::size_t i = 0; i < times.size(); ++i) {
        if (i) out += ',';
        appendInteger(out, times[i]);
    }
    out += ']';
}

void appendRuns(std::string& out, const QualityRuns& runs) {
    out += ",\"quality\":[";
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (i) out += ',';
        out += '[';
        appendInteger(out, static_cast<std::int64_t>(runs[i].first));
        out += ",\"";
        out += qualityName(runs[i].second);
        out += "\"]";
    }
    out += ']';
}

void appendOptional(std::string& out, const std::optional<std::int64_t>& v) {
    if (v) {
        appendInteger(out, *v);
    } else {
        out += "null";
    }
}

}  // namespace

void appendQualityRun(QualityRuns& runs, std::size_t index, Quality q) {
    if (runs.empty() || runs.back().second != q) runs.emplace_back(index, q);
}

std::string historyTimeText(std::int64_t unixMs) {
    // Days and the time of day, rounded toward the past also before 1970.
    constexpr std::int64_t kDay = 86400000;
    std::int64_t days = unixMs / kDay;
    std::int64_t ms = unixMs % kDay;
    if (ms < 0) {
        ms += kDay;
        --days;
    }
    // The proleptic Gregorian date of a day count (eras of 400 years).
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ", static_cast<long long>(year),
                  static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(ms / 3600000),
                  static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                  static_cast<long long>(ms % 1000));
    return buf;
}

HistoryAnswer answerHistory(const HistoryStore::Catalog& catalog, const HistoryQuery& query,
                            const HistoryArchive* archive) {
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
    std::vector<std::optional<std::int64_t>> archived(named.size());
    std::int64_t keptFrom = std::numeric_limits<std::int64_t>::max();
    std::int64_t keptTo = std::numeric_limits<std::int64_t>::min();
    for (std::size_t i = 0; i < named.size(); ++i) {
        const HistorySeries* s = named[i];
        if (archive) archived[i] = archive->oldestMs(s->name());
        if (archived[i]) keptFrom = std::min(keptFrom, *archived[i]);
        s->read([&](const HistoryRing<HistorySample>& recent, const HistoryBuckets& tier) {
            if (!recent.empty()) {
                keptFrom = std::min(keptFrom, recent.front().timeMs());
                keptTo = std::max(keptTo, recent.back().timeMs());
            }
            if (!tier.buckets().empty()) keptFrom = std::min(keptFrom, tier.buckets().front().timeMs);
        });
        HistorySeriesAnswer out;
        out.name = s->name();
        out.kind = s->kind();
        out.unit = s->unit();
        a.series.push_back(std::move(out));
    }
    if (keptFrom > keptTo) {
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
    const std::int64_t from = query.from ? *query.from : std::min(keptFrom, query.to.value_or(keptFrom));
    const std::int64_t to = query.to ? *query.to : std::max(keptTo, from);
    const bool outside = to < keptFrom || from > keptTo;
    a.clipped = from < keptFrom || to > keptTo;
    if (outside) {
        a.note = "nothing is kept from " + historyTimeText(from) + " to " + historyTimeText(to) + "; the host keeps " +
                 historyTimeText(keptFrom) + " to " + historyTimeText(keptTo);
    } else {
        if (from < keptFrom) a.note = "nothing is kept before " + historyTimeText(keptFrom);
        if (to > keptTo) {
            a.note += (a.note.empty() ? "" : "; ");
            a.note += "nothing is kept after " + historyTimeText(keptTo) + " (the newest sample)";
        }
    }
    const std::int64_t answeredFrom = std::clamp(from, keptFrom, keptTo);
    const std::int64_t answeredTo = std::clamp(to, keptFrom, keptTo);
    a.from = answeredFrom;
    a.to = answeredTo;
    if (outside) return a;
    for (std::size_t i = 0; i < named.size(); ++i) {
        answerSeries(*named[i], archive, archived[i], answeredFrom, answeredTo, query.points, a.series[i]);
    }
    return a;
}

std::string historyAnswerJson(const HistoryAnswer& a) {
    std::size_t numbers = 0;
    for (const auto& s : a.series) numbers += s.times.size() * (s.reduced ? 6 : 2) + s.quality.size() * 2;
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
        appendTimes(out, s.times);
        if (s.reduced) {
            appendArray(out, "min", s.min);
            appendArray(out, "max", s.max);
            appendArray(out, "last", s.last);
            appendArray(out, "mean", s.mean);
            appendArray(out, "n", s.good);
        } else {
            appendArray(out, "values", s.values);
        }
        appendRuns(out, s.quality);
        out += '}';
    }
    out += "]}";
    return out;
}

}  // namespace vxdemo
