/*
 * Decides from strings alone, with no shared state, how a served file may be cached and
 * compressed. entityTagFor() makes the tag that noneMatchNames() later looks for in the browser's
 * header. Both header readers split their value with listMembers(), so blanks around members and
 * empty members do not matter to them.
 */
#include "PageCaching.hpp"

#include <Poco/DigestEngine.h>
#include <Poco/SHA2Engine.h>

#include <cctype>
#include <cstdlib>
#include <vector>

namespace vxdemo {

namespace {

std::string trimmed(const std::string& s) {
    std::size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
    return s.substr(a, b - a);
}

// "a, ,b" gives "a" and "b"; an empty value gives no members. The loop ends at the member that has
// no comma after it.
std::vector<std::string> listMembers(const std::string& value) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = value.find(',', start);
        const std::string member = trimmed(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!member.empty()) out.push_back(member);
        if (comma == std::string::npos) return out;
        start = comma + 1;
    }
}

std::string lowered(std::string s) {
    // tolower is undefined for negative values, which a plain char above 0x7f can be, hence the
    // cast.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

const char* cacheControlFor(const std::string& name) {
    // Only the bundler writes under assets/, and only with the content's hash in the name.
    return name.rfind("assets/", 0) == 0 ? "public, max-age=31536000, immutable" : "no-cache";
}

// Depends on the bytes alone, so unchanged content keeps its tag across restarts. The quotes
// belong to the tag: 34 characters in all.
std::string entityTagFor(const std::string& body) {
    Poco::SHA2Engine sha(Poco::SHA2Engine::SHA_256);
    sha.update(body.data(), static_cast<unsigned>(body.size()));
    // 128 bits of the digest: plenty to tell two versions of a file apart.
    return "\"" + Poco::DigestEngine::digestToHex(sha.digest()).substr(0, 32) + "\"";
}

bool noneMatchNames(const std::string& ifNoneMatch, const std::string& etag) {
    // Only the W/ prefix goes; the quotes stay and take part in the comparison.
    const auto opaque = [](std::string tag) { return tag.rfind("W/", 0) == 0 ? tag.substr(2) : tag; };
    const std::string wanted = opaque(etag);
    for (const std::string& member : listMembers(ifNoneMatch)) {
        if (member == "*" || opaque(member) == wanted) return true;
    }
    return false;
}

// An entry for gzip outranks "*", whichever comes first: "gzip;q=0, *" gives false, "br, *;q=0.5"
// gives true. An empty value gives false.
bool acceptsGzip(const std::string& acceptEncoding) {
    bool star = false, gzip = false, gzipNamed = false;
    for (const std::string& member : listMembers(acceptEncoding)) {
        const std::size_t semi = member.find(';');
        const std::string coding = lowered(trimmed(member.substr(0, semi)));
        // A member without a q parameter counts as fully accepted.
        double weight = 1;
        if (semi != std::string::npos) {
            const std::string param = lowered(trimmed(member.substr(semi + 1)));
            if (param.rfind("q=", 0) == 0) weight = std::strtod(param.c_str() + 2, nullptr);
        }
        if (coding == "gzip" || coding == "x-gzip") {
            gzipNamed = true;
            // When both gzip and x-gzip are listed, one weight above zero is enough.
            gzip = gzip || weight > 0;
        } else if (coding == "*") {
            star = weight > 0;
        }
    }
    return gzipNamed ? gzip : star;
}

}  // namespace vxdemo
