/*
 * Turns a return code of libmosquitto into a phrase for people, through one stateless switch.
 * Codes with a case get fixed words, a system error gets the operating system's own text, and a
 * code without a case keeps its number.
 */
#include "MqttLinkText.hpp"

#include <mosquitto.h>

#include <cstring>

namespace vxdemo {

std::string mqttLinkErrorText(int rc, int savedErrno) {
    switch (rc) {
        case MOSQ_ERR_SUCCESS: return "no error";
        case MOSQ_ERR_NOMEM: return "out of memory";
        case MOSQ_ERR_PROTOCOL: return "the broker broke the MQTT protocol";
        case MOSQ_ERR_INVAL: return "invalid arguments to the MQTT library";
        case MOSQ_ERR_NO_CONN: return "not connected";
        case MOSQ_ERR_CONN_REFUSED: return "the broker refused the connection";
        case MOSQ_ERR_CONN_LOST: return "the connection was lost";
        case MOSQ_ERR_TLS: return "a TLS error";
        case MOSQ_ERR_TLS_HANDSHAKE: return "the TLS handshake failed";
        case MOSQ_ERR_PAYLOAD_SIZE: return "the message is too large";
        case MOSQ_ERR_NOT_SUPPORTED: return "not supported by the MQTT library";
        case MOSQ_ERR_AUTH: return "the broker refused the login";
        case MOSQ_ERR_ACL_DENIED: return "the broker denied access";
        // This code says only that a system call failed; the reason is in errno. The caller has to
        // save errno right after the library returns, since later calls may overwrite it. With
        // ECONNREFUSED saved, the system's words for a refused connection come back; with 0 there
        // is no reason to look up, so a general phrase stands in. The returned string holds its
        // own copy of strerror's text.
        case MOSQ_ERR_ERRNO: return savedErrno != 0 ? std::strerror(savedErrno) : "a system error";
        // Both codes report a failed name lookup, so they share one text.
        case MOSQ_ERR_EAI:
        case MOSQ_ERR_LOOKUP: return "the broker's host name cannot be looked up";
        case MOSQ_ERR_PROXY: return "the proxy failed";
        case MOSQ_ERR_MALFORMED_UTF8: return "the broker sent text that is not UTF-8";
        case MOSQ_ERR_KEEPALIVE: return "the broker stopped answering (nothing within the keep-alive time)";
        case MOSQ_ERR_MALFORMED_PACKET: return "the broker sent a malformed packet";
        case MOSQ_ERR_DUPLICATE_PROPERTY: return "the broker sent a property twice";
        case MOSQ_ERR_QOS_NOT_SUPPORTED: return "the broker does not support QoS 1";
        case MOSQ_ERR_OVERSIZE_PACKET: return "the packet is larger than the broker takes";
        case MOSQ_ERR_OCSP: return "the broker's certificate status (OCSP) is not good";
        case MOSQ_ERR_TIMEOUT: return "no answer from the broker in time";
        case MOSQ_ERR_RETAIN_NOT_SUPPORTED: return "the broker does not support retained messages";
        case MOSQ_ERR_TOPIC_ALIAS_INVALID: return "the broker sent an invalid topic alias";
        case MOSQ_ERR_ADMINISTRATIVE_ACTION: return "the broker's administrator ended the connection";
        // Keeping the number lets an unlisted code be looked up: 99 would read "error 99 of the
        // MQTT library".
        default: return "error " + std::to_string(rc) + " of the MQTT library";
    }
}

}  // namespace vxdemo
