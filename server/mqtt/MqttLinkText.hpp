// What the host says when its link to the broker fails: its own words for
// each error of the MQTT client library (the library's texts leave many as
// "Unknown error.", a stalled broker among them). Pure; any thread.
#pragma once

#include <string>

namespace vxdemo {

/// The words for library error `rc`; `savedErrno` is errno as it was when
/// the library returned (read for a system error only).
std::string mqttLinkErrorText(int rc, int savedErrno);

}  // namespace vxdemo
