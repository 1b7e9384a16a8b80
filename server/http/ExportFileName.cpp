/*
 * Turns a model's name into a file name for download, then into the header value that carries it.
 * Both functions share one test for characters that must not appear.
 */
#include "ExportFileName.hpp"

#include <cstdio>
#include <cstring>

namespace vxdemo {

namespace {

// Zero is caught by the first comparison; strchr would otherwise match it against the string's
// terminator.
bool unsafe(unsigned char c) { return c < 0x20 || c == 0x7f || std::strchr("/\\:*?\"<>|", c) != nullptr; }
bool trimmed(char c) { return c == ' ' || c == '\t' || c == '.'; }

}  // namespace

std::string exportFileName(const std::string& modelName) {
    std::string safe;
    // "a/:b." becomes "a_b." here, then "a_b.json". An underscore already in the name absorbs a
    // following replacement too.
    for (char c : modelName) {
        if (!unsafe(static_cast<unsigned char>(c))) safe += c;
        else if (safe.empty() || safe.back() != '_') safe += '_';
    }
    std::size_t begin = 0, end = safe.size();
    while (begin < end && trimmed(safe[begin])) ++begin;
    while (end > begin && trimmed(safe[end - 1])) --end;
    safe = safe.substr(begin, end - begin);
    // safe[100] is the first byte dropped: if a two-byte character fills bytes 99 and 100, cut
    // moves back to 99. The cut can leave a blank or dot last, hence the second trim.
    if (safe.size() > 100) {
        std::size_t cut = 100;
        // Back to the start of a UTF-8 character.
        while (cut > 0 && (static_cast<unsigned char>(safe[cut]) & 0xc0) == 0x80) --cut;
        safe.resize(cut);
        while (!safe.empty() && trimmed(safe.back())) safe.pop_back();
    }
    return (safe.empty() ? std::string("model") : safe) + ".json";
}

// "é.json" gives "__.json" as filename and "%C3%A9.json" as filename*, since both forms work byte
// by byte.
std::string attachmentDisposition(const std::string& fileName) {
    std::string ascii, encoded;
    for (char ch : fileName) {
        const auto c = static_cast<unsigned char>(ch);
        ascii += c < 0x80 && !unsafe(c) ? ch : '_';
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || std::strchr("-._~", c)) {
            encoded += ch;
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            encoded += hex;
        }
    }
    return "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + encoded;
}

}  // namespace vxdemo
