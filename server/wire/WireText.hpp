// Writing JSON text straight into a string, for the messages that go to
// every browser many times a second (the model state, the compact frames):
// the same text the JSON library would write, without building objects.
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace vxdemo {
namespace wire {

/// `s` as a JSON string (quotes and escapes).
void appendString(std::string& out, const std::string& s);
void appendInteger(std::string& out, std::int64_t v);
/// The shortest text that reads back as `v`; null when it is not finite.
void appendNumber(std::string& out, double v);

}  // namespace wire
}  // namespace vxdemo
