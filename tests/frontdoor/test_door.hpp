// A real FrontDoor on a free loopback port with a small handler, for the
// front door's tests:
//   any path      200, body "METHOD PATH BODYSIZE:BODY"
//   /refuse       403 (a refusal that leaves the body unused)
//   /close        200 and the handler asks to close
//   /big          200 with kBigBody bytes (more than loopback buffers hold)
//   /block        waits until release() (workers kept busy)
//   /upgrade      101; takeOver keeps the transport and the preread bytes
// The body limit is 1024 bytes.
#pragma once

#include "FrontDoor.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

struct ssl_ctx_st;

namespace vxdemo::test {

class TestDoor {
public:
    static FrontDoor::Limits shortLimits();

    /// `common`: the front door's common header fields (none by default).
    explicit TestDoor(FrontDoor::Limits limits = shortLimits(), ssl_ctx_st* tls = nullptr,
                      const HttpHeaders& common = HttpHeaders());
    ~TestDoor();

    FrontDoor& door() { return *fDoor; }
    int port() const { return fDoor->port(); }

    /// Waits until `count` handlers wait in /block (false after 5 s).
    bool waitBlocked(int count);
    /// Lets every /block handler go on.
    void release();

    /// Waits for a takeOver (false after 5 s), then gives what it got.
    bool waitTakenOver(SocketTransport& transport, std::string& preread);

    static constexpr std::size_t kBodyLimit = 1024;
    static constexpr std::size_t kBigBody = 64 * 1024 * 1024;

private:
    void handle(const HttpRequest& request, HttpResponse& response);

    std::mutex fMutex;
    std::condition_variable fChanged;
    int fBlocked = 0;
    bool fReleased = false;
    bool fTakenOver = false;
    SocketTransport fTransport;
    std::string fPreread;
    std::unique_ptr<FrontDoor> fDoor;
};

}  // namespace vxdemo::test
