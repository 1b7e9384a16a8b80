// The connected browsers. Broadcasts go to every open connection; a
// connection that cannot take a frame is dropped from the hub.
// Thread-safe.
#pragma once

#include "ClientConnection.hpp"
#include "ThreadAnnotations.hpp"

#include <memory>
#include <string>
#include <vector>

namespace vxdemo {

class ClientHub {
public:
    /// Adds a connection, unless it was removed before (its browser left
    /// while its joining was still on its way).
    void add(const std::shared_ptr<ClientConnection>& connection);
    void remove(const std::shared_ptr<ClientConnection>& connection);
    /// One frame, encoded once, to every browser.
    void broadcast(const std::shared_ptr<const SharedFrame>& frame);
    /// `plain` to the browsers of the plain wire, `compact` to those of the
    /// compact wire (ClientConnection::useCompactWire); either may be null.
    void broadcast(const std::shared_ptr<const SharedFrame>& plain, const std::shared_ptr<const SharedFrame>& compact);
    /// Sends a close frame to every connection (host shutdown).
    void closeAll();
    std::size_t size() const;
    /// Connections of the compact wire (`compact`) or of the plain one.
    std::size_t count(bool compact) const;

private:
    mutable Mutex fMutex;
    std::vector<std::shared_ptr<ClientConnection>> fConnections GUARDED_BY(fMutex);
};

}  // namespace vxdemo
