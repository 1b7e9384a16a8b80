/*
 * Turns a request target into a checked HistoryQuery in two steps: the target is first split into
 * decoded name and value pairs, then each pair goes to the parser for its member. Whatever is
 * refused leaves as a HistoryQueryError, whose text is meant for the client. Members that are not
 * given keep the defaults of HistoryQuery, except the names, which are required. No state is
 * shared between calls.
 */
#include "HistoryQuery.hpp"

#include "HistorySeries.hpp"

#include <Poco/Exception.h>
#include <Poco/URI.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <set>

namespace vxdemo {

namespace {

/// A member's text as given, cut short for an error message.
std::string shown(const std::string& text) { return text.size() > 64 ? text.substr(0, 64) + "..." : text; }

// Takes whatever finite number strtod reads to the end of the text, so "1e3" is 1000 and fractions
// are allowed; the caller rounds them.
double parseTime(const std::string& member, const std::string& text) {
    // strtod alone would take leading spaces, "inf" and "nan".
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) {
        throw HistoryQueryError(member + ": not a number");
    }
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // Without a number strtod leaves `end` at the start, so "abc" fails on its first character;
    // "1e999" overflows to infinity and fails the second test.
    if (*end != '\0' || !std::isfinite(v)) throw HistoryQueryError(member + ": not a number");
    // Beyond what any sample holds the range only says "nothing kept".
    const double limit = static_cast<double>(HistorySample::kMaxTimeMs);
    // Clamping here also keeps the caller's cast to a 64-bit integer in range: 1e300 becomes
    // 9007199254740991.
    return std::clamp(v, -limit, limit);
}

int parsePoints(const std::string& text) {
    const std::string refusal = "points: give an integer from " + std::to_string(HistoryQuery::kMinPoints) + " to " +
                                std::to_string(HistoryQuery::kMaxPoints);
    // At most six digits keep `v` at or below 999999, so the sum below cannot overflow even where
    // long has 32 bits.
    if (text.empty() || text.size() > 6) throw HistoryQueryError(refusal);
    long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') throw HistoryQueryError(refusal);
        v = v * 10 + (c - '0');
    }
    if (v < HistoryQuery::kMinPoints || v > HistoryQuery::kMaxPoints) throw HistoryQueryError(refusal);
    return static_cast<int>(v);
}

std::vector<std::string> parseNames(const std::string& text) {
    const std::string refusal = "names: give 1 to " + std::to_string(HistoryQuery::kMaxNames) + " names";
    std::vector<std::string> names;
    std::set<std::string> seen;
    std::size_t start = 0;
    while (true) {
        // For "a," the second pass starts at the text's length, where substr still gives an empty
        // string, so a trailing comma is refused like a double one.
        const std::size_t comma = text.find(',', start);
        const std::string name = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (name.empty()) {
            throw HistoryQueryError(text.empty() ? refusal : "names: an empty name (two commas, or one at an end)");
        }
        if (!seen.insert(name).second) throw HistoryQueryError("names: \"" + shown(name) + "\" is given twice");
        names.push_back(name);
        if (names.size() > HistoryQuery::kMaxNames) throw HistoryQueryError(refusal);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return names;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> historyQueryMembers(const std::string& requestTarget) {
    try {
        return Poco::URI(requestTarget).getQueryParameters();
    } catch (const Poco::SyntaxException&) {
        throw HistoryQueryError("the query is not well-formed (percent-encoding)");
    }
}

HistoryQuery parseHistoryQuery(const std::vector<std::pair<std::string, std::string>>& members) {
    HistoryQuery q;
    std::optional<double> from, to;
    std::set<std::string> given;
    bool hasNames = false;
    for (const auto& m : members) {
        const std::string& key = m.first;
        if (key != "names" && key != "from" && key != "to" && key != "points") {
            throw HistoryQueryError("unknown query member \"" + shown(key) +
                                    "\" (the members are names, from, to and points)");
        }
        if (!given.insert(key).second) throw HistoryQueryError(key + ": given twice");
        if (key == "names") {
            q.names = parseNames(m.second);
            hasNames = true;
        } else if (key == "from") {
            from = parseTime(key, m.second);
        } else if (key == "to") {
            to = parseTime(key, m.second);
        } else {
            q.points = parsePoints(m.second);
        }
    }
    if (!hasNames) {
        throw HistoryQueryError("names: give 1 to " + std::to_string(HistoryQuery::kMaxNames) + " names");
    }
    // Compared before rounding, which cannot reverse the order: from and to both 5.5 pass and
    // become 5 and 6.
    if (from && to && *from > *to) throw HistoryQueryError("from > to");
    // Whole milliseconds, outward: a range never loses a sample it reached.
    if (from) q.from = static_cast<std::int64_t>(std::floor(*from));
    if (to) q.to = static_cast<std::int64_t>(std::ceil(*to));
    return q;
}

}  // namespace vxdemo
