// What the HTTP request handlers share. Lives as long as the server; the
// handlers run on the server's pool threads.
#pragma once

#include "AccessControl.hpp"
#include "ClientConnection.hpp"
#include "RequestGuard.hpp"

#include <atomic>
#include <string>

namespace vxdemo {

class ServerHost;
class NetworkLoop;

struct ServerContext {
    ServerContext(ServerHost& h, RequestGuard g, AccessControl& a) : host(h), guard(std::move(g)), access(a) {}
    ServerHost& host;
    const RequestGuard guard;
    AccessControl& access;
    /// Open WebSocket sessions, and the most allowed at once (each costs a
    /// file descriptor and its bounded queues, no thread).
    std::atomic<int> sockets{0};
    int maxSockets = 500;
    /// The bounds of each browser's connection (set before the server starts).
    ClientConnection::Limits connectionLimits;
    /// permessage-deflate is answered when a browser offers it (--ws-deflate).
    bool wsDeflate = true;
    /// Serves every browser after its upgrade.
    NetworkLoop* network = nullptr;
    std::atomic<bool> stopping{false};
};

}  // namespace vxdemo
