// What the HTTP request handlers share. Lives as long as the server; the
// handlers run on the front door's worker threads, the feeds' callbacks on
// the network loop's.
#pragma once

#include "AccessControl.hpp"
#include "ClientConnection.hpp"
#include "FeedCaps.hpp"
#include "RequestGuard.hpp"

#include <atomic>
#include <string>

namespace vxdemo {

class ImageStore;
class ServerHost;
class NetworkLoop;

struct ServerContext {
    ServerContext(ServerHost& h, RequestGuard g, AccessControl& a, FeedCaps::Limits caps = {})
        : host(h), guard(std::move(g)), access(a), feeds(caps) {}
    ServerHost& host;
    const RequestGuard guard;
    AccessControl& access;
    /// The open WebSocket feeds and how many may be (each costs a file
    /// descriptor and its bounded queues, no thread).
    FeedCaps feeds;
    /// The bounds of each browser's connection (set before the server starts).
    ClientConnection::Limits connectionLimits;
    /// permessage-deflate is answered when a browser offers it (--ws-deflate).
    bool wsDeflate = true;
    /// Serves every browser after its upgrade.
    NetworkLoop* network = nullptr;
    /// The images of image items (set before the server starts); none: uploads are refused.
    ImageStore* images = nullptr;
    std::atomic<bool> stopping{false};
};

}  // namespace vxdemo
