#include "ClientHub.hpp"

#include <algorithm>

namespace vxdemo {

void ClientHub::add(const std::shared_ptr<ClientConnection>& connection) {
    MutexLock lock(fMutex);
    if (connection->gone || !connection->isOpen()) return;
    fConnections.push_back(connection);
}

void ClientHub::remove(const std::shared_ptr<ClientConnection>& connection) {
    MutexLock lock(fMutex);
    connection->gone = true;
    fConnections.erase(std::remove(fConnections.begin(), fConnections.end(), connection), fConnections.end());
}

void ClientHub::broadcast(const std::shared_ptr<const SharedFrame>& frame) {
    std::vector<std::shared_ptr<ClientConnection>> targets;
    {
        MutexLock lock(fMutex);
        if (fConnections.empty()) return;
        targets = fConnections;
    }
    std::vector<std::shared_ptr<ClientConnection>> failed;
    for (const auto& c : targets) {
        if (!c->send(frame)) failed.push_back(c);
    }
    for (const auto& c : failed) remove(c);
}

void ClientHub::closeAll() {
    std::vector<std::shared_ptr<ClientConnection>> targets;
    {
        MutexLock lock(fMutex);
        targets.swap(fConnections);
        for (const auto& c : targets) c->gone = true;
    }
    for (const auto& c : targets) c->close(1001, "host shutting down");
}

std::size_t ClientHub::size() const {
    MutexLock lock(fMutex);
    return fConnections.size();
}

}  // namespace vxdemo
