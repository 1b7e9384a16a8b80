#include "Sessions.hpp"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>

namespace vxdemo {

namespace {

std::string toHex(const unsigned char* data, std::size_t size) {
    std::string out(size * 2 + 1, '\0');
    sodium_bin2hex(&out[0], out.size(), data, size);
    out.pop_back();
    return out;
}

}  // namespace

SessionStore::SessionStore(Limits limits, std::function<Clock::time_point()> now)
    : fLimits(limits), fNow(std::move(now)) {
    if (sodium_init() < 0) throw std::runtime_error("the crypto library cannot start");
}

std::string SessionStore::keyOf(const std::string& id) {
    unsigned char digest[crypto_generichash_BYTES];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(id.data()), id.size(), nullptr, 0);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

std::string SessionStore::create(const std::string& user, Role role, const std::string& address,
                                 const std::string& credential) {
    unsigned char raw[32];  // 256 bits
    randombytes_buf(raw, sizeof raw);
    const std::string id = toHex(raw, sizeof raw);
    sodium_memzero(raw, sizeof raw);
    const Clock::time_point now = fNow();
    MutexLock lock(fMutex);
    dropExpired(now);
    // The user's own sessions make room for the new one; other users' never do.
    std::size_t mine = 0;
    auto oldestOwn = fSessions.end();
    for (auto it = fSessions.begin(); it != fSessions.end(); ++it) {
        if (it->second.user != user) continue;
        ++mine;
        if (oldestOwn == fSessions.end() || it->second.lastUsed < oldestOwn->second.lastUsed) oldestOwn = it;
    }
    if (mine >= std::max<std::size_t>(fLimits.perUser, 1)) {
        fSessions.erase(oldestOwn);
    } else if (fSessions.size() >= fLimits.maxSessions) {
        throw SessionStoreFull("the host has as many sessions open as it may (" + std::to_string(fLimits.maxSessions) +
                               "); try again when one has ended");
    }
    fSessions[keyOf(id)] = Session{user, role, address, now, now, credential};
    return id;
}

std::optional<SessionStore::Session> SessionStore::use(const std::string& id) {
    if (id.size() != 64) return std::nullopt;
    const Clock::time_point now = fNow();
    MutexLock lock(fMutex);
    auto it = fSessions.find(keyOf(id));
    if (it == fSessions.end()) return std::nullopt;
    Session& s = it->second;
    if (now - s.lastUsed >= fLimits.idle || now - s.created >= fLimits.maxAge) {
        fSessions.erase(it);
        return std::nullopt;
    }
    s.lastUsed = now;
    return s;
}

bool SessionStore::valid(const std::string& id) const {
    if (id.size() != 64) return false;
    const Clock::time_point now = fNow();
    MutexLock lock(fMutex);
    auto it = fSessions.find(keyOf(id));
    if (it == fSessions.end()) return false;
    const Session& s = it->second;
    return now - s.lastUsed < fLimits.idle && now - s.created < fLimits.maxAge;
}

bool SessionStore::end(const std::string& id) {
    MutexLock lock(fMutex);
    return fSessions.erase(keyOf(id)) > 0;
}

std::size_t SessionStore::endChangedUsers(const std::function<bool(const Session&)>& unchanged) {
    MutexLock lock(fMutex);
    std::size_t ended = 0;
    for (auto it = fSessions.begin(); it != fSessions.end();) {
        if (unchanged(it->second)) {
            ++it;
        } else {
            it = fSessions.erase(it);
            ++ended;
        }
    }
    return ended;
}

std::size_t SessionStore::size() const {
    MutexLock lock(fMutex);
    return fSessions.size();
}

void SessionStore::dropExpired(Clock::time_point now) {
    for (auto it = fSessions.begin(); it != fSessions.end();) {
        const Session& s = it->second;
        if (now - s.lastUsed >= fLimits.idle || now - s.created >= fLimits.maxAge) {
            it = fSessions.erase(it);
        } else {
            ++it;
        }
    }
}

std::string sessionCookie(const std::string& id, const SessionStore::Limits& limits, bool secure) {
    return std::string(kSessionCookieName) + "=" + id + "; Path=/; Max-Age=" + std::to_string(limits.maxAge.count()) +
           "; HttpOnly; SameSite=Strict" + (secure ? "; Secure" : "");
}

std::string clearedSessionCookie(bool secure) {
    return std::string(kSessionCookieName) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict" +
           (secure ? "; Secure" : "");
}

std::string sessionIdFromCookieHeader(const std::string& header) {
    const std::string name = std::string(kSessionCookieName) + "=";
    std::size_t pos = 0;
    while (pos < header.size()) {
        std::size_t end = header.find(';', pos);
        if (end == std::string::npos) end = header.size();
        std::size_t start = header.find_first_not_of(' ', pos);
        if (start != std::string::npos && start < end && header.compare(start, name.size(), name) == 0) {
            std::string value = header.substr(start + name.size(), end - start - name.size());
            while (!value.empty() && value.back() == ' ') value.pop_back();
            return value;
        }
        pos = end + 1;
    }
    return {};
}

}  // namespace vxdemo
