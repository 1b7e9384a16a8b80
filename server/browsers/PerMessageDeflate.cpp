#include "PerMessageDeflate.hpp"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <stdexcept>
#include <vector>

namespace vxdemo {
namespace ws {

namespace {

std::string trimmed(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

/// Splits at `separator` where it is not inside a quoted string.
std::vector<std::string> split(const std::string& s, char separator) {
    std::vector<std::string> parts(1);
    bool quoted = false, escaped = false;
    for (char c : s) {
        if (escaped) {
            escaped = false;
        } else if (quoted && c == '\\') {
            escaped = true;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == separator) {
            parts.emplace_back();
            continue;
        }
        parts.back() += c;
    }
    return parts;
}

/// A parameter's value without its quotes; false when the quotes are unbalanced.
bool unquoted(const std::string& value, std::string& out) {
    if (value.empty() || value[0] != '"') {
        out = value;
        return value.find('"') == std::string::npos;
    }
    if (value.size() < 2 || value.back() != '"') return false;
    out.clear();
    for (std::size_t i = 1; i + 1 < value.size(); ++i) {
        if (value[i] == '\\' && i + 2 < value.size()) ++i;
        out += value[i];
    }
    return true;
}

/// A window size as the RFC writes it: 8 to 15, no leading zero.
int windowBits(const std::string& v) {
    if (v.size() == 1 && (v[0] == '8' || v[0] == '9')) return v[0] - '0';
    if (v.size() == 2 && v[0] == '1' && v[1] >= '0' && v[1] <= '5') return 10 + (v[1] - '0');
    return 0;
}

/// One offer's parameters, or nothing when we cannot take it.
std::optional<DeflateParams> takeOffer(const std::vector<std::string>& parts, std::string& answer) {
    DeflateParams p;
    bool seen[4] = {false, false, false, false};
    bool clientBitsGiven = false, serverBitsGiven = false;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::string param = trimmed(parts[i]);
        const std::size_t eq = param.find('=');
        const std::string name = lower(trimmed(param.substr(0, eq)));
        const bool hasValue = eq != std::string::npos;
        std::string value;
        if (hasValue && !unquoted(trimmed(param.substr(eq + 1)), value)) return std::nullopt;
        int which;
        if (name == "server_no_context_takeover") {
            which = 0;
            if (hasValue) return std::nullopt;
        } else if (name == "client_no_context_takeover") {
            which = 1;
            if (hasValue) return std::nullopt;
            p.clientNoContextTakeover = true;
        } else if (name == "server_max_window_bits") {
            which = 2;
            const int bits = hasValue ? windowBits(value) : 0;
            // 8 is valid, but the compressor's smallest window is 9 bits.
            if (bits < 9) return std::nullopt;
            p.serverWindowBits = bits;
            serverBitsGiven = true;
        } else if (name == "client_max_window_bits") {
            which = 3;
            if (hasValue) {
                const int bits = windowBits(value);
                if (!bits) return std::nullopt;
                p.clientWindowBits = bits;
                clientBitsGiven = true;
            }
        } else {
            return std::nullopt;  // unknown (or empty) parameter
        }
        if (seen[which]) return std::nullopt;  // given twice
        seen[which] = true;
    }
    answer = "permessage-deflate; server_no_context_takeover";
    if (p.clientNoContextTakeover) answer += "; client_no_context_takeover";
    if (serverBitsGiven) answer += "; server_max_window_bits=" + std::to_string(p.serverWindowBits);
    // Said back so that the browser is bound to it: our inflater's window.
    if (clientBitsGiven) answer += "; client_max_window_bits=" + std::to_string(p.clientWindowBits);
    return p;
}

/// The calling thread's compressors, one per window size, made on first use.
class Compressors {
public:
    ~Compressors() {
        for (auto& z : fStreams)
            if (z) deflateEnd(z.get());
    }
    z_stream& forWindow(int bits) {
        std::unique_ptr<z_stream>& z = fStreams[static_cast<std::size_t>(bits - 9)];
        if (!z) {
            auto made = std::make_unique<z_stream>();
            // Raw deflate (no zlib header), the default level and memory.
            if (deflateInit2(made.get(), Z_DEFAULT_COMPRESSION, Z_DEFLATED, -bits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
                throw std::bad_alloc();
            z = std::move(made);
        } else {
            deflateReset(z.get());
        }
        return *z;
    }

private:
    std::unique_ptr<z_stream> fStreams[7];
};

}  // namespace

DeflateNegotiation negotiateDeflate(const std::string& offers) {
    DeflateNegotiation n;
    for (const std::string& offer : split(offers, ',')) {
        const std::vector<std::string> parts = split(offer, ';');
        if (lower(trimmed(parts[0])) != "permessage-deflate") continue;
        std::string answer;
        if (std::optional<DeflateParams> p = takeOffer(parts, answer)) {
            n.params = p;
            n.answer = answer;
            return n;
        }
    }
    return n;
}

std::string deflateMessage(const char* data, std::size_t size, int windowBits) {
    thread_local Compressors compressors;
    z_stream& z = compressors.forWindow(std::max(9, std::min(15, windowBits)));
    std::string out;
    out.resize(deflateBound(&z, static_cast<uLong>(size)) + 16);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = static_cast<uInt>(size);
    std::size_t produced = 0;
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(&out[produced]);
        z.avail_out = static_cast<uInt>(out.size() - produced);
        deflate(&z, Z_SYNC_FLUSH);
        produced = out.size() - z.avail_out;
        // A sync flush is whole once it leaves room in the output.
        if (z.avail_out > 0 && z.avail_in == 0) break;
        out.resize(out.size() * 2);
    }
    out.resize(produced);
    // The flush ends with an empty stored block, 00 00 FF FF: the receiver
    // puts it back.
    if (out.size() >= 4 && out.compare(out.size() - 4, 4, std::string("\0\0\xff\xff", 4)) == 0) out.resize(out.size() - 4);
    return out;
}

}  // namespace ws
}  // namespace vxdemo
