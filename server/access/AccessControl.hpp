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
#include "LoginThrottle.hpp"
#include "Sessions.hpp"
#include "ThreadAnnotations.hpp"
#include "Users.hpp"

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPServerRequest.h>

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

    /// The caller of a request (session cookie, or the local user).
    Caller identify(const Poco::Net::HTTPServerRequest& request);
    /// A handler that answers the request itself (the access routes, or a
    /// refusal), or null when it may go on to the normal route.
    Poco::Net::HTTPRequestHandler* gate(const Poco::Net::HTTPServerRequest& request, const std::string& path,
                                        const RequestGuard& guard);
    /// True when a bearer token in the request matches the API token.
    bool hasApiToken(const Poco::Net::HTTPServerRequest& request) const;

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
    /// The caller of an attached connection (an empty caller when unknown).
    Caller callerOf(std::uint64_t connectionId) const;

    /// Reads the users file again (SIGHUP); the sessions of users removed,
    /// or whose password or role changed, end.
    /// Returns false (and the reason in `error`) when the file was refused.
    bool reloadUsers(std::string& error);

    /// Journals one entry (a no-op without a journal).
    void audit(const Caller& caller, const std::string& action, const std::string& block, const std::string& oldValue,
               const std::string& newValue, const std::string& outcome, const std::string& detail = {});

    // ---- the access routes ----
    void login(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);
    void logout(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);
    void session(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);
    void auditQuery(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);

private:
    /// Journals a request without a session, once a minute per address.
    void auditAnonymous(const Caller& caller, const std::string& action, const std::string& path);

    struct Attached {
        Caller caller;
        std::chrono::steady_clock::time_point lastCheck;
    };

    Settings fSettings;
    bool fEnabled = false;
    UserDirectory fUsers;
    SessionStore fSessions;
    LoginThrottle fThrottle;
    std::string fApiToken;
    std::unique_ptr<AuditJournal> fJournal;
    mutable Mutex fMutex;
    std::map<std::uint64_t, Attached> fConnections GUARDED_BY(fMutex);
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
