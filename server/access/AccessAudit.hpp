// What the audit trail records of the host's other paths: scripts over
// HTTP and browser writes applied on the block thread.
#pragma once

#include "AccessControl.hpp"
#include "HttpMessage.hpp"
#include "ServerHost.hpp"
#include "ScriptCommand.hpp"

namespace vxdemo {

/// Journals a script run over HTTP: its caller (a session's user, or
/// "api-token"), the call and its arguments.
void auditScript(AccessControl& access, const HttpRequest& request, const ScriptRequest& script, bool ok);

/// Journals a script line from standard input, as the user "console".
void auditConsoleScript(AccessControl& access, const ScriptRequest& script, bool ok);

/// The observer that journals browser writes with the connection's caller;
/// refusals and failures through the connection's RefusalThrottle.
ServerHost::WriteObserver auditWrites(AccessControl& access);

/// Empty when `script` may run; else why not: it writes and the journal
/// cannot record it ("the journal cannot record this: ...").
std::string scriptRefusal(AccessControl& access, const ScriptRequest& script);

/// The refusal for every write while the journal cannot record it (empty
/// without a journal or while it can); for ServerHost::setWriteGate.
std::string writeRefusal(AccessControl& access);

}  // namespace vxdemo
