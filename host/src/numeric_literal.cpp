// Numeric literals typed into a dialog for engine-array parameters.
#include "host/prm_desc.hpp"

#include "number_text.hpp"

#include <string>
#include <vector>

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

/// Splits the inside of "[...]" into rows of number texts. Elements are
/// separated by blanks or commas, rows by ';' or line breaks; empty rows
/// (a trailing ';') are dropped.
bool splitRows(const std::string& body, std::vector<std::vector<std::string>>& rows) {
    std::vector<std::string> row;
    std::string token;
    bool lastWasComma = false;
    auto endToken = [&]() {
        if (!token.empty()) row.push_back(token);
        token.clear();
    };
    for (char c : body) {
        if (c == ';' || c == '\n') {
            endToken();
            if (lastWasComma) return false;  // "[1,;2]"
            if (!row.empty()) rows.push_back(row);
            row.clear();
        } else if (c == ',') {
            // A comma needs an element before it: "[,1]" and "[1,,2]" are not literals.
            if (token.empty() && (row.empty() || lastWasComma)) return false;
            endToken();
            lastWasComma = true;
            continue;
        } else if (isSpace(c)) {
            endToken();
            continue;
        } else {
            token += c;
        }
        lastWasComma = false;
    }
    endToken();
    if (lastWasComma) return false;
    if (!row.empty()) rows.push_back(row);
    return true;
}

}  // namespace

kxArray* vxParseNumericLiteral(const ustring& text) {
    std::string s = fl::i18n::to_utf8(text);
    std::size_t b = 0, e = s.size();
    while (b < e && (isSpace(s[b]) || s[b] == '\n')) ++b;
    while (e > b && (isSpace(s[e - 1]) || s[e - 1] == '\n')) --e;
    s = s.substr(b, e - b);
    if (s.empty()) return nullptr;

    std::vector<std::vector<std::string>> rows;
    if (s.front() == '[') {
        if (s.back() != ']' || s.size() < 2) return nullptr;
        const std::string body = s.substr(1, s.size() - 2);
        if (body.find_first_of("[]") != std::string::npos) return nullptr;  // no nesting
        if (!splitRows(body, rows)) return nullptr;
    } else {
        rows.push_back({s});
    }

    const std::size_t m = rows.size();
    const std::size_t n = m == 0 ? 0 : rows.front().size();
    std::vector<double> values(m * n);
    for (std::size_t r = 0; r < m; ++r) {
        if (rows[r].size() != n) return nullptr;  // ragged rows
        for (std::size_t c = 0; c < n; ++c) {
            double v = 0;
            if (!host::detail::parseClassicDouble(rows[r][c], v)) return nullptr;
            values[r + c * m] = v;  // column-major
        }
    }
    kxArray* array = kxCreateDoubleMatrix(m, n, kxREAL);
    if (!array) return nullptr;
    double* pr = kxGetPr(array);
    for (std::size_t i = 0; i < values.size(); ++i) pr[i] = values[i];
    return array;
}
