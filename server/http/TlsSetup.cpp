/*
 * Sets up TLS through Poco: TlsLibrary brackets the library's use, and makeTlsServerContext()
 * builds the server's context, reporting an unusable certificate or key as std::runtime_error.
 */
#include "TlsSetup.hpp"

#include <Poco/Exception.h>
#include <Poco/Net/SSLManager.h>

#include <fstream>
#include <stdexcept>

namespace vxdemo {

TlsLibrary::TlsLibrary() { Poco::Net::initializeSSL(); }
TlsLibrary::~TlsLibrary() { Poco::Net::uninitializeSSL(); }

Poco::Net::Context::Ptr makeTlsServerContext(const std::string& certFile, const std::string& keyFile) {
    // Tried first so that an unreadable file is named on its own; the later error can only name
    // the pair.
    for (const std::string* f : {&certFile, &keyFile}) {
        std::ifstream probe(*f);
        if (!probe) throw std::runtime_error(*f + ": cannot read this file");
    }
    // VERIFY_NONE on a server means that clients are not asked for a certificate.
    try {
        // Forward-secret AEAD suites only for TLS 1.2; TLS 1.3 has only such suites.
        Poco::Net::Context::Ptr context = new Poco::Net::Context(
            Poco::Net::Context::TLS_SERVER_USE, keyFile, certFile, "", Poco::Net::Context::VERIFY_NONE, 9, false,
            "ECDHE+AESGCM:ECDHE+CHACHA20:!aNULL:!MD5:!DSS");
        context->requireMinimumProtocol(Poco::Net::Context::PROTO_TLSV1_2);
        // The order of the server's suites decides, not the client's.
        context->preferServerCiphers();
        context->enableSessionCache(true, "vx_hmi_server");
        return context;
    } catch (const Poco::Exception& e) {
        throw std::runtime_error("cannot use the certificate " + certFile + " with the key " + keyFile + ": " +
                                 e.displayText());
    }
}

}  // namespace vxdemo
