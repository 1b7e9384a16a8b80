// Logged-in sessions: a random 256-bit id per login. A session ends after
// an idle time or a maximum age, whichever comes first, on logout, or when
// the users file no longer keeps it. With a recorder (see SessionFile) every
// change is handed over to be kept across a restart (a use at most once a
// minute per session) and restore() takes them back at the start; without
// one, a restart ends every session. Why a session ended is remembered for
// a while (endOf()), so that the page can say so. Any thread.
//
// Bounds: at most Limits::perUser sessions of one user (a new login ends
// that user's least recently used one; another user's session never goes),
// and at most Limits::maxSessions in all (beyond, a new login is refused:
// SessionStoreFull).
#pragma once

#include "Authorizer.hpp"
#include "SessionFile.hpp"
#include "ThreadAnnotations.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vxdemo {

/// Why a session is not (or no longer) valid.
enum class SessionEnd { None, Logout, Idle, MaxAge, Changed, Revoked, Restart, Unknown };
/// "logout", "idle", "max-age", "changed", "revoked", "restart", "unknown"; "" for None.
const char* sessionEndName(SessionEnd end);
SessionEnd sessionEndFromName(const std::string& name);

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
        Clock::time_point recorded;  ///< the last use handed to the recorder
    };
    /// Hands a changed session (or a forgotten end) over to be kept; called
    /// under the store's lock, so it must only queue.
    using Recorder = std::function<void(const SessionRecord&)>;
    /// At restore: SessionEnd::None keeps a stored session, else why it ends.
    using Judge = std::function<SessionEnd(const SessionRecord&)>;

    /// `now` and `wallNow` read the clocks (a test's own); the wall clock
    /// dates what the recorder keeps, the other one measures.
    explicit SessionStore(Limits limits, std::function<Clock::time_point()> now = Clock::now,
                          const std::function<std::chrono::system_clock::time_point()>& wallNow =
                              std::chrono::system_clock::now);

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
    /// `removed` tells a user no longer in the file (the end is then
    /// SessionEnd::Revoked, else Changed).
    std::size_t endChangedUsers(const std::function<bool(const Session&)>& unchanged,
                                const std::function<bool(const Session&)>& removed = {});
    /// Why `id` is not valid: how it ended when the store remembers that,
    /// Restart when sessions are not kept across restarts and the id is
    /// unknown, else Unknown. None while it is valid.
    SessionEnd endOf(const std::string& id) const;
    /// Starts handing every change to `recorder`. Before the first session.
    void setRecorder(Recorder recorder);
    /// Takes back stored sessions and ends (at the start, after
    /// setRecorder()): an expired one ends by its time, one `judge` refuses
    /// ends for its reason; ends older than the maximum age are forgotten.
    /// Returns how many sessions are open again.
    std::size_t restore(const std::vector<SessionRecord>& records, const Judge& judge);
    std::size_t size() const;
    const Limits& limits() const { return fLimits; }

private:
    /// Sessions are found by a hash of the id, never by the id itself.
    static std::string keyOf(const std::string& id);
    void dropExpired(Clock::time_point now) REQUIRES(fMutex);
    /// Ends the session at `it`, remembering why; returns the next.
    std::map<std::string, Session>::iterator endAt(std::map<std::string, Session>::iterator it, SessionEnd why,
                                                  Clock::time_point now) REQUIRES(fMutex);
    void record(const std::string& key, const Session& s) REQUIRES(fMutex);
    std::int64_t wallMs(Clock::time_point t) const;
    Clock::time_point steadyOf(std::int64_t wallMs) const;

    struct Ended {
        SessionEnd why = SessionEnd::Unknown;
        Clock::time_point when;
    };

    const Limits fLimits;
    const std::function<Clock::time_point()> fNow;
    mutable Mutex fMutex;
    std::map<std::string, Session> fSessions GUARDED_BY(fMutex);
    std::map<std::string, Ended> fEnded GUARDED_BY(fMutex);  // bounded: 4 × maxSessions
    Recorder fRecorder GUARDED_BY(fMutex);
    std::chrono::milliseconds fWallOffset{0};  // wall clock minus fNow() at construction
};

/// The Set-Cookie value for a session id; `secure` under TLS.
std::string sessionCookie(const std::string& id, const SessionStore::Limits& limits, bool secure);
/// The Set-Cookie value that removes the cookie.
std::string clearedSessionCookie(bool secure);
/// The session id in a Cookie header, or empty.
std::string sessionIdFromCookieHeader(const std::string& header);

constexpr const char* kSessionCookieName = "vx_session";

}  // namespace vxdemo
