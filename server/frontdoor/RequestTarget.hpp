// The request-target split into its path (percent-decoded) and its query
// (as sent). Pure function; any thread.
#pragma once

#include <string>

namespace vxdemo {

struct RequestTargetParts {
    std::string path;
    std::string query;
};

/// Splits `target` (origin-form "/a/b?c", absolute-form "http://h/a?c" or
/// "*"). False when its path's percent-encoding is malformed.
bool splitRequestTarget(const std::string& target, RequestTargetParts& parts);

}  // namespace vxdemo
