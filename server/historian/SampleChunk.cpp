/*
 * Packs one series' samples into a byte string and unpacks them again. encodeChunk() writes a
 * marker and version, the sample count, then the times, the qualities and the values as three
 * sections in that order. decodeChunk() walks the same order through a Reader, whose position is
 * its only state, so both sides have to change together. putValues() picks the value coding and
 * names it in a byte that getValues() switches on. Counts are checked against the samples still to
 * fill before anything is stored.
 */
#include "SampleChunk.hpp"

#include <cmath>
#include <cstring>

namespace vxdemo {

namespace {

// Seven bits a byte, lowest group first; the high bit says that another byte follows. 300 becomes
// 0xAC 0x02, and a value below 128 takes one byte.
void putVarint(std::string& out, std::uint64_t v) {
    while (v >= 0x80) {
        out += static_cast<char>((v & 0x7f) | 0x80);
        v >>= 7;
    }
    out += static_cast<char>(v);
}

// Moves the sign into the lowest bit so that small negative numbers stay short as varints: 0, -1,
// 1, -2 become 0, 1, 2, 3.
std::uint64_t zigzag(std::int64_t v) { return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63); }
std::int64_t unzigzag(std::uint64_t v) { return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1); }

// Values are compared and stored as bits, not as doubles: -0.0 stays apart from 0.0, and a NaN
// equals itself when its bits do.
std::uint64_t bitsOf(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

double doubleOf(std::uint64_t b) {
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

// Holds a reference, so the blob must outlive it. Reads go through byte(), which throws at the end
// of the data.
class Reader {
public:
    explicit Reader(const std::string& s) : fData(s) {}
    std::uint64_t varint() {
        std::uint64_t v = 0;
        // Ten bytes at the most, with shifts 0 to 63; a tenth that still asks for another one ends
        // in the throw.
        for (int shift = 0; shift < 64; shift += 7) {
            const std::uint8_t b = byte();
            v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
            if (!(b & 0x80)) return v;
        }
        throw ChunkError("a number runs past 64 bits");
    }
    std::uint8_t byte() {
        if (fAt >= fData.size()) throw ChunkError("the chunk ends early");
        return static_cast<std::uint8_t>(fData[fAt++]);
    }

private:
    const std::string& fData;
    std::size_t fAt = 0;
};

/// Most samples a chunk may claim: far above what the writer makes, low
/// enough that a corrupt count cannot ask for gigabytes.
constexpr std::uint64_t kMaxChunkSamples = 1 << 20;

/// A blob of this layout starts with 0 and this version. One of the first
/// layout starts with its count, never 0 (the writer never stored an empty
/// chunk), and holds XOR values.
constexpr char kLayout = 1;
// These numbers are written into blobs: changing one makes stored chunks unreadable.
enum ValueCoding : std::uint8_t { kXor = 0, kDecimal = 1 };
constexpr int kMaxDecimals = 6;
constexpr double kTens[kMaxDecimals + 1] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6};

/// The decimals that give every value back bit for bit as an integer over
/// a power of ten (a sensor's resolution, a set point, a state), or -1.
int decimalsOf(const std::vector<RawSample>& samples) {
    // The fewest decimals win. 21.5 fails at 0, where it rounds to 22, and passes at 1 as 215 /
    // 10.
    for (int d = 0; d <= kMaxDecimals; ++d) {
        bool all = true;
        for (const RawSample& s : samples) {
            const double scaled = s.value * kTens[d];
            // Below 1e15 llround() cannot overflow and a double still holds each integer exactly.
            // A larger d would only scale the value up further, so the search ends here.
            if (!(std::fabs(scaled) < 1e15)) return -1;  // also NaN and infinities
            const double back = static_cast<double>(std::llround(scaled)) / kTens[d];
            // Compared as bits, so -0.0, which comes back as 0.0, sends the whole chunk to the XOR
            // coding.
            if (bitsOf(back) != bitsOf(s.value)) {
                all = false;
                break;
            }
        }
        if (all) return d;
    }
    return -1;
}

/// Decimal values: the first integer, then per sample its difference from
/// the one before: (zigzag << 1) for a change, ((run - 1) << 1 | 1) for a
/// run of unchanged ones. A slow signal costs about a byte a change.
void putDecimals(std::string& out, const std::vector<RawSample>& samples, int decimals) {
    // Needs at least one sample, and `decimals` from decimalsOf(). With one decimal, 21.5, 21.5,
    // 21.5, 21.7 become the integer 215, token 3 (a run of two) and token 8 (a change of +2).
    out += static_cast<char>(kDecimal);
    out += static_cast<char>(decimals);
    std::int64_t prev = std::llround(samples[0].value * kTens[decimals]);
    putVarint(out, zigzag(prev));
    for (std::size_t i = 1; i < samples.size();) {
        const std::int64_t m = std::llround(samples[i].value * kTens[decimals]);
        if (m != prev) {
            // The low bit stays 0 to mark a change. Both integers are below 1e15 in size, so
            // neither the difference nor the two shifts overflow.
            putVarint(out, zigzag(m - prev) << 1);
            prev = m;
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < samples.size() && std::llround(samples[j].value * kTens[decimals]) == prev) ++j;
        putVarint(out, ((j - i - 1) << 1) | 1);
        i = j;
    }
}

void putXor(std::string& out, const std::vector<RawSample>& samples) {
    // Values: the XOR with the previous one. A header byte: 0 then a count
    // of repeats; else (leading zero bytes << 4 | trailing zero bytes) + 1
    // and the bytes between.
    std::uint64_t prev = 0;
    // `prev` starts as zero bits, so the first value is stored whole apart from its zero bytes,
    // and a leading 0.0 is already a repeat.
    for (std::size_t i = 0; i < samples.size();) {
        const std::uint64_t bits = bitsOf(samples[i].value);
        const std::uint64_t x = bits ^ prev;
        if (x == 0) {
            std::size_t j = i + 1;
            while (j < samples.size() && bitsOf(samples[j].value) == prev) ++j;
            out += '\0';
            putVarint(out, j - i);
            i = j;
            continue;
        }
        // The limits leave at least one byte to write, even when x has a single byte set, and keep
        // lead + trail at 7 or less, which getXor() checks.
        int lead = 0, trail = 0;
        while (lead < 7 && ((x >> (56 - 8 * lead)) & 0xff) == 0) ++lead;
        while (trail < 7 - lead && ((x >> (8 * trail)) & 0xff) == 0) ++trail;
        // The + 1 keeps 0 free for repeats. A first value of 1.0 has bits 0x3FF0000000000000: lead
        // 0, trail 6, so header 7 and the two bytes 3F F0.
        out += static_cast<char>(((lead << 4) | trail) + 1);
        for (int b = 7 - lead; b >= trail; --b) out += static_cast<char>((x >> (8 * b)) & 0xff);
        prev = bits;
        ++i;
    }
}

void putValues(std::string& out, const std::vector<RawSample>& samples) {
    const int decimals = decimalsOf(samples);
    if (decimals >= 0) {
        putDecimals(out, samples, decimals);
    } else {
        out += static_cast<char>(kXor);
        putXor(out, samples);
    }
}

void getXor(Reader& in, std::vector<RawSample>& out, std::size_t base, std::uint64_t n) {
    std::uint64_t prev = 0;
    for (std::uint64_t at = 0; at < n;) {
        const std::uint8_t head = in.byte();
        if (head == 0) {
            const std::uint64_t count = in.varint();
            // A count of 0 would make no progress, and one above n - at would write past the
            // samples.
            if (count == 0 || count > n - at) throw ChunkError("a bad repeat");
            for (std::uint64_t k = 0; k < count; ++k) out[base + at++].value = doubleOf(prev);
            continue;
        }
        const int lead = (head - 1) >> 4, trail = (head - 1) & 15;
        // Such a header leaves no byte between the zeros; putXor() cannot make one.
        if (lead + trail > 7) throw ChunkError("a bad value header");
        std::uint64_t x = 0;
        for (int b = 7 - lead; b >= trail; --b) x |= static_cast<std::uint64_t>(in.byte()) << (8 * b);
        prev ^= x;
        out[base + at++].value = doubleOf(prev);
    }
}

void getDecimals(Reader& in, std::vector<RawSample>& out, std::size_t base, std::uint64_t n) {
    const std::uint8_t decimals = in.byte();
    // Checked before it indexes kTens.
    if (decimals > kMaxDecimals) throw ChunkError("too many decimals");
    const double ten = kTens[decimals];
    // Unsigned sums: a damaged difference wraps instead of overflowing.
    std::uint64_t m = static_cast<std::uint64_t>(unzigzag(in.varint()));
    // Stored without a look at n: decodeChunk() has already returned for an empty chunk.
    out[base].value = static_cast<double>(static_cast<std::int64_t>(m)) / ten;
    for (std::uint64_t at = 1; at < n;) {
        const std::uint64_t token = in.varint();
        if (token & 1) {
            // Undoes the token of putDecimals(): 5 is (5 >> 1) + 1 = 3 more samples of the current
            // value.
            const std::uint64_t run = (token >> 1) + 1;
            if (run > n - at) throw ChunkError("a bad repeat");
            for (std::uint64_t k = 0; k < run; ++k) out[base + at++].value = static_cast<double>(static_cast<std::int64_t>(m)) / ten;
            continue;
        }
        m += static_cast<std::uint64_t>(unzigzag(token >> 1));
        out[base + at++].value = static_cast<double>(static_cast<std::int64_t>(m)) / ten;
    }
}

void getValues(Reader& in, std::vector<RawSample>& out, std::size_t base, std::uint64_t n, bool layout) {
    // Blobs without the marker have no coding byte, so reading one here would swallow the first
    // value header.
    if (!layout) return getXor(in, out, base, n);
    switch (in.byte()) {
        case kXor: return getXor(in, out, base, n);
        case kDecimal: return getDecimals(in, out, base, n);
        default: throw ChunkError("an unknown value coding");
    }
}

}  // namespace

std::string encodeChunk(const std::vector<RawSample>& samples) {
    std::string out;
    out.reserve(16 + samples.size() * 4);
    out += '\0';
    out += kLayout;
    putVarint(out, samples.size());
    if (samples.empty()) return out;
    // Times: the first, then runs of (count, step).
    putVarint(out, zigzag(samples[0].timeMs));
    std::vector<std::pair<std::uint64_t, std::int64_t>> steps;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        // Times 0, 1000, 2000, 3500 give the runs (2, 1000) and (1, 1500). The counts add up to
        // one less than the samples, and a single sample has no runs.
        const std::int64_t step = samples[i].timeMs - samples[i - 1].timeMs;
        if (!steps.empty() && steps.back().second == step) {
            ++steps.back().first;
        } else {
            steps.emplace_back(1, step);
        }
    }
    putVarint(out, steps.size());
    for (const auto& s : steps) {
        putVarint(out, s.first);
        putVarint(out, zigzag(s.second));
    }
    // Qualities: runs of (count, quality).
    std::vector<std::pair<std::uint64_t, Quality>> runs;
    // Unlike the steps, these runs include the first sample, so their counts add up to the full
    // number.
    for (const RawSample& s : samples) {
        if (!runs.empty() && runs.back().second == s.quality) {
            ++runs.back().first;
        } else {
            runs.emplace_back(1, s.quality);
        }
    }
    putVarint(out, runs.size());
    for (const auto& r : runs) {
        putVarint(out, r.first);
        out += static_cast<char>(r.second);
    }
    putValues(out, samples);
    return out;
}

// Appends from base onwards and leaves earlier entries alone. After a ChunkError `out` may already
// have grown by n partly filled samples, so the caller has to discard them.
void decodeChunk(const std::string& blob, std::vector<RawSample>& out) {
    Reader in(blob);
    const bool layout = !blob.empty() && blob[0] == '\0';
    if (layout) {
        in.byte();  // the 0 that marks it
        if (in.byte() != kLayout) throw ChunkError("an unknown chunk layout");
    }
    const std::uint64_t n = in.varint();
    if (n == 0) return;
    // Has to come before the resize, which would otherwise allocate whatever a damaged count asks
    // for.
    if (n > kMaxChunkSamples) throw ChunkError("the chunk claims too many samples");
    const std::size_t base = out.size();
    out.resize(base + n);
    std::int64_t t = unzigzag(in.varint());
    out[base].timeMs = t;
    // The first time is stored outright, so the step runs fill from the second sample on.
    std::uint64_t at = 1;
    for (std::uint64_t runs = in.varint(); runs > 0; --runs) {
        const std::uint64_t count = in.varint();
        const std::int64_t step = unzigzag(in.varint());
        if (count > n - at) throw ChunkError("the times run past the samples");
        for (std::uint64_t k = 0; k < count; ++k) out[base + at++].timeMs = (t += step);
    }
    if (at != n) throw ChunkError("the times do not cover the samples");
    at = 0;
    for (std::uint64_t runs = in.varint(); runs > 0; --runs) {
        const std::uint64_t count = in.varint();
        const std::uint8_t q = in.byte();
        // The number is checked before the cast, so that no value above Quality::Bad enters a
        // sample.
        if (count > n - at || q > static_cast<std::uint8_t>(Quality::Bad)) throw ChunkError("a bad quality run");
        for (std::uint64_t k = 0; k < count; ++k) out[base + at++].quality = static_cast<Quality>(q);
    }
    if (at != n) throw ChunkError("the qualities do not cover the samples");
    getValues(in, out, base, n, layout);
}

}  // namespace vxdemo
