// Who may do what: the roles, the kinds of request and the one rule that
// joins them. Pure functions, any thread; the HTTP handlers and the
// WebSocket reader ask here before anything reaches the block thread.
#pragma once

#include "WireProtocol.hpp"

#include <string>

namespace vxdemo {

/// Ordered: each role may do all that the roles below it may.
enum class Role { None = 0, Viewer = 1, Operator = 2, Engineer = 3 };

/// What a request does, from reading to changing the screens.
enum class Action {
    Read,       ///< the page's files, the model state
    Watch,      ///< the live WebSocket feed
    Operate,    ///< tuning events, switch selections, buttons
    Edit,       ///< a block's configuration or gauge keys
    Build,      ///< adding, removing and placing blocks; pages
    Save,       ///< writing the model file
    RunScript,  ///< POST /api/script (set, call, save, reload, ...)
    ReadAudit,  ///< the journal
    Acknowledge,   ///< acknowledging alarms
    Shelve,        ///< shelving and unshelving alarms (operators too unless the users file says otherwise)
    ManageAlarms,  ///< taking alarms out of service, editing their definitions
};

/// What the users file adjusts in the role rule; the defaults are the
/// rule without a file.
struct RoleSettings {
    bool operatorsMayShelve = true;  ///< "operatorsMayShelve": false leaves shelving to engineers
};

/// The role's name in the users file and in answers ("viewer", ...);
/// "none" for Role::None.
const char* roleName(Role role);
/// The role of that name; Role::None for anything else.
Role roleFromName(const std::string& name);
const char* actionName(Action action);

/// The least role that may do `action`.
Role requiredRole(Action action, const RoleSettings& settings = {});
/// True when `role` may do `action`.
bool isAllowed(Action action, Role role, const RoleSettings& settings = {});

/// The kind of an inbound WebSocket message, from the table the page reads
/// too (MessageActions.hpp).
Action actionOf(const wire::ClientMessage& message);

/// True for a named value the page sends on its own while drawing (the
/// values it shows, kept for the saved model): a role that may not operate
/// has it dropped without an error, since no user asked for it.
bool isBackgroundParam(const wire::ClientMessage& message);

/// The refusal text for `action` (says which role is needed), without any
/// detail of the session.
std::string refusalText(Action action, const RoleSettings& settings = {});

}  // namespace vxdemo
