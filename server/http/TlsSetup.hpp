// TLS for the demo host's server: a certificate and key from PEM files,
// TLS 1.2 and newer only (older versions are refused at the handshake).
#pragma once

#include <Poco/Net/Context.h>

#include <string>

namespace vxdemo {

/// Starts and ends the TLS library for the process.
struct TlsLibrary {
    TlsLibrary();
    ~TlsLibrary();
};

/// A server context for `certFile` (PEM, may hold the chain) and `keyFile`
/// (PEM, unencrypted). Throws std::runtime_error naming the file when
/// either cannot be used.
Poco::Net::Context::Ptr makeTlsServerContext(const std::string& certFile, const std::string& keyFile);

}  // namespace vxdemo
