/*
 * Sessions live in a map under a hash of their id, and the id itself leaves create once, for the
 * cookie. Each request goes through use, which refreshes the session or ends it when it is too
 * old, and every ending passes through endAt, which moves it to fEnded so that endOf can later say
 * why. A recorder, when set, is told of changes and feeds the records that restore reads after a
 * restart. It runs with fMutex held, so a slow recorder holds up the whole store. The functions at
 * the end build and read the cookie.
 */
#include "Sessions.hpp"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>

namespace vxdemo {

namespace {

std::string toHex(const unsigned char* data, std::size_t size) {
    // sodium_bin2hex also writes a terminating zero, so the buffer has one extra character, taken
    // off again before returning.
    std::string out(size * 2 + 1, '\0');
    sodium_bin2hex(&out[0], out.size(), data, size);
    out.pop_back();
    return out;
}

std::string hexOf(const std::string& raw) {
    return toHex(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}

std::string rawOf(const std::string& hex) {
    std::string out(hex.size() / 2, '\0');
    std::size_t n = 0;
    if (sodium_hex2bin(reinterpret_cast<unsigned char*>(&out[0]), out.size(), hex.data(), hex.size(), nullptr, &n,
                       nullptr) != 0) {
        // Text that is not clean hex gives an empty string, which restore then skips because its
        // length is not that of a digest.
        return {};
    }
    out.resize(n);
    return out;
}

// These names are stored in session records, so a renamed one makes older rows read back as
// Unknown. None has no entry and gives "", the same text that marks a record as still open.
constexpr struct {
    SessionEnd end;
    const char* name;
} kEndNames[] = {{SessionEnd::Logout, "logout"},   {SessionEnd::Idle, "idle"},       {SessionEnd::MaxAge, "max-age"},
                 {SessionEnd::Changed, "changed"}, {SessionEnd::Revoked, "revoked"}, {SessionEnd::Restart, "restart"},
                 {SessionEnd::Unknown, "unknown"}};

}  // namespace

const char* sessionEndName(SessionEnd end) {
    for (const auto& e : kEndNames) {
        if (e.end == end) return e.name;
    }
    return "";
}

SessionEnd sessionEndFromName(const std::string& name) {
    for (const auto& e : kEndNames) {
        if (name == e.name) return e.end;
    }
    return SessionEnd::Unknown;
}

SessionStore::SessionStore(Limits limits, std::function<Clock::time_point()> now,
                           const std::function<std::chrono::system_clock::time_point()>& wallNow)
    : fLimits(limits), fNow(std::move(now)) {
    // A negative result is the only failure; 1 means the library was already started.
    if (sodium_init() < 0) throw std::runtime_error("the crypto library cannot start");
    // Taken once, so later changes to the wall clock do not move session ages. If the wall clock
    // reads 1,000,000 ms while the steady clock reads 4,000, the offset is 996,000, and steady
    // 5,000 is recorded as 1,001,000.
    fWallOffset = std::chrono::duration_cast<std::chrono::milliseconds>(wallNow().time_since_epoch()) -
                  std::chrono::duration_cast<std::chrono::milliseconds>(fNow().time_since_epoch());
}

std::int64_t SessionStore::wallMs(Clock::time_point t) const {
    return (std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()) + fWallOffset).count();
}

SessionStore::Clock::time_point SessionStore::steadyOf(std::int64_t ms) const {
    // The reverse of wallMs. A session from before a reboot may land before the steady clock's
    // zero; the differences taken from it still come out right.
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(ms) - fWallOffset));
}

void SessionStore::record(const std::string& key, const Session& s) {
    if (!fRecorder) return;
    SessionRecord r;
    r.key = hexOf(key);
    r.user = s.user;
    r.role = s.role;
    r.address = s.address;
    r.credential = s.credential;
    r.createdMs = wallMs(s.created);
    r.lastUsedMs = wallMs(s.lastUsed);
    fRecorder(r);
}

// Ends a session and returns the iterator after it, so that loops can go on; the one passed in is
// dead afterwards. Callers hold fMutex.
std::map<std::string, SessionStore::Session>::iterator SessionStore::endAt(
    std::map<std::string, Session>::iterator it, SessionEnd why, Clock::time_point now) {
    // Bounded: the oldest ends are forgotten first.
    const std::size_t most = std::max<std::size_t>(fLimits.maxSessions, 1) * 4;
    // At most four ended sessions are kept for each allowed one: with maxSessions 100, the 401st
    // ending drops the oldest. The recorder is told to forget that one too, so the file stays
    // bounded as well.
    while (fEnded.size() >= most) {
        auto oldest = fEnded.begin();
        for (auto e = fEnded.begin(); e != fEnded.end(); ++e) {
            if (e->second.when < oldest->second.when) oldest = e;
        }
        if (fRecorder) {
            SessionRecord gone;
            gone.key = hexOf(oldest->first);
            gone.forget = true;
            fRecorder(gone);
        }
        fEnded.erase(oldest);
    }
    fEnded[it->first] = Ended{why, now};
    if (fRecorder) {
        // The same key replaces the open session's row. Address and credential are left empty,
        // since an ended session needs only its reason and times.
        SessionRecord r;
        r.key = hexOf(it->first);
        r.user = it->second.user;
        r.role = it->second.role;
        r.createdMs = wallMs(it->second.created);
        r.lastUsedMs = wallMs(it->second.lastUsed);
        r.ended = sessionEndName(why);
        r.endedMs = wallMs(now);
        fRecorder(r);
    }
    return fSessions.erase(it);
}

std::string SessionStore::keyOf(const std::string& id) {
    unsigned char digest[crypto_generichash_BYTES];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(id.data()), id.size(), nullptr, 0);
    // The digest stays as raw bytes in memory and becomes hex only in records. Since the hash
    // cannot be turned back, neither the map nor the file yields an id that works as a cookie.
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

std::string SessionStore::create(const std::string& user, Role role, const std::string& address,
                                 const std::string& credential) {
    unsigned char raw[32];  // 256 bits
    randombytes_buf(raw, sizeof raw);
    const std::string id = toHex(raw, sizeof raw);
    // Wipes the random bytes from the stack, which a plain memset might not do because the
    // compiler may drop it. The id returned is their 64 hex digits.
    sodium_memzero(raw, sizeof raw);
    const Clock::time_point now = fNow();
    MutexLock lock(fMutex);
    // Expired sessions go first, so that they neither use up the user's share nor fill the store.
    dropExpired(now);
    // The user's own sessions make room for the new one; other users' never do.
    std::size_t mine = 0;
    auto oldestOwn = fSessions.end();
    for (auto it = fSessions.begin(); it != fSessions.end(); ++it) {
        if (it->second.user != user) continue;
        ++mine;
        if (oldestOwn == fSessions.end() || it->second.lastUsed < oldestOwn->second.lastUsed) oldestOwn = it;
    }
    // The lower bound of 1 means mine is at least 1 here, so oldestOwn points at a real session.
    // With perUser 2, a third login ends whichever of the two was used longest ago.
    if (mine >= std::max<std::size_t>(fLimits.perUser, 1)) {
        endAt(oldestOwn, SessionEnd::Unknown, now);
    } else if (fSessions.size() >= fLimits.maxSessions) {
        throw SessionStoreFull("the host has as many sessions open as it may (" + std::to_string(fLimits.maxSessions) +
                               "); try again when one has ended");
    }
    const std::string key = keyOf(id);
    // The three times are creation, last use and last recording; the last starts at now because
    // the next line records the session.
    Session& s = fSessions[key] = Session{user, role, address, now, now, credential, now};
    record(key, s);
    return id;
}

std::optional<SessionStore::Session> SessionStore::use(const std::string& id) {
    // An id from create has 64 characters, so anything else is turned away before the hash and the
    // lock.
    if (id.size() != 64) return std::nullopt;
    const Clock::time_point now = fNow();
    MutexLock lock(fMutex);
    auto it = fSessions.find(keyOf(id));
    if (it == fSessions.end()) return std::nullopt;
    Session& s = it->second;
    if (now - s.lastUsed >= fLimits.idle || now - s.created >= fLimits.maxAge) {
        // A session past both limits is reported as MaxAge; dropExpired, endOf and restore use the
        // same order, so the reason does not depend on who notices first.
        endAt(it, now - s.created >= fLimits.maxAge ? SessionEnd::MaxAge : SessionEnd::Idle, now);
        return std::nullopt;
    }
    s.lastUsed = now;
    // Kept coarsely: a restart may take back up to a minute of idleness.
    if (now - s.recorded >= std::chrono::minutes(1)) {
        s.recorded = now;
        record(it->first, s);
    }
    // Returned as a copy, which stays good after the lock is released and the session has been
    // ended by another thread.
    return s;
}

bool SessionStore::valid(const std::string& id) const {
    if (id.size() != 64) return false;
    const Clock::time_point now = fNow();
    MutexLock lock(fMutex);
    auto it = fSessions.find(keyOf(id));
    if (it == fSessions.end()) return false;
    const Session& s = it->second;
    // Unlike use, this neither refreshes lastUsed nor removes what has expired, so checking a
    // session repeatedly does not keep it from going idle.
    return now - s.lastUsed < fLimits.idle && now - s.created < fLimits.maxAge;
}

bool SessionStore::end(const std::string& id) {
    const Clock::time_point now = fNow();
    MutexLock lock(fMutex);
    auto it = fSessions.find(keyOf(id));
    if (it == fSessions.end()) return false;
    endAt(it, SessionEnd::Logout, now);
    return true;
}

std::size_t SessionStore::endChangedUsers(const std::function<bool(const Session&)>& unchanged,
                                          const std::function<bool(const Session&)>& removed) {
    const Clock::time_point now = fNow();
    MutexLock lock(fMutex);
    std::size_t ended = 0;
    for (auto it = fSessions.begin(); it != fSessions.end();) {
        // Both callbacks run under the lock for each session, so they must not call back into this
        // store. Without a removed callback, every ending counts as Changed.
        if (unchanged(it->second)) {
            ++it;
        } else {
            it = endAt(it, removed && removed(it->second) ? SessionEnd::Revoked : SessionEnd::Changed, now);
            ++ended;
        }
    }
    return ended;
}

SessionEnd SessionStore::endOf(const std::string& id) const {
    if (id.empty()) return SessionEnd::Unknown;
    const Clock::time_point now = fNow();
    const std::string key = keyOf(id);
    MutexLock lock(fMutex);
    auto it = fSessions.find(key);
    // A session may have expired without having been removed yet, so the limits are tested here as
    // well; the answer is then the one use would record.
    if (it != fSessions.end()) {
        const Session& s = it->second;
        if (now - s.created >= fLimits.maxAge) return SessionEnd::MaxAge;
        if (now - s.lastUsed >= fLimits.idle) return SessionEnd::Idle;
        return SessionEnd::None;
    }
    auto e = fEnded.find(key);
    if (e != fEnded.end()) return e->second.why;
    // Well formed and unknown: without a file, most likely from before a restart.
    return !fRecorder && id.size() == 64 ? SessionEnd::Restart : SessionEnd::Unknown;
}

void SessionStore::setRecorder(Recorder recorder) {
    MutexLock lock(fMutex);
    fRecorder = std::move(recorder);
}

std::size_t SessionStore::restore(const std::vector<SessionRecord>& records, const Judge& judge) {
    const Clock::time_point now = fNow();
    MutexLock lock(fMutex);
    std::size_t open = 0;
    for (const SessionRecord& r : records) {
        const std::string key = rawOf(r.key);
        // A damaged key is skipped and its row left alone, so one bad record does not stop the
        // others from loading.
        if (key.size() != crypto_generichash_BYTES) continue;
        if (!r.ended.empty()) {
            const Clock::time_point when = steadyOf(r.endedMs);
            // An ending older than maxAge is of no more use: under the same limits the browser has
            // dropped that cookie by then. Endings beyond the bound are forgotten as well instead
            // of pushing out those already loaded.
            if (now - when >= fLimits.maxAge || fEnded.size() >= std::max<std::size_t>(fLimits.maxSessions, 1) * 4) {
                if (fRecorder) {
                    SessionRecord gone;
                    gone.key = r.key;
                    gone.forget = true;
                    fRecorder(gone);
                }
                continue;
            }
            fEnded[key] = Ended{sessionEndFromName(r.ended), when};
            continue;
        }
        // The recording time is set to now, as the file already holds this row; use writes it
        // again after a minute at the earliest.
        Session s{r.user, r.role, r.address, steadyOf(r.createdMs), steadyOf(r.lastUsedMs), r.credential, now};
        // The session goes into the map before it is judged, because endAt needs an iterator to
        // move it to fEnded and record the reason.
        auto it = fSessions.emplace(key, std::move(s)).first;
        SessionEnd why = SessionEnd::None;
        if (now - it->second.created >= fLimits.maxAge) {
            why = SessionEnd::MaxAge;
        } else if (now - it->second.lastUsed >= fLimits.idle) {
            why = SessionEnd::Idle;
        } else if (judge) {
            why = judge(r);
        }
        if (why != SessionEnd::None) {
            endAt(it, why, now);
        } else {
            ++open;
        }
    }
    // A store past its bound (smaller limits than before) keeps what it may:
    // every session still counts against maxSessions for new logins.
    return open;
}

std::size_t SessionStore::size() const {
    MutexLock lock(fMutex);
    // Expired sessions that no call has removed yet are included.
    return fSessions.size();
}

// Callers hold fMutex. Only create runs this sweep, so a session nobody uses again may stay in
// memory until the next login.
void SessionStore::dropExpired(Clock::time_point now) {
    for (auto it = fSessions.begin(); it != fSessions.end();) {
        const Session& s = it->second;
        if (now - s.lastUsed >= fLimits.idle || now - s.created >= fLimits.maxAge) {
            it = endAt(it, now - s.created >= fLimits.maxAge ? SessionEnd::MaxAge : SessionEnd::Idle, now);
        } else {
            ++it;
        }
    }
}

std::string sessionCookie(const std::string& id, const SessionStore::Limits& limits, bool secure) {
    // The cookie lasts as long as the longest session and is not renewed by use; idleness is
    // judged by the store alone. HttpOnly keeps the id from the page's scripts, and
    // SameSite=Strict keeps it off requests started by other sites.
    return std::string(kSessionCookieName) + "=" + id + "; Path=/; Max-Age=" + std::to_string(limits.maxAge.count()) +
           "; HttpOnly; SameSite=Strict" + (secure ? "; Secure" : "");
}

std::string clearedSessionCookie(bool secure) {
    // Max-Age=0 makes the browser delete the cookie. Name and path must equal those in
    // sessionCookie, or the browser would treat it as a different cookie.
    return std::string(kSessionCookieName) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict" +
           (secure ? "; Secure" : "");
}

std::string sessionIdFromCookieHeader(const std::string& header) {
    // The "=" is part of the comparison, so a cookie whose longer name merely begins with ours
    // does not match.
    const std::string name = std::string(kSessionCookieName) + "=";
    std::size_t pos = 0;
    while (pos < header.size()) {
        std::size_t end = header.find(';', pos);
        if (end == std::string::npos) end = header.size();
        std::size_t start = header.find_first_not_of(' ', pos);
        // The start < end test keeps an empty part, as in "a=1;;b=2", from matching the cookie
        // that follows it. The first match wins, even if its value is empty.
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
