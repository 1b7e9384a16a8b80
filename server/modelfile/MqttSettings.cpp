/*
 * Turns a broker address into checked parts and collects the broker password at start.
 * parseMqttUrl cuts the text from the outside in: scheme, trailing slash, user name, host, port,
 * and throws MqttUrlError at the first part that does not fit. takeMqttPassword fills the same
 * MqttOptions from a file or the environment, the file first.
 */
#include "MqttSettings.hpp"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace vxdemo {

std::string MqttUrl::display() const {
    std::string host_ = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return std::string(tls ? "mqtts://" : "mqtt://") + host_ + ":" + std::to_string(port);
}

MqttUrl parseMqttUrl(const std::string& text) {
    MqttUrl u;
    std::string rest;
    if (text.compare(0, 7, "mqtt://") == 0) {
        rest = text.substr(7);
    } else if (text.compare(0, 8, "mqtts://") == 0) {
        u.tls = true;
        u.port = 8883;
        rest = text.substr(8);
    } else {
        throw MqttUrlError("'" + text.substr(0, 80) + "' is no broker address (expected mqtt://HOST:PORT or mqtts://HOST:PORT)");
    }
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    if (rest.find_first_of("/?#") != std::string::npos) {
        throw MqttUrlError("a broker address has no path, query or fragment");
    }
    // The last '@' splits user from host, so "a@b@host" gives the user "a@b".
    const std::size_t at = rest.rfind('@');
    if (at != std::string::npos) {
        const std::string user = rest.substr(0, at);
        if (user.find(':') != std::string::npos) {
            throw MqttUrlError(
                "a password does not go into the broker address; use --mqtt-password-file FILE or VX_MQTT_PASSWORD");
        }
        if (user.empty()) throw MqttUrlError("empty user name before '@' in the broker address");
        u.username = user;
        rest = rest.substr(at + 1);
    }
    std::string port;
    // Brackets keep the colons of an IPv6 address apart from the one before the port: "[::1]:1884"
    // gives host "::1" and port "1884".
    if (!rest.empty() && rest[0] == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string::npos) throw MqttUrlError("unclosed '[' in the broker address");
        u.host = rest.substr(1, close - 1);
        const std::string after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') throw MqttUrlError("unexpected text after the host in the broker address");
            port = after.substr(1);
            if (port.empty()) throw MqttUrlError("missing port after ':' in the broker address");
        }
    } else {
        // Without brackets the first colon ends the host, so a bare "fe80::1" leaves the port text
        // ":1", which the port check refuses.
        const std::size_t colon = rest.find(':');
        u.host = rest.substr(0, colon);
        if (colon != std::string::npos) {
            port = rest.substr(colon + 1);
            if (port.empty()) throw MqttUrlError("missing port after ':' in the broker address");
        }
    }
    if (u.host.empty()) throw MqttUrlError("the broker address names no host");
    for (unsigned char c : u.host) {
        if (!(std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == ':')) {
            throw MqttUrlError("the broker host '" + u.host.substr(0, 80) + "' holds a character not allowed in a host name");
        }
    }
    // With no port in the text, the default set with the scheme stays: 1883, or 8883 for mqtts.
    if (!port.empty()) {
        errno = 0;
        char* end = nullptr;
        const long p = std::strtol(port.c_str(), &end, 10);
        // strtol would accept leading blanks and a sign, hence the digit test on the first
        // character: "+1883" is refused, and so is "1883x" because of the rest after the number.
        if (*end != '\0' || errno != 0 || p < 1 || p > 65535 || !std::isdigit(static_cast<unsigned char>(port[0]))) {
            throw MqttUrlError("the broker port must be a whole number from 1 to 65535, got '" + port.substr(0, 20) + "'");
        }
        u.port = static_cast<int>(p);
    }
    return u;
}

void takeMqttPassword(MqttOptions& options, const std::string& passwordFile) {
    if (!passwordFile.empty()) {
        std::ifstream in(passwordFile, std::ios::binary);
        if (!in) throw std::runtime_error("--mqtt-password-file: cannot read '" + passwordFile + "'");
        std::string line;
        std::getline(in, line);
        // A file with Windows line ends leaves a '\r' after getline; kept, it would become part of
        // the password.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) throw std::runtime_error("--mqtt-password-file: '" + passwordFile + "' holds no password");
        options.password = line;
        options.hasPassword = true;
    }
    if (char* value = std::getenv("VX_MQTT_PASSWORD")) {
        // A password from the file wins, and an empty variable counts as none; the variable is
        // wiped and removed in either case.
        if (!options.hasPassword && *value != '\0') {
            options.password = value;
            options.hasPassword = true;
        }
        // getenv points into the environment block the kernel shows; wipe
        // the text there before dropping the variable.
        std::memset(value, 0, std::strlen(value));
        unsetenv("VX_MQTT_PASSWORD");
    }
}

}  // namespace vxdemo
