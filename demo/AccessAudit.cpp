#include "AccessAudit.hpp"

namespace vxdemo {

void auditScript(AccessControl& access, const Poco::Net::HTTPServerRequest& request, const ScriptRequest& script,
                 bool ok) {
    if (!access.journal()) return;
    // Reads change nothing and would drown the writes.
    if (script.call == "get_param" || script.call == "blocks" || script.call == "model" || script.call == "help") return;
    Caller c = access.identify(request);
    if (c.role == Role::None && access.hasApiToken(request)) {
        c.user = "api-token";
        c.role = Role::Engineer;
    }
    std::string args;
    for (const std::string& a : script.argTexts) args += (args.empty() ? "" : " ") + a;
    // set_param and set name their block (or value) first.
    const std::string block =
        (script.call == "set_param" || script.call == "get_param") && !script.argTexts.empty() ? script.argTexts[0] : "";
    access.audit(c, "script", block, "", script.call + (args.empty() ? "" : " " + args), ok ? "done" : "failed");
}

DemoHost::WriteObserver auditWrites(AccessControl& access) {
    if (!access.journal()) return nullptr;
    // The callback keeps a reference, so access must outlive it.
    return [&access](const DemoHost::WriteRecord& r) {
        access.audit(access.callerOf(r.connection), r.action, r.block, r.oldValue, r.newValue, r.ok ? "done" : "failed",
                     r.error);
    };
}

}  // namespace vxdemo
