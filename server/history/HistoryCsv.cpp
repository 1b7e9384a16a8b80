/*
 * Turns a history answer into CSV text, one row per sample or bucket, with raw and reduced series
 * sharing one header and leaving each other's columns empty.
 */
#include "HistoryCsv.hpp"

#include <charconv>
#include <cmath>

namespace vxdemo {

namespace {

// A leading =, +, - or @ would make a spreadsheet evaluate the text, so an apostrophe goes before
// it inside the quotes: =a"b becomes "'=a""b".
void appendField(std::string& out, const std::string& text) {
    const bool formula = !text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@');
    const bool quote = formula || text.find_first_of(",\"\r\n") != std::string::npos;
    if (!quote) {
        out += text;
        return;
    }
    out += '"';
    if (formula) out += '\'';
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

// NaN and infinity leave the field empty; 32 characters hold the shortest round-trip form of any
// double.
void appendNumber(std::string& out, double v) {
    if (!std::isfinite(v)) return;
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

}  // namespace

std::string historyAnswerCsv(const HistoryAnswer& answer) {
    std::string out = "series,unit,time_ms,time_utc,value,min,max,last,quality,mean,n\r\n";
    for (const HistorySeriesAnswer& s : answer.series) {
        // Only moves forward with i: with runs starting at 0 and 3, rows 0 to 2 use the first, row
        // 3 the second.
        std::size_t run = 0;
        for (std::size_t i = 0; i < s.times.size(); ++i) {
            while (run + 1 < s.quality.size() && s.quality[run + 1].first <= i) ++run;
            appendField(out, s.name);
            out += ',';
            appendField(out, s.unit);
            out += ',';
            out += std::to_string(s.times[i]);
            out += ',';
            out += historyTimeText(s.times[i]);
            out += ',';
            // The guard also keeps the index in bounds, since a reduced series has no values.
            if (!s.reduced) appendNumber(out, s.values[i]);
            out += ',';
            if (s.reduced) appendNumber(out, s.min[i]);
            out += ',';
            if (s.reduced) appendNumber(out, s.max[i]);
            out += ',';
            if (s.reduced) appendNumber(out, s.last[i]);
            out += ',';
            out += qualityName(s.quality.empty() ? Quality::Good : s.quality[run].second);
            out += ',';
            // Empty with n 0 when the bucket had no good finite value.
            if (s.reduced) appendNumber(out, s.mean[i]);
            out += ',';
            if (s.reduced) appendNumber(out, s.good[i]);
            out += "\r\n";
        }
    }
    return out;
}

}  // namespace vxdemo
