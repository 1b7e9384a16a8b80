// How the demo host reaches an MQTT broker: the broker address, and the
// secrets that never go into a model file, a log or an answer.
#pragma once

#include <stdexcept>
#include <string>

namespace vxdemo {

/// A broker address that cannot be used; the text says why.
class MqttUrlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// mqtt://[user@]host[:port] (port 1883 by default) or mqtts://... (TLS,
/// port 8883 by default). A password in the address is refused: it would
/// show in the process list and in saved files.
struct MqttUrl {
    bool tls = false;
    std::string host;
    int port = 1883;
    std::string username;  ///< empty: none given in the address
    /// The address again, without user name.
    std::string display() const;
};

/// Throws MqttUrlError.
MqttUrl parseMqttUrl(const std::string& text);

/// What the command line and the environment add to the model's settings.
struct MqttOptions {
    std::string url;     ///< --mqtt; empty: the model file's broker
    std::string caFile;  ///< --mqtt-ca
    std::string password;
    bool hasPassword = false;
};

/// The password: the first line of `passwordFile` when given (throws
/// std::runtime_error when it cannot be read or is empty), else the
/// environment variable VX_MQTT_PASSWORD. The variable's text is then wiped
/// from the process's environment block, so that it does not show in the
/// process list (ps e) or in /proc/PID/environ.
void takeMqttPassword(MqttOptions& options, const std::string& passwordFile);

}  // namespace vxdemo
