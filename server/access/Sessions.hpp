// Logged-in sessions: a random 256-bit id per login, kept in memory only
// (a restart logs everyone out). A session ends after an idle time or a
// maximum age, whichever comes first, or on logout. Any thread.
#pragma once

#include "Authorizer.hpp"
#include "ThreadAnnotations.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace vxdemo {

class SessionStore {
public:
    using Clock = std::chrono::steady_clock;
    struct Limits {
        std::chrono::seconds idle{15 * 60};
        std::chrono::seconds maxAge{8 * 60 * 60};
        std::size_t maxSessions = 1024;  ///< the oldest is ended past this
    };
    struct Session {
        std::string user;
        Role role = Role::None;
        std::string address;
        Clock::time_point created, lastUsed;
    };

    explicit SessionStore(Limits limits, std::function<Clock::time_point()> now = Clock::now);

    /// A new session; returns its id (64 lowercase hex digits).
    std::string create(const std::string& user, Role role, const std::string& address);
    /// The session of `id` if it is still valid, counting this as a use.
    std::optional<Session> use(const std::string& id);
    /// Ends the session; false when there was none.
    bool end(const std::string& id);
    /// Applies a new users file: each session takes its user's current role
    /// (from `roleOf`), and ends when the user is gone.
    void refreshRoles(const std::function<Role(const std::string&)>& roleOf);
    std::size_t size() const;
    const Limits& limits() const { return fLimits; }

private:
    /// Sessions are found by a hash of the id, never by the id itself.
    static std::string keyOf(const std::string& id);
    void dropExpired(Clock::time_point now) REQUIRES(fMutex);

    const Limits fLimits;
    const std::function<Clock::time_point()> fNow;
    mutable Mutex fMutex;
    std::map<std::string, Session> fSessions GUARDED_BY(fMutex);
};

/// The Set-Cookie value for a session id; `secure` under TLS.
std::string sessionCookie(const std::string& id, const SessionStore::Limits& limits, bool secure);
/// The Set-Cookie value that removes the cookie.
std::string clearedSessionCookie(bool secure);
/// The session id in a Cookie header, or empty.
std::string sessionIdFromCookieHeader(const std::string& header);

constexpr const char* kSessionCookieName = "vx_session";

}  // namespace vxdemo
