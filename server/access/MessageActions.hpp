// Which action each browser message needs: the one table the host checks
// (actionOf) and the page reads (the session answer's "actions"), so that
// the two never decide differently. Constant data, any thread.
#pragma once

#include "Authorizer.hpp"

#include <Poco/JSON/Object.h>

#include <cstddef>
#include <functional>
#include <string>

namespace vxdemo {

/// One row: messages of `type` (whose `member` is `value`, when given) need
/// `action`. The rows of a type that choose by a member end with one whose
/// `value` is null: every other value.
struct MessageRule {
    const char* type;    ///< the message's "type"
    const char* member;  ///< the member that chooses ("action", "name"); null: the type alone decides
    const char* value;   ///< that member's value; null: any other value
    Action action;
};

/// The rows, in a static array owned here.
struct MessageRules {
    const MessageRule* first;
    std::size_t size;
    const MessageRule* begin() const { return first; }
    const MessageRule* end() const { return first + size; }
};
MessageRules messageRules();

/// The action of a message of `type`; `member` gives the text of the message's
/// member of that name ("" for one it lacks). A type the table lacks needs
/// the engineer's Edit, so that a new kind of message is never let through by
/// omission.
Action messageAction(const std::string& type, const std::function<std::string(const std::string&)>& member);

/// The table as the page reads it: each type maps to an action's name, or to
/// {"by": member, "cases": {value: action}, "otherwise": action}.
Poco::JSON::Object::Ptr messageActionsJson();

}  // namespace vxdemo
