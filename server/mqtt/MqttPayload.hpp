// What an MQTT message body means as a model value. Pure; any thread.
#pragma once

#include <cstddef>
#include <string>

namespace vxdemo {

/// Largest message body taken as a value; a number never needs more.
constexpr std::size_t kMaxMqttPayloadBytes = 64 * 1024;

enum class PayloadRefusal {
    None,
    TooLarge,      ///< over kMaxMqttPayloadBytes
    InvalidUtf8,   ///< not well-formed UTF-8
    NotANumber,    ///< not a number text, JSON number or JSON object
    NotFinite,     ///< a number, but NaN or out of the double range
    MissingField,  ///< a JSON object without the member `field`
    FieldNotANumber,
};

struct PayloadValue {
    PayloadRefusal refusal = PayloadRefusal::None;
    double value = 0;
    bool ok() const { return refusal == PayloadRefusal::None; }
};

/// Reads a message body as one finite number: a number text ("42.5", with
/// blanks around it allowed), a JSON number, or a JSON object whose member
/// `field` is a JSON number. A number is accepted also when `field` is
/// given, so that a device may publish bare values on the same topic.
PayloadValue parseMqttPayload(const std::string& payload, const std::string& field);

/// Short words for the log and GET /api/mqtt.
const char* payloadRefusalText(PayloadRefusal refusal);

}  // namespace vxdemo
