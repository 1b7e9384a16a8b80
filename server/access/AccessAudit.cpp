/*
 * Turns scripts and browser writes into audit entries on AccessControl. A script that only reads
 * is dropped first; then its caller is settled, from the session, the API token or the fixed
 * console identity, and record writes one entry. Browser writes arrive through the observer from
 * auditWrites, which finds the caller by connection id. The two refusal functions tell beforehand
 * whether a write can be journaled at all.
 */
#include "AccessAudit.hpp"

namespace vxdemo {

namespace {

/// Reads change nothing and would drown the writes.
bool isRead(const ScriptRequest& script) {
    return script.call == "get_param" || script.call == "blocks" || script.call == "model" || script.call == "help" ||
           script.call == "trends" || script.call == "items";
}

void record(AccessControl& access, const Caller& c, const ScriptRequest& script, bool ok) {
    std::string args;
    for (const std::string& a : script.argTexts) args += (args.empty() ? "" : " ") + a;
    // set_param and set name their block (or value) first.
    const std::string block =
        (script.call == "set_param" || script.call == "get_param") && !script.argTexts.empty() ? script.argTexts[0] : "";
    // The new value holds the whole call: set_param with the arguments Gain and 5 is journaled as
    // block "Gain", new value "set_param Gain 5".
    access.audit(c, "script", block, "", script.call + (args.empty() ? "" : " " + args), ok ? "done" : "failed");
}

}  // namespace

void auditScript(AccessControl& access, const HttpRequest& request, const ScriptRequest& script, bool ok) {
    if (!access.journal() || isRead(script)) return;
    Caller c = access.identify(request);
    // The token counts only when no session gave a role; a request with both is journaled under
    // the session's user.
    if (c.role == Role::None && access.hasApiToken(request)) {
        c.user = "api-token";
        c.role = Role::Engineer;
    }
    record(access, c, script, ok);
}

void auditConsoleScript(AccessControl& access, const ScriptRequest& script, bool ok) {
    if (!access.journal() || isRead(script)) return;
    Caller c;
    c.user = "console";
    c.role = Role::Engineer;
    c.address = "standard input";
    record(access, c, script, ok);
}

ServerHost::WriteObserver auditWrites(AccessControl& access) {
    if (!access.journal()) return nullptr;
    return [&access](const ServerHost::WriteRecord& r) {
        const Caller c = access.callerOf(r.connection);
        if (r.ok) {
            access.audit(c, r.action, r.block, r.oldValue, r.newValue, "done", r.detail);
        } else {
            access.auditRefusal(r.connection, c, r.action, r.block, r.oldValue, r.newValue,
                                r.refused ? "refused" : "failed", r.error);
        }
    };
}

std::string writeRefusal(AccessControl& access) { return access.journal() ? access.journal()->refusal() : std::string(); }

std::string scriptRefusal(AccessControl& access, const ScriptRequest& script) {
    if (isRead(script)) return {};
    return writeRefusal(access);
}

}  // namespace vxdemo
