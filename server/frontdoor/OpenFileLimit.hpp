// The process's open-file limit: a front door holds one descriptor per
// connection, so it raises the soft limit to the hard one. Any thread.
#pragma once

#include <cstddef>

namespace vxdemo {

/// Raises RLIMIT_NOFILE's soft limit to its hard limit (capped at what the
/// kernel takes); returns the soft limit in force afterwards.
std::size_t raiseOpenFileLimit();

}  // namespace vxdemo
