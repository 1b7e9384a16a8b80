// What a Host field may hold: host[:port] as RFC 9110 §7.2 (a registered
// name, an IPv4 address or a bracketed IPv6 literal, then an optional port).
// Pure function; any thread.
#pragma once

#include <string>

namespace vxdemo {

/// True when `value` is a host with an optional port and nothing else (no
/// user info, no path, no spaces, not empty).
bool isValidHostField(const std::string& value);

}  // namespace vxdemo
