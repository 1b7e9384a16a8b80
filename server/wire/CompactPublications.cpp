/*
 * Turns publication texts into a growing key table and short frames of changed numbers. add() cuts
 * a text with split(), finds or makes the key for its channel, head and tail, and stores the
 * number as text; take() drains the marked changes, while keyframe() reads the same entries
 * without draining them. A key is the entry's position in fEntries, so entries must keep their
 * place once added.
 */
#include "CompactPublications.hpp"

#include "WireText.hpp"

#include <algorithm>

namespace vxdemo {
namespace wire {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

/// A JSON number, whole: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJsonNumber(const std::string& s, std::size_t at, std::size_t end) {
    if (at < end && s[at] == '-') ++at;
    if (at >= end) return false;
    // A leading zero must stand alone: for 01 the scan stops after the 0 and the final comparison
    // fails.
    if (s[at] == '0') {
        ++at;
    } else if (isDigit(s[at])) {
        while (at < end && isDigit(s[at])) ++at;
    } else {
        return false;
    }
    if (at < end && s[at] == '.') {
        ++at;
        if (at >= end || !isDigit(s[at])) return false;
        while (at < end && isDigit(s[at])) ++at;
    }
    if (at < end && (s[at] == 'e' || s[at] == 'E')) {
        ++at;
        if (at < end && (s[at] == '+' || s[at] == '-')) ++at;
        if (at >= end || !isDigit(s[at])) return false;
        while (at < end && isDigit(s[at])) ++at;
    }
    return at == end;
}

bool isClosing(char c) { return c == '}' || c == ']' || c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isNumberChar(char c) { return isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

}  // namespace

// Works backwards, over closing brackets and blanks, then over number characters. For {"v":12.5}
// end lands on the brace and begin on the 1. A text ending in a string stops at its quote with
// begin equal to end and is refused; both are written even then.
bool CompactPublications::split(const std::string& text, std::size_t& begin, std::size_t& end) {
    end = text.size();
    while (end > 0 && isClosing(text[end - 1])) --end;
    begin = end;
    while (begin > 0 && isNumberChar(text[begin - 1])) --begin;
    // The number must follow a member's colon or an array's comma/bracket.
    std::size_t before = begin;
    while (before > 0 && (text[before - 1] == ' ' || text[before - 1] == '\t' || text[before - 1] == '\n' ||
                          text[before - 1] == '\r'))
        --before;
    // The scan back can stop inside a word: true} leaves a lone e after a u, which is refused
    // here.
    if (before == 0 || (text[before - 1] != ':' && text[before - 1] != ',' && text[before - 1] != '[')) return false;
    return begin < end && isJsonNumber(text, begin, end);
}

bool CompactPublications::add(const std::string& channel, const std::string& text) {
    std::size_t begin = 0, end = 0;
    if (text.size() > kMaxFrameBytes || !split(text, begin, end)) return false;
    std::string id;
    id.reserve(channel.size() + text.size() - (end - begin) + 2);
    id.append(channel).append(1, '\n').append(text, 0, begin).append(1, '\n').append(text, end, std::string::npos);
    std::uint32_t key = 0;
    const auto found = fIndex.find(id);
    if (found != fIndex.end()) {
        key = found->second;
    } else {
        // The limits apply to new keys only; a known key still takes numbers when the table is
        // full. An id of 100 bytes counts as 200.
        if (fEntries.size() >= kMaxKeys || fTableBytes + 2 * id.size() > kMaxTableBytes) return false;
        fTableBytes += 2 * id.size();
        key = static_cast<std::uint32_t>(fEntries.size());
        fIndex.emplace(std::move(id), key);
        fEntries.push_back(Entry{channel, text.substr(0, begin), text.substr(end), std::string(), 0});
    }
    Entry& e = fEntries[key];
    // A new or forgotten entry holds an empty number, which no split result equals, so its first
    // number counts as changed.
    if (text.compare(begin, end - begin, e.number) == 0) return true;  // a number the browsers have
    e.number.assign(text, begin, end - begin);
    // Zero means not listed yet, so a key stands in fChanged once however often it changes between
    // two takes.
    if (e.changedAt == 0) fChanged.push_back(key);
    e.changedAt = ++fAdds;
    return true;
}

void CompactPublications::forgetNumbers() {
    for (Entry& e : fEntries) {
        e.number.clear();
        e.changedAt = 0;
    }
    // Must be cleared along with the stamps: a key left here would be sent with an empty number
    // and listed twice after its next add().
    fChanged.clear();
}

std::vector<std::string> CompactPublications::take() {
    std::vector<std::string> out;
    if (fAnnounced < fEntries.size()) {
        out.push_back(keysMessage(fAnnounced));
        fAnnounced = fEntries.size();
    }
    if (!fChanged.empty()) {
        std::sort(fChanged.begin(), fChanged.end(),
                  [this](std::uint32_t a, std::uint32_t b) { return fEntries[a].changedAt < fEntries[b].changedAt; });
        out.push_back(valuesMessage(fChanged));
        for (std::uint32_t k : fChanged) fEntries[k].changedAt = 0;
        fChanged.clear();
    }
    return out;
}

// Leaves fAnnounced and the change marks alone, so the next take() may repeat what a joining
// browser got here.
std::vector<std::string> CompactPublications::keyframe() const {
    if (fEntries.empty()) return {};
    std::vector<std::uint32_t> all;
    all.reserve(fEntries.size());
    for (std::uint32_t k = 0; k < fEntries.size(); ++k) {
        if (!fEntries[k].number.empty()) all.push_back(k);
    }
    std::sort(all.begin(), all.end(), [this](std::uint32_t a, std::uint32_t b) {
        // Unchanged ones first, then in the order of their change: a block
        // with two keys ends on its newest number.
        return fEntries[a].changedAt < fEntries[b].changedAt || (fEntries[a].changedAt == fEntries[b].changedAt && a < b);
    });
    std::vector<std::string> out{keysMessage(0)};
    if (!all.empty()) out.push_back(valuesMessage(all));
    return out;
}

std::string CompactPublications::keysMessage(std::size_t from) const {
    std::string out = "{\"type\":\"keys\",\"from\":";
    appendInteger(out, static_cast<std::int64_t>(from));
    out += ",\"keys\":[";
    for (std::size_t k = from; k < fEntries.size(); ++k) {
        if (k > from) out += ',';
        out += '[';
        appendString(out, fEntries[k].channel);
        out += ',';
        appendString(out, fEntries[k].head);
        out += ',';
        appendString(out, fEntries[k].tail);
        out += ']';
    }
    out += "]}";
    return out;
}

// Keys 4, 5, 6, 9 are written as 4,3,9,1. The given order is kept, so 5, 4 becomes 5,1,4,1.
std::string CompactPublications::valuesMessage(const std::vector<std::uint32_t>& keys) const {
    // Keys as runs ([first, count, ...]): blocks publish in model order, so
    // a step's keys are mostly one run.
    std::string out = "{\"type\":\"values\",\"k\":[";
    for (std::size_t i = 0; i < keys.size();) {
        std::size_t j = i + 1;
        while (j < keys.size() && keys[j] == keys[j - 1] + 1) ++j;
        if (i) out += ',';
        appendInteger(out, keys[i]);
        out += ',';
        appendInteger(out, static_cast<std::int64_t>(j - i));
        i = j;
    }
    out += "],\"v\":[";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i) out += ',';
        out += fEntries[keys[i]].number;
    }
    out += "]}";
    return out;
}

}  // namespace wire
}  // namespace vxdemo
