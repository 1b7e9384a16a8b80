// Logged-in sessions: a random 256-bit id per login, kept in memory only
// (a restart logs everyone out). A session ends after an idle time or a
// maximum age, whichever comes first, or on logout. Any thread.
//
// Bounds: at most Limits::perUser sessions of one user (a new login ends
// that user's least recently used one; another user's session never goes),
// and at most Limits::maxSessions in all (beyond, a new login is refused:
// SessionStoreFull).
#pragma once

#include "Authorizer.hpp"
#include "ThreadAnnotations.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace vxdemo {

/// A login refused because the store holds as many sessions as it may.
struct SessionStoreFull : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class SessionStore {
public:
    using Clock = std::chrono::steady_clock;
    struct Limits {
        std::chrono::seconds idle{15 * 60};
        std::chrono::seconds maxAge{8 * 60 * 60};
        std::size_t maxSessions = 1024;  ///< in all; beyond, a login is refused
        std::size_t perUser = 8;         ///< of one user; beyond, that user's oldest ends
    };
    struct Session {
        std::string user;
        Role role = Role::None;
        std::string address;
        Clock::time_point created, lastUsed;
        std::string credential;  ///< what the user logged in with (UserDirectory::verify)
    };

    explicit SessionStore(Limits limits, std::function<Clock::time_point()> now = Clock::now);

    /// A new session; returns its id (64 lowercase hex digits). Ends the
    /// user's least recently used session when the user has perUser already;
    /// throws SessionStoreFull when maxSessions sessions of others are open.
    std::string create(const std::string& user, Role role, const std::string& address,
                       const std::string& credential = {});
    /// The session of `id` if it is still valid, counting this as a use.
    std::optional<Session> use(const std::string& id);
    /// Whether `id` names a valid session; not counted as a use.
    bool valid(const std::string& id) const;
    /// Ends the session; false when there was none.
    bool end(const std::string& id);
    /// Applies a new users file: a session ends unless `unchanged` says its
    /// user is still there with the same role and credential (a new password
    /// or role logs the user out everywhere). Returns how many ended.
    std::size_t endChangedUsers(const std::function<bool(const Session&)>& unchanged);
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
