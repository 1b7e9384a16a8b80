// What the HTTP request handlers share. Lives as long as the server; the
// handlers run on the server's pool threads.
#pragma once

#include "AccessControl.hpp"
#include "RequestGuard.hpp"

#include <atomic>
#include <string>

namespace vxdemo {

class DemoHost;
class NetworkLoop;

struct ServerContext {
    ServerContext(DemoHost& h, RequestGuard g, AccessControl& a) : host(h), guard(std::move(g)), access(a) {}
    DemoHost& host;
    const RequestGuard guard;
    AccessControl& access;
    /// Open WebSocket sessions, and the most allowed at once (each costs a
    /// file descriptor and its bounded queues, no thread).
    std::atomic<int> sockets{0};
    int maxSockets = 500;
    /// Serves every browser after its upgrade.
    NetworkLoop* network = nullptr;
    std::atomic<bool> stopping{false};
};

}  // namespace vxdemo
