// The connected browsers. Broadcasts go to every open connection; a
// connection that cannot take a message is dropped from the hub.
// Thread-safe.
#pragma once

#include "ClientConnection.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vxdemo {

class ClientHub {
public:
    void add(const std::shared_ptr<ClientConnection>& connection);
    void remove(const std::shared_ptr<ClientConnection>& connection);
    void broadcast(const std::string& text);
    /// Sends a close frame to every connection (host shutdown).
    void closeAll();
    std::size_t size() const;

private:
    mutable std::mutex fMutex;
    std::vector<std::shared_ptr<ClientConnection>> fConnections;
};

}  // namespace vxdemo
