/*
 * Decides whether a role may do what a request asks. A WebSocket message is first turned into an
 * Action by actionOf(); isAllowed() then compares the caller's role with the least role from
 * requiredRole(), and refusalText() names that same role. Nothing is stored here: the RoleSettings
 * come in with each call, and a check and its refusal text agree only when given the same ones.
 */
#include "Authorizer.hpp"

#include "MessageActions.hpp"

namespace vxdemo {

const char* roleName(Role role) {
    switch (role) {
        case Role::Viewer: return "viewer";
        case Role::Operator: return "operator";
        case Role::Engineer: return "engineer";
        case Role::None: break;
    }
    return "none";
}

// The match is exact and case-sensitive: "Engineer" gives Role::None, which isAllowed() refuses
// for every action.
Role roleFromName(const std::string& name) {
    if (name == "viewer") return Role::Viewer;
    if (name == "operator") return Role::Operator;
    if (name == "engineer") return Role::Engineer;
    return Role::None;
}

const char* actionName(Action action) {
    switch (action) {
        case Action::Read: return "read";
        case Action::Watch: return "watch";
        case Action::Operate: return "operate";
        case Action::Edit: return "edit";
        case Action::Build: return "build";
        case Action::Save: return "save";
        case Action::RunScript: return "script";
        case Action::ReadAudit: return "audit";
        case Action::Acknowledge: return "acknowledge";
        case Action::Shelve: return "shelve";
        case Action::ManageAlarms: return "alarms";
    }
    return "unknown";
}

Role requiredRole(Action action, const RoleSettings& settings) {
    switch (action) {
        // The one action whose role depends on the settings.
        case Action::Shelve: return settings.operatorsMayShelve ? Role::Operator : Role::Engineer;
        case Action::Read:
        case Action::Watch: return Role::Viewer;
        case Action::Operate:
        case Action::Acknowledge: return Role::Operator;
        case Action::Edit:
        case Action::Build:
        case Action::Save:
        case Action::RunScript:
        case Action::ReadAudit:
        case Action::ManageAlarms: return Role::Engineer;
    }
    // Reached only by a value outside the enumeration, which then needs the highest role.
    return Role::Engineer;
}

bool isAllowed(Action action, Role role, const RoleSettings& settings) {
    // Compares the enumerators' numbers, so their order is the rule: Operator (2) passes Watch (1)
    // but not Edit (3). The first test shuts out None whatever role is required.
    return role != Role::None && static_cast<int>(role) >= static_cast<int>(requiredRole(action, settings));
}

namespace {

/// A message's "type", as the page spells it.
struct TypeOf {
    // std::visit needs an overload for each message type, so a new one must be added both here and
    // in MemberOf before actionOf() compiles.
    const char* operator()(const wire::ParamMessage&) const { return "param"; }
    const char* operator()(const wire::TuningMessage&) const { return "tuning"; }
    const char* operator()(const wire::SaveMessage&) const { return "save"; }
    const char* operator()(const wire::AlarmMessage&) const { return "alarm"; }
    const char* operator()(const wire::AlarmDefinitionsMessage&) const { return "alarmDefinitions"; }
    const char* operator()(const wire::EditMessage&) const { return "edit"; }
};

/// The text of a message's member of that name; "" for one it lacks.
struct MemberOf {
    // A reference, so the visitor must not outlive the name; actionOf() builds it anew for each
    // lookup.
    const std::string& name;
    std::string operator()(const wire::ParamMessage& m) const {
        // A member that is present but empty looks the same as one the message lacks.
        return name == "name" ? m.name : name == "value" ? m.value : std::string();
    }
    std::string operator()(const wire::TuningMessage& m) const {
        return name == "event" ? m.event : name == "value" ? m.value : std::string();
    }
    std::string operator()(const wire::SaveMessage&) const { return {}; }
    std::string operator()(const wire::AlarmMessage& m) const { return name == "action" ? m.action : std::string(); }
    std::string operator()(const wire::AlarmDefinitionsMessage&) const { return {}; }
    std::string operator()(const wire::EditMessage& m) const { return name == "command" ? m.command : std::string(); }
};

}  // namespace

Action actionOf(const wire::ClientMessage& message) {
    // Members are looked up by name only when messageAction() asks for them. The lambda holds the
    // message by reference and is good only during this call.
    return messageAction(std::visit(TypeOf{}, message),
                         [&](const std::string& name) { return std::visit(MemberOf{name}, message); });
}

bool isBackgroundParam(const wire::ClientMessage& message) {
    const auto* p = std::get_if<wire::ParamMessage>(&message);
    // get_if gives null for other message types, so `p` is tested before its name is read.
    return p && p->name == "cachedValues";
}

std::string refusalText(Action action, const RoleSettings& settings) {
    // With operatorsMayShelve false, a refused Shelve reads "not allowed: this needs the engineer
    // role".
    return std::string("not allowed: this needs the ") + roleName(requiredRole(action, settings)) + " role";
}

}  // namespace vxdemo
