// Access control of the demo host's HTTP and WebSocket traffic: the users
// file, the sessions, the login throttle, the API token and the audit
// trail, and the routes that serve them (/api/login, /api/logout,
// /api/session, /api/audit). The server asks gate() before routing a
// request and admit() before a WebSocket message goes to the block thread.
//
// Without a users file every caller is the local user with every role, as
// on a one-person loopback host.
#pragma once

#include "AuditJournal.hpp"
#include "Authorizer.hpp"
#include "HttpMessage.hpp"
#include "LoginThrottle.hpp"
#include "RefusalThrottle.hpp"
#include "Sessions.hpp"
#include "ThreadAnnotations.hpp"
#include "Users.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vxdemo {

class ClientConnection;
class RequestGuard;

/// Who sent a request.
struct Caller {
    std::string user;  ///< empty: nobody logged in
    Role role = Role::None;
    std::string address;
    std::string sessionId;  ///< never written anywhere
};

class AccessControl {
public:
    struct Settings {
        std::string usersFile;     ///< empty: no access control
        std::string apiTokenFile;  ///< empty: no token
        std::string auditFile;     ///< empty: no journal
        std::chrono::hours auditRetention{90 * 24};
        JournalDatabase::Limits journalLimits;
        SessionStore::Limits sessionLimits;
        std::string sessionFile;  ///< where sessions outlive a restart (SessionFile); empty: they end with the host
        LoginThrottle::Policy throttle;
        bool tls = false;
    };

    /// Reads the users and token files and opens the journal. Throws
    /// std::runtime_error (UsersFileError, JournalError) with the place.
    explicit AccessControl(Settings settings);

    bool enabled() const { return fEnabled; }
    bool tls() const { return fSettings.tls; }
    AuditJournal* journal() { return fJournal.get(); }
    const SessionStore& sessions() const { return fSessions; }
    /// Whether sessions are kept across a restart (the file opened).
    bool keepsSessions() const { return fSessionFile != nullptr; }

    /// The caller of a request (session cookie, or the local user); counts
    /// as a use of the session.
    Caller identify(const HttpRequest& request);
    /// Answers the request itself when it is one of the access routes or is
    /// refused (true); false when it may go on to its route. Worker thread.
    bool gate(const HttpRequest& request, HttpResponse& response, const RequestGuard& guard);
    /// True when a bearer token in the request matches the API token.
    bool hasApiToken(const HttpRequest& request) const;
    /// The largest body the request whose head is given may carry: its
    /// route's (HttpRoutes), but never more than the small default for a
    /// caller without a session (or the token where it stands in) when users
    /// are enabled. Quick, counts no use: the front door asks it.
    std::size_t bodyLimit(const HttpRequest& head) const;

    /// A WebSocket connection's caller, from the upgrade request to the end.
    void attach(const ClientConnection& connection, const Caller& caller);
    void detach(const ClientConnection& connection);
    /// Checks one inbound message against the connection's caller. False
    /// (with the error sent to the browser and the refusal journaled) when
    /// it must not reach the block thread. A session that ended meanwhile
    /// refuses everything and closes the connection.
    bool admit(ClientConnection& connection, const std::string& text);
    /// Called while a connection is quiet: an open page counts as a use of
    /// its session (the idle timeout ends sessions without one), checked
    /// every few seconds. False, with the connection closed, once the session
    /// has ended (maximum age, logout, removal from the users file).
    bool keepAlive(ClientConnection& connection);
    /// The caller of an attached connection, or of one detached in the last
    /// minute (what the block thread reports of it may come after its end);
    /// an empty caller when unknown.
    Caller callerOf(std::uint64_t connectionId) const;

    /// Reads the users file again (SIGHUP); the sessions of users removed,
    /// or whose password or role changed, end.
    /// Returns false (and the reason in `error`) when the file was refused.
    bool reloadUsers(std::string& error);

    /// Journals a refusal (or failure) of a request of a WebSocket
    /// connection, through the connection's RefusalThrottle: at most a row a
    /// second, each text cut to journalExcerpt(). Any thread.
    void auditRefusal(std::uint64_t connectionId, const Caller& caller, const std::string& action,
                      const std::string& block, const std::string& oldValue, const std::string& newValue,
                      const std::string& outcome, const std::string& detail);

    /// Journals one entry (a no-op without a journal).
    void audit(const Caller& caller, const std::string& action, const std::string& block, const std::string& oldValue,
               const std::string& newValue, const std::string& outcome, const std::string& detail = {});

    // ---- the access routes ----
    void login(const HttpRequest& request, HttpResponse& response);
    void logout(const HttpRequest& request, HttpResponse& response);
    void session(const HttpRequest& request, HttpResponse& response);
    void auditQuery(const HttpRequest& request, HttpResponse& response);

private:
    AuditEntry entryOf(const Caller& caller, const std::string& action, const std::string& block,
                       const std::string& oldValue, const std::string& newValue, const std::string& outcome,
                       const std::string& detail) const;
    void record(std::vector<AuditEntry> entries);
    /// Journals a request without a session, once a minute per address.
    void auditAnonymous(const Caller& caller, const std::string& action, const std::string& path);
    /// Opens the session file and takes its sessions back (constructor).
    void restoreSessions();
    /// 401 with the code the page reads: "session-ended" and why when the
    /// request brought a session, else "no-session".
    void refuseWithoutSession(const HttpRequest& request, HttpResponse& response) const;
    /// Tells a WebSocket page that its session ended, and why, and closes it.
    void endConnection(ClientConnection& connection, const std::string& sessionId);

    struct Attached {
        Caller caller;
        std::chrono::steady_clock::time_point lastCheck;
    };

    Settings fSettings;
    bool fEnabled = false;
    UserDirectory fUsers;
    std::unique_ptr<SessionFile> fSessionFile;  // outlives the store's recorder
    SessionStore fSessions;
    LoginThrottle fThrottle;
    std::string fApiToken;
    std::unique_ptr<AuditJournal> fJournal;
    mutable Mutex fMutex;
    std::map<std::uint64_t, Attached> fConnections GUARDED_BY(fMutex);
    // Connections detached in the last minute: id → (caller, when).
    std::map<std::uint64_t, std::pair<Caller, std::chrono::steady_clock::time_point>> fDetached GUARDED_BY(fMutex);
    RefusalThrottle fRefusals;
    std::atomic<int> fChecking{0};  // password checks under way
    // address → last journaled
    std::map<std::string, std::chrono::steady_clock::time_point> fAnonymousSeen GUARDED_BY(fMutex);
};

/// The files a browser fetches before logging in.
bool isLoginPagePath(const std::string& path);

/// True for a numeric loopback address (127.0.0.0/8, ::1, ::ffff:127.x.y.z),
/// with or without [ ]. A name is never loopback by its text: see
/// bindRefusal.
bool isLoopbackAddress(const std::string& address);
/// Every numeric address `name` resolves to for a listening socket (the
/// system's resolver: /etc/hosts, DNS); empty when it resolves to none.
std::vector<std::string> resolveBindAddresses(const std::string& name);
using AddressResolver = std::function<std::vector<std::string>(const std::string&)>;
/// Empty when a host may bind `address` with these settings; else what is
/// missing, for the refusal at start. Without users and TLS every address
/// the name resolves to must be loopback: a name that also (or only)
/// resolves beyond it is refused, and so is one that resolves to nothing.
std::string bindRefusal(const std::string& address, bool hasUsers, bool hasTls,
                        const AddressResolver& resolve = resolveBindAddresses);

}  // namespace vxdemo
