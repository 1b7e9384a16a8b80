// TLS contexts for the front door's tests: a server context with a
// self-signed certificate for "localhost" made at run time, and a client
// context that trusts exactly that certificate.
#pragma once

struct ssl_ctx_st;

namespace vxdemo::test {

struct TestTls {
    TestTls();
    ~TestTls();
    TestTls(const TestTls&) = delete;
    TestTls& operator=(const TestTls&) = delete;
    ssl_ctx_st* server = nullptr;
    ssl_ctx_st* client = nullptr;
};

}  // namespace vxdemo::test
