/*
 * One array of rules answers two readers: messageAction looks up the right a message needs, and
 * messageActionsJson turns the same rows into nested JSON for the page. Both go through the rows
 * from top to bottom, so a row added to the array reaches both.
 */
#include "MessageActions.hpp"

namespace vxdemo {

namespace {

// A switch's selection and the values the page shows are operation; every
// other named value (Configuration, a gauge's keys) changes the screen itself.
const MessageRule kRules[] = {
    {"save", nullptr, nullptr, Action::Save},
    {"edit", nullptr, nullptr, Action::Build},
    {"tuning", nullptr, nullptr, Action::Operate},
    {"alarmDefinitions", nullptr, nullptr, Action::ManageAlarms},
    {"alarm", "action", "ack", Action::Acknowledge},
    {"alarm", "action", "shelve", Action::Shelve},
    {"alarm", "action", "unshelve", Action::Shelve},
    {"alarm", "action", nullptr, Action::ManageAlarms},
    {"param", "name", "SelectedStateIndex", Action::Operate},
    {"param", "name", "cachedValues", Action::Operate},
    {"param", "name", nullptr, Action::Edit},
};

}  // namespace

MessageRules messageRules() { return {kRules, sizeof kRules / sizeof kRules[0]}; }

Action messageAction(const std::string& type, const std::function<std::string(const std::string&)>& member) {
    for (const MessageRule& r : kRules) {
        if (type != r.type) continue;
        // The first fitting row wins, so a type's null-value row must come after its specific
        // ones. An "alarm" with action "shelve" stops at Shelve; one with an unlisted action falls
        // through to ManageAlarms.
        if (!r.member || !r.value || member(r.member) == r.value) return r.action;
    }
    return Action::Edit;
}

Poco::JSON::Object::Ptr messageActionsJson() {
    Poco::JSON::Object::Ptr table = new Poco::JSON::Object;
    for (const MessageRule& r : kRules) {
        if (!r.member) {
            table->set(r.type, std::string(actionName(r.action)));
            continue;
        }
        // The first row of a type creates its chooser and later rows find it again. The table
        // holds a shared pointer, so cases added afterwards appear in it.
        Poco::JSON::Object::Ptr chooser = table->getObject(r.type);
        if (!chooser) {
            chooser = new Poco::JSON::Object;
            chooser->set("by", std::string(r.member));
            chooser->set("cases", Poco::JSON::Object::Ptr(new Poco::JSON::Object));
            table->set(r.type, chooser);
        }
        if (r.value) chooser->getObject("cases")->set(r.value, std::string(actionName(r.action)));
        else chooser->set("otherwise", std::string(actionName(r.action)));
    }
    return table;
}

}  // namespace vxdemo
