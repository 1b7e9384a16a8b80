#include "Authorizer.hpp"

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
    return Role::Engineer;
}

bool isAllowed(Action action, Role role, const RoleSettings& settings) {
    return role != Role::None && static_cast<int>(role) >= static_cast<int>(requiredRole(action, settings));
}

Action actionOf(const wire::ClientMessage& message) {
    if (std::holds_alternative<wire::SaveMessage>(message)) return Action::Save;
    if (std::holds_alternative<wire::EditMessage>(message)) return Action::Build;
    if (std::holds_alternative<wire::TuningMessage>(message)) return Action::Operate;
    if (std::holds_alternative<wire::AlarmDefinitionsMessage>(message)) return Action::ManageAlarms;
    if (const auto* a = std::get_if<wire::AlarmMessage>(&message)) {
        if (a->action == "ack") return Action::Acknowledge;
        return a->action == "shelve" || a->action == "unshelve" ? Action::Shelve : Action::ManageAlarms;
    }
    const auto& p = std::get<wire::ParamMessage>(message);
    // A switch's selection and the values the page shows are operation;
    // every other named value (Configuration, a gauge's keys) changes the
    // screen itself.
    if (p.name == "SelectedStateIndex" || p.name == "cachedValues") return Action::Operate;
    return Action::Edit;
}

bool isBackgroundParam(const wire::ClientMessage& message) {
    const auto* p = std::get_if<wire::ParamMessage>(&message);
    return p && p->name == "cachedValues";
}

std::string refusalText(Action action, const RoleSettings& settings) {
    return std::string("not allowed: this needs the ") + roleName(requiredRole(action, settings)) + " role";
}

}  // namespace vxdemo
