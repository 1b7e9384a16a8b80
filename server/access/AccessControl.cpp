/*
 * Decides who may do what on the host and journals it. For HTTP, bodyLimit caps a body from the
 * request's head, and gate answers the open routes itself and checks the others by session or API
 * token against the action the route needs. A WebSocket connection is entered by attach, has its
 * messages judged by admit and its session rechecked by keepAlive, and leaves through detach; an
 * ended session closes it. fMutex guards the tables of open connections, lately closed ones and
 * anonymous refusals.
 */
#include "AccessControl.hpp"

#include "AtomicFile.hpp"
#include "ClientConnection.hpp"
#include "HttpReplies.hpp"
#include "HttpRoutes.hpp"
#include "JsonText.hpp"
#include "MessageActions.hpp"
#include "RequestGuard.hpp"

#include <Poco/JSON/Object.h>
#include <Poco/Timestamp.h>
#include <Poco/URI.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>

namespace vxdemo {

namespace {

// Password checks allowed to run at once; at the 64 MiB each that login speaks of, four of them
// hold 256 MiB.
constexpr int kMaxConcurrentChecks = 4;

std::string addressOf(const HttpRequest& request) {
    return request.peerAddress.empty() ? std::string("unknown") : request.peerAddress;
}

std::string sessionIdOf(const HttpRequest& request) {
    const std::string* cookie = request.headers.find("Cookie");
    return cookie ? sessionIdFromCookieHeader(*cookie) : std::string();
}

/// A redirect to the login page.
void redirect(HttpResponse& response, const std::string& location) {
    addSafetyHeaders(response);
    response.headers.set("Location", location);
    response.status = 303;
    response.body.clear();
}

/// The login page, leading back after the login to the page asked for when
/// its address says more than "/" (a view such as "/?kiosk"); the login page
/// follows only addresses of this site. A session that ended adds why
/// (ended=REASON&idle=MINUTES), for the login page to say.
std::string loginPageFor(const std::string& uri, SessionEnd why, std::chrono::seconds idle) {
    constexpr std::size_t kLongestNext = 512;
    std::string query;
    if (why != SessionEnd::None) {
        query = std::string("ended=") + sessionEndName(why) + "&idle=" + std::to_string(idle.count() / 60);
    }
    if (uri.find('?') != std::string::npos && uri.size() <= kLongestNext && uri.front() == '/') {
        // Encoded whole, so that its own ? and & are not taken for the login page's: "/?kiosk"
        // gives "/login.html?next=%2F%3Fkiosk".
        std::string next;
        Poco::URI::encode(uri, "?&=#+%/:;,@!$'()*[] ", next);
        query += (query.empty() ? "" : "&") + std::string("next=") + next;
    }
    return query.empty() ? std::string("/login.html") : "/login.html?" + query;
}

/// What the error text says of each end; the page reads the reason's code.
std::string endText(SessionEnd why) {
    switch (why) {
        case SessionEnd::Idle: return "your session expired after the idle time; log in again";
        case SessionEnd::MaxAge: return "your session reached its longest age; log in again";
        case SessionEnd::Changed: return "your password or role changed; log in again";
        case SessionEnd::Revoked: return "an engineer ended your session; log in again";
        case SessionEnd::Restart: return "the host was restarted and sessions could not be kept; log in again";
        case SessionEnd::Logout: return "you logged out; log in again";
        default: return "your session has ended; log in again";
    }
}

// Lets a token file end in a newline, as editors leave it, without the newline counting as part of
// the token. A text of blanks alone gives an empty string.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
    std::size_t first = s.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : s.substr(first);
}

}  // namespace

// gate lets these paths through without a session; otherwise the login page could not load for
// those who have yet to log in.
bool isLoginPagePath(const std::string& path) {
    // The login page's own bundles (assets/login-HASH.js, .css, their gzip copies).
    return path == "/login.html" || path.rfind("/assets/login-", 0) == 0;
}

// Takes numeric addresses only: a name such as "localhost" parses as neither family and gives
// false, which sends bindRefusal on to resolve it. Square brackets around an IPv6 address are
// stripped first.
bool isLoopbackAddress(const std::string& address) {
    std::string a = address;
    if (a.size() > 2 && a.front() == '[' && a.back() == ']') a = a.substr(1, a.size() - 2);
    in_addr v4{};
    if (::inet_pton(AF_INET, a.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, a.c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
        // An IPv4 address mapped into IPv6 carries its four bytes at 12 to 15, so byte 12 is the
        // one that must be 127.
        return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
    }
    return false;
}

std::vector<std::string> resolveBindAddresses(const std::string& name) {
    std::string host = name;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return {};
    std::vector<std::string> out;
    for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* raw = ai->ai_family == AF_INET
                              ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr)
                          : ai->ai_family == AF_INET6
                              ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(ai->ai_addr)->sin6_addr)
                              : nullptr;
        if (raw && ::inet_ntop(ai->ai_family, raw, text, sizeof text)) out.emplace_back(text);
    }
    ::freeaddrinfo(list);
    return out;
}

// An empty result means the host may bind. Users and TLS together allow any address; otherwise a
// numeric loopback address passes at once, and a name passes only when the resolver finds at least
// one address and each one is loopback. A name with one loopback and one network address is
// refused; the text names the first address beyond loopback and only the options still lacking.
std::string bindRefusal(const std::string& address, bool hasUsers, bool hasTls, const AddressResolver& resolve) {
    if (hasUsers && hasTls) return {};
    // The socket may end up on any address the name has, so each must be loopback.
    std::string beyond;
    if (isLoopbackAddress(address)) return {};
    const std::vector<std::string> resolved = resolve(address);
    for (const std::string& a : resolved) {
        if (!isLoopbackAddress(a)) {
            beyond = a;
            break;
        }
    }
    if (resolved.empty()) beyond = "no address at all";
    if (beyond.empty()) return {};
    const std::string where = beyond == address ? address : address + " (which resolves to " + beyond + ")";
    std::string missing = !hasUsers && !hasTls ? "--users FILE and --tls-cert FILE --tls-key FILE"
                          : !hasUsers          ? "--users FILE"
                                               : "--tls-cert FILE --tls-key FILE";
    return "refusing to serve on " + where +
           ": beyond loopback, anyone who reaches the port could operate the model; this needs " + missing;
}

// The order matters: sodium is initialised first, and the users are loaded before restoreSessions,
// which compares the saved sessions with them. Access control is on exactly when a users file is
// named.
AccessControl::AccessControl(Settings settings)
    : fSettings(std::move(settings)),
      fEnabled(!fSettings.usersFile.empty()),
      fSessions(fSettings.sessionLimits),
      fThrottle(fSettings.throttle) {
    if (sodium_init() < 0) throw std::runtime_error("the crypto library cannot start");
    if (fEnabled) fUsers.load(fSettings.usersFile);
    if (!fSettings.apiTokenFile.empty()) {
        fApiToken = trimmed(readWholeFile(fSettings.apiTokenFile));
        if (fApiToken.size() < 32) {
            throw std::runtime_error(fSettings.apiTokenFile + ": the API token must be at least 32 characters");
        }
    }
    restoreSessions();
    if (!fSettings.auditFile.empty()) fJournal = std::make_unique<AuditJournal>(fSettings.auditFile, fSettings.auditRetention,
                                                                                  fSettings.journalLimits);
}

void AccessControl::restoreSessions() {
    if (!fEnabled || fSettings.sessionFile.empty()) return;
    std::vector<SessionRecord> records;
    // A SessionFileError from either step leaves no file and no recorder, so later sessions are
    // not saved.
    try {
        fSessionFile = std::make_unique<SessionFile>(fSettings.sessionFile);
        records = fSessionFile->load();
    } catch (const SessionFileError& e) {
        // Logging in again is the cost; the host serves on.
        fSessionFile.reset();
        std::fprintf(stderr, "vx_hmi_server: %s; sessions end with the host\n", e.what());
        return;
    }
    SessionFile* file = fSessionFile.get();
    // The recorder keeps a bare pointer, so fSessionFile has to stay in place for as long as
    // fSessions may call it.
    fSessions.setRecorder([file](const SessionRecord& r) { file->put(r); });
    // The rule that a new password or role ends the sessions holds across
    // the restart: the users file read at this start decides.
    const std::size_t open = fSessions.restore(records, [this](const SessionRecord& r) {
        // A user missing from the file is tested first: the comparison below would also fail for
        // him and report "changed" instead of "revoked".
        if (fUsers.roleOf(r.user) == Role::None) return SessionEnd::Revoked;
        if (fUsers.roleOf(r.user) != r.role || fUsers.credentialOf(r.user) != r.credential) return SessionEnd::Changed;
        return SessionEnd::None;
    });
    if (open > 0) std::fprintf(stderr, "vx_hmi_server: %zu session(s) kept from before the restart\n", open);
}

// Tells two cases apart for the page: no session cookie gives the code "no-session", while a
// cookie without a live session gives "session-ended" with the reason and the idle limit in
// minutes. Both are 401.
void AccessControl::refuseWithoutSession(const HttpRequest& request, HttpResponse& response) const {
    const std::string id = sessionIdOf(request);
    Poco::JSON::Object::Ptr o = new Poco::JSON::Object;
    o->set("ok", false);
    if (id.empty()) {
        o->set("error", "log in first");
        o->set("code", "no-session");
    } else {
        const SessionEnd why = fSessions.endOf(id);
        o->set("error", endText(why));
        o->set("code", "session-ended");
        o->set("reason", std::string(sessionEndName(why)));
        o->set("idleMinutes", static_cast<long>(fSessions.limits().idle.count() / 60));
    }
    sendJson(response, 401, toJson(Poco::Dynamic::Var(o)));
}

void AccessControl::endConnection(ClientConnection& connection, const std::string& sessionId) {
    const SessionEnd why = fSessions.endOf(sessionId);
    // Sent before the close, since nothing can follow that. 1008 is the WebSocket close code for a
    // policy violation.
    connection.send(wire::encodeSessionEnded(endText(why), sessionEndName(why),
                                             static_cast<long>(fSessions.limits().idle.count() / 60)));
    connection.close(1008, std::string("session ended: ") + sessionEndName(why));
}

// Without a users file everyone is the engineer "local". With one, a request without a live
// session comes back with just its address filled in, which callers recognise by Role::None. An
// API token is not looked at here; hasApiToken does that.
Caller AccessControl::identify(const HttpRequest& request) {
    Caller c;
    c.address = addressOf(request);
    if (!fEnabled) {
        c.user = "local";
        c.role = Role::Engineer;
        return c;
    }
    const std::string id = sessionIdOf(request);
    if (id.empty()) return c;
    if (auto s = fSessions.use(id)) {
        c.user = s->user;
        c.role = s->role;
        c.sessionId = id;
    }
    return c;
}

bool AccessControl::hasApiToken(const HttpRequest& request) const {
    const std::string* authorization = request.headers.find("Authorization");
    if (fApiToken.empty() || !authorization) return false;
    const std::string& header = *authorization;
    const std::string prefix = "Bearer ";
    if (header.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string given = header.substr(prefix.size());
    // sodium_memcmp compares two buffers of one length, in a time that does not depend on where
    // they differ, so the lengths are compared first.
    return given.size() == fApiToken.size() && sodium_memcmp(given.data(), fApiToken.data(), given.size()) == 0;
}

// True means the response is written and the request ends here; false lets it go on to its
// handler. The order of the checks decides the outcome: open routes, then the login page's files,
// then the API token where the route accepts one, then the session, and last the role.
bool AccessControl::gate(const HttpRequest& request, HttpResponse& response, const RequestGuard& guard) {
    const std::string& path = request.path;
    const HttpRoute* route = findHttpRoute(path);
    // Open routes are served before a session is asked for, since login must work without one;
    // those that need a caller identify him themselves. They are answered here with access control
    // off too, when login gives 404.
    if (route && route->open) {
        const std::string refusal = checkRequestOrigin(guard, request);
        if (!refusal.empty()) {
            sendJsonError(response, 403, refusal);
        } else if (!routeTakes(*route, request.method)) {
            response.headers.set("Allow", route->methods);
            sendJsonError(response, 405, route->methodRefusal);
        } else if (route->target == RouteTarget::Login) {
            login(request, response);
        } else if (route->target == RouteTarget::Logout) {
            logout(request, response);
        } else if (route->target == RouteTarget::Session) {
            session(request, response);
        } else {
            auditQuery(request, response);
        }
        return true;
    }
    if (!fEnabled || isLoginPagePath(path)) return false;
    if (route && route->tokenStandsIn && hasApiToken(request)) return false;
    // The page's files and unknown paths (404 after the login) need only reading.
    const Action needed = route ? route->needs : Action::Read;
    const bool isScript = route && route->target == RouteTarget::Script;
    Caller c = identify(request);
    if (c.role == Role::None) {
        // A browser opening the page is sent to the login; other requests get a 401 in JSON, which
        // the page's own code can read.
        if (path == "/" || path == "/index.html") {
            const std::string id = sessionIdOf(request);
            redirect(response, loginPageFor(request.target, id.empty() ? SessionEnd::None : fSessions.endOf(id),
                                            fSessions.limits().idle));
            return true;
        }
        // Only scripts, the /ws path and the API are journaled; asking for a page file without a
        // session leaves no entry.
        if (isScript || path == "/ws" || path.rfind("/api/", 0) == 0) auditAnonymous(c, actionName(needed), path);
        refuseWithoutSession(request, response);
        return true;
    }
    if (!isAllowed(needed, c.role, fUsers.settings())) {
        audit(c, actionName(needed), "", "", "", "refused", path.substr(0, 128));
        sendJsonError(response, 403, refusalText(needed, fUsers.settings()));
        return true;
    }
    return false;
}

// Works from the request's head alone. An unknown path gets the small limit, and so does a sender
// with neither a live session nor an accepted token, unless the route's own limit is smaller
// still.
std::size_t AccessControl::bodyLimit(const HttpRequest& head) const {
    const HttpRoute* route = findHttpRoute(head.path);
    const std::size_t limit = route ? route->maxBody : kSmallBodyBytes;
    if (!fEnabled) return limit;
    if (route && route->tokenStandsIn && hasApiToken(head)) return limit;
    // Nobody the host knows: no large body, whatever the route takes.
    if (!fSessions.valid(sessionIdOf(head))) return std::min(limit, kSmallBodyBytes);
    return limit;
}

void AccessControl::auditAnonymous(const Caller& caller, const std::string& action, const std::string& path) {
    if (!fJournal) return;
    // A page left open after its session ended asks again and again (the
    // feed reconnects): one entry per address and minute is enough.
    const auto now = std::chrono::steady_clock::now();
    {
        MutexLock lock(fMutex);
        // Emptying the table bounds its memory; the cost is an early extra entry for an address it
        // had held.
        if (fAnonymousSeen.size() > 10000) fAnonymousSeen.clear();
        auto it = fAnonymousSeen.find(caller.address);
        // The time is stored only when an entry is let through, so steady retries cannot push it
        // forward: refusals at 0, 20 and 61 seconds leave entries for the first and the third.
        if (it != fAnonymousSeen.end() && now - it->second < std::chrono::minutes(1)) return;
        fAnonymousSeen[caller.address] = now;
    }
    audit(caller, action, "", "", "", "refused", "not logged in: " + path.substr(0, 128));
}

void AccessControl::attach(const ClientConnection& connection, const Caller& caller) {
    MutexLock lock(fMutex);
    fConnections[connection.id()] = Attached{caller, std::chrono::steady_clock::now()};
}

// Moves the caller from the open connections to fDetached, where callerOf can still name him for
// requests that were queued when the connection went. Unknown ids are ignored.
void AccessControl::detach(const ClientConnection& connection) {
    {
        MutexLock lock(fMutex);
        auto it = fConnections.find(connection.id());
        if (it == fConnections.end()) return;
        const auto now = std::chrono::steady_clock::now();
        for (auto d = fDetached.begin(); d != fDetached.end();) {
            d = now - d->second.second > std::chrono::minutes(1) ? fDetached.erase(d) : std::next(d);
        }
        fDetached[connection.id()] = {it->second.caller, now};
        // Gone from the table before its throttle ends below, so that auditRefusal stops handing
        // it new refusals.
        fConnections.erase(it);
    }
    // What the connection's last second still counted.
    record(fRefusals.end(connection.id()));
}

// False means the connection was closed. Refusals that are due are written on each call, but the
// session is looked up at most once in five seconds: after an attach at 0, calls at 1 and 3
// seconds return early and one at 6 seconds asks. A connection that is not attached is left alone.
bool AccessControl::keepAlive(ClientConnection& connection) {
    record(fRefusals.due(connection.id()));
    if (!fEnabled) return true;
    std::string id;
    {
        const auto now = std::chrono::steady_clock::now();
        MutexLock lock(fMutex);
        auto it = fConnections.find(connection.id());
        if (it == fConnections.end()) return true;
        if (now - it->second.lastCheck < std::chrono::seconds(5)) return true;
        it->second.lastCheck = now;
        // Copied out so that the session lookup and the closing below run without fMutex held.
        id = it->second.caller.sessionId;
    }
    if (fSessions.use(id)) return true;
    endConnection(connection, id);
    return false;
}

// Looks among the open connections first, then among those lately closed; an id in neither gives
// an empty Caller, which the journal shows as "(nobody)".
Caller AccessControl::callerOf(std::uint64_t connectionId) const {
    MutexLock lock(fMutex);
    auto it = fConnections.find(connectionId);
    if (it != fConnections.end()) return it->second.caller;
    auto d = fDetached.find(connectionId);
    return d == fDetached.end() ? Caller{} : d->second.first;
}

// True hands the message on to the host. The session's present role replaces the one noted at
// attach before the message's action is compared with it.
bool AccessControl::admit(ClientConnection& connection, const std::string& text) {
    if (!fEnabled) return true;
    Caller c = callerOf(connection.id());
    // The session decides, not the upgrade: a logout, an expiry or a new
    // users file takes effect on the next message.
    auto s = fSessions.use(c.sessionId);
    if (!s) {
        endConnection(connection, c.sessionId);
        audit(c, "message", "", "", "", "refused", "session ended");
        return false;
    }
    c.role = s->role;
    wire::Decoded decoded = wire::decodeClientMessage(text);
    if (!decoded.message) return true;  // the host answers malformed messages itself
    const Action action = actionOf(*decoded.message);
    const RoleSettings settings = fUsers.settings();
    if (isAllowed(action, c.role, settings)) return true;
    // Dropped without an error reply or a journal entry, unlike the refusals below.
    if (isBackgroundParam(*decoded.message)) return false;
    connection.send(wire::encodeError(refusalText(action, settings), decoded.id));
    // Only tuning and parameter messages fill these in; for others both stay empty. A parameter
    // Gain set to 5 is journaled with the value "Gain=5".
    std::string block, value;
    if (const auto* t = std::get_if<wire::TuningMessage>(&*decoded.message)) {
        block = "handle " + formatNumber(t->handle);
        value = t->value;
    } else if (const auto* p = std::get_if<wire::ParamMessage>(&*decoded.message)) {
        block = "handle " + formatNumber(p->handle);
        value = p->name + "=" + p->value;
    }
    auditRefusal(connection.id(), c, actionName(action), block, "", value, "refused", refusalText(action, settings));
    return false;
}

// On failure it returns before any session is ended. On success the first test below holds for a
// session whose role and credential both still match, and the second for one whose user is gone
// from the file.
bool AccessControl::reloadUsers(std::string& error) {
    if (!fEnabled) return true;
    try {
        fUsers.reload();
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    // A new password or role logs the user out everywhere: whoever held the
    // old password, or the old role, keeps nothing from it.
    fSessions.endChangedUsers(
        [this](const SessionStore::Session& s) {
            return fUsers.roleOf(s.user) == s.role && fUsers.credentialOf(s.user) == s.credential;
        },
        [this](const SessionStore::Session& s) { return fUsers.roleOf(s.user) == Role::None; });
    return true;
}

AuditEntry AccessControl::entryOf(const Caller& caller, const std::string& action, const std::string& block,
                                  const std::string& oldValue, const std::string& newValue, const std::string& outcome,
                                  const std::string& detail) const {
    AuditEntry e;
    e.user = caller.user.empty() ? std::string("(nobody)") : caller.user;
    e.role = roleName(caller.role);
    e.address = caller.address;
    e.action = action;
    e.block = block;
    e.oldValue = oldValue;
    e.newValue = newValue;
    e.outcome = outcome;
    e.detail = detail;
    return e;
}

void AccessControl::record(std::vector<AuditEntry> entries) {
    if (!fJournal) return;
    for (AuditEntry& e : entries) fJournal->record(std::move(e));
}

void AccessControl::audit(const Caller& caller, const std::string& action, const std::string& block,
                          const std::string& oldValue, const std::string& newValue, const std::string& outcome,
                          const std::string& detail) {
    if (!fJournal) return;
    fJournal->record(entryOf(caller, action, block, oldValue, newValue, outcome, detail));
}

// For an attached connection the entry goes to the throttle, and whatever that gives back is
// written now; for a detached one it is written directly. The outcome is left uncut, being a fixed
// word from the callers.
void AccessControl::auditRefusal(std::uint64_t connectionId, const Caller& caller, const std::string& action,
                                 const std::string& block, const std::string& oldValue, const std::string& newValue,
                                 const std::string& outcome, const std::string& detail) {
    if (!fJournal) return;
    // Whatever a sender put in a refused message, the journal keeps a few
    // hundred bytes of it.
    AuditEntry e = entryOf(caller, journalExcerpt(action), journalExcerpt(block), journalExcerpt(oldValue),
                           journalExcerpt(newValue), outcome, journalExcerpt(detail));
    bool attached = false;
    {
        MutexLock lock(fMutex);
        attached = fConnections.count(connectionId) != 0;
    }
    // A detached connection's few late refusals (the requests it had
    // queued) go in as they are: its throttle has ended.
    if (!attached) {
        fJournal->record(std::move(e));
        return;
    }
    record(fRefusals.refused(connectionId, std::move(e)));
}

// Runs the cheap checks first and the costly one last: body format, free slot, throttle, then the
// password. The cookie goes out only after the session exists and the users file has been compared
// again. Refusals from the throttle onwards are journaled; a malformed body or a lack of free
// slots is not.
void AccessControl::login(const HttpRequest& request, HttpResponse& response) {
    if (!fEnabled) {
        sendJsonError(response, 404, "this host has no users file; no login is needed");
        return;
    }
    if (!isJsonContentType(request)) {
        sendJsonError(response, 415, "the body must be application/json");
        return;
    }
    // The front door holds bodies to the route's limit (HttpRoutes).
    const std::string& body = request.body;
    if (body.size() > kLoginBodyBytes) {
        response.close = true;
        sendJsonError(response, 413, "request body too large");
        return;
    }
    std::string user, password;
    try {
        Poco::Dynamic::Var v = parseJson(body, 4);
        auto o = v.extract<Poco::JSON::Object::Ptr>();
        if (!o->has("user") || !o->get("user").isString() || !o->has("password") || !o->get("password").isString()) {
            throw JsonTextError("");
        }
        user = o->getValue<std::string>("user");
        password = o->getValue<std::string>("password");
    } catch (const std::exception&) {
        sendJsonError(response, 400, "expected {\"user\": TEXT, \"password\": TEXT}");
        return;
    }
    Caller c;
    c.address = addressOf(request);
    // A name that is not a user may be a password typed in the wrong box:
    // it is never written down.
    c.user = fUsers.roleOf(user) != Role::None ? user : std::string("(unknown name)");
    // Each check takes 64 MiB for a moment: a burst of logins must not take
    // the machine's memory.
    struct Slot {
        std::atomic<int>& n;
        const bool ok;
        // Counts itself first and compares the result, in one atomic step: with four checks
        // running, a fifth gets 5 and is turned away. The destructor gives the count back in both
        // cases, so a refused login has to be counted as well.
        explicit Slot(std::atomic<int>& c) : n(c), ok(++c <= kMaxConcurrentChecks) {}
        ~Slot() { --n; }
    } slot(fChecking);
    if (!slot.ok) {
        // Wiped by sodium because an ordinary overwrite of a string about to be destroyed may be
        // optimised away. The other ways out from here do the same.
        sodium_memzero(&password[0], password.size());
        response.headers.set("Retry-After", "1");
        sendJsonError(response, 503, "too many logins at once; try again");
        return;
    }
    // Checked and counted in one step: concurrent guesses each see the others.
    const auto wait = fThrottle.beginAttempt(user, c.address);
    if (wait.count() > 0) {
        sodium_memzero(&password[0], password.size());
        audit(c, "login", "", "", "", "refused", "throttled after failed logins");
        response.headers.set("Retry-After", std::to_string(wait.count()));
        sendJsonError(response, 429,
                      "too many failed logins; try again in " + std::to_string(wait.count()) + " s");
        return;
    }
    std::string credential;
    const Role role = fUsers.verify(user, password, &credential);
    sodium_memzero(&password[0], password.size());
    // Nothing is counted here, since beginAttempt has already counted this attempt. An unknown
    // name and a wrong password get the same reply.
    if (role == Role::None) {
        audit(c, "login", "", "", "", "refused", "wrong name or password");
        sendJsonError(response, 401, "wrong user name or password");
        return;
    }
    // Told before the session is created, so that a full session store does not leave a right
    // password counted as a failure.
    fThrottle.recordSuccess(user, c.address);
    std::string id;
    try {
        id = fSessions.create(user, role, c.address, credential);
    } catch (const SessionStoreFull& e) {
        audit(c, "login", "", "", "", "refused", e.what());
        response.headers.set("Retry-After", "60");
        sendJsonError(response, 503, e.what());
        return;
    }
    // A users file read again while the password was checked: the new file
    // decides. Checked after the session exists, so that a reload either
    // comes first (seen here) or sees the session (and ends it).
    if (fUsers.roleOf(user) != role || fUsers.credentialOf(user) != credential) {
        // The id has not been sent yet, so ending the session here leaves the browser with
        // nothing.
        fSessions.end(id);
        audit(c, "login", "", "", "", "refused", "the users file changed meanwhile");
        sendJsonError(response, 401, "wrong user name or password");
        return;
    }
    c.role = role;
    audit(c, "login", "", "", "", "done");
    response.headers.set("Set-Cookie", sessionCookie(id, fSessions.limits(), fSettings.tls));
    Poco::JSON::Object::Ptr o = new Poco::JSON::Object;
    o->set("ok", true);
    o->set("user", user);
    o->set("role", std::string(roleName(role)));
    sendJson(response, 200, toJson(Poco::Dynamic::Var(o)));
}

// Answers 200 and clears the cookie even when there was no live session, so logging out twice
// works; only a live session is ended and journaled.
void AccessControl::logout(const HttpRequest& request, HttpResponse& response) {
    Caller c = identify(request);
    if (fEnabled && !c.sessionId.empty()) {
        fSessions.end(c.sessionId);
        audit(c, "logout", "", "", "", "done");
    }
    response.headers.set("Set-Cookie", clearedSessionCookie(fSettings.tls));
    sendJson(response, 200, "{\"ok\":true}");
}

void AccessControl::session(const HttpRequest& request, HttpResponse& response) {
    Caller c = identify(request);
    if (c.role == Role::None) {
        refuseWithoutSession(request, response);
        return;
    }
    Poco::JSON::Object::Ptr o = new Poco::JSON::Object;
    o->set("ok", true);
    o->set("user", c.user);
    o->set("role", std::string(roleName(c.role)));
    o->set("accessControl", fEnabled);
    o->set("journal", fJournal != nullptr);
    // What this user may do, and which role each action needs: the page says
    // "needs the operator role" from this table, never from one of its own.
    Poco::JSON::Object::Ptr may = new Poco::JSON::Object;
    Poco::JSON::Object::Ptr needs = new Poco::JSON::Object;
    // Listed by hand: an action added to Action reaches the page's two tables only when it is
    // added here too.
    for (Action a : {Action::Read, Action::Watch, Action::Operate, Action::Edit, Action::Build, Action::Save,
                     Action::RunScript, Action::ReadAudit, Action::Acknowledge, Action::Shelve,
                     Action::ManageAlarms}) {
        may->set(actionName(a), isAllowed(a, c.role, fUsers.settings()));
        needs->set(actionName(a), std::string(roleName(requiredRole(a, fUsers.settings()))));
    }
    o->set("may", may);
    o->set("needs", needs);
    // Which message needs which action, from the table actionOf reads: the
    // page keeps back what would be refused without a mapping of its own.
    // Without users nothing is refused, so the page needs none.
    if (fEnabled) o->set("actions", messageActionsJson());
    sendJson(response, 200, toJson(Poco::Dynamic::Var(o)));
}

// gate serves this as an open route, before its own role check, so the role is checked here. A
// caller without a session gets 401; one whose role is too low gets 403 and an entry in the
// journal.
void AccessControl::auditQuery(const HttpRequest& request, HttpResponse& response) {
    Caller c = identify(request);
    if (c.role == Role::None) {
        sendJsonError(response, 401, "log in first");
        return;
    }
    if (!isAllowed(Action::ReadAudit, c.role)) {
        audit(c, "audit", "", "", "", "refused", refusalText(Action::ReadAudit));
        sendJsonError(response, 403, refusalText(Action::ReadAudit));
        return;
    }
    const JournalAnswer a = answerAuditQuestion(fJournal.get(), Poco::URI(request.target).getQueryParameters());
    sendJson(response, a.status, a.body);
}

}  // namespace vxdemo
