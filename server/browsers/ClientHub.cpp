/*
 * Keeps the shared list of joined browsers and sends frames to it. The list and the gone marks
 * change under fMutex, while sends and closes work on a copy outside the lock, so a slow one does
 * not hold up add() or remove(). A connection whose send fails leaves through remove().
 */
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
    // Set even if the connection is not in the list yet, so an add() that comes later refuses it.
    connection->gone = true;
    fConnections.erase(std::remove(fConnections.begin(), fConnections.end(), connection), fConnections.end());
}

void ClientHub::broadcast(const std::shared_ptr<const SharedFrame>& frame) { broadcast(frame, frame); }

void ClientHub::broadcast(const std::shared_ptr<const SharedFrame>& plain,
                          const std::shared_ptr<const SharedFrame>& compact) {
    std::vector<std::shared_ptr<ClientConnection>> targets;
    {
        MutexLock lock(fMutex);
        if (fConnections.empty()) return;
        targets = fConnections;
    }
    std::vector<std::shared_ptr<ClientConnection>> failed;
    for (const auto& c : targets) {
        const std::shared_ptr<const SharedFrame>& frame = c->compactWire() ? compact : plain;
        // A null frame skips this browser and is no failure.
        if (frame && !c->send(frame)) failed.push_back(c);
    }
    for (const auto& c : failed) remove(c);
}

void ClientHub::closeAll() {
    std::vector<std::shared_ptr<ClientConnection>> targets;
    {
        MutexLock lock(fMutex);
        // Emptying the list under the lock leaves close() to run without it.
        targets.swap(fConnections);
        for (const auto& c : targets) c->gone = true;
    }
    for (const auto& c : targets) c->close(1001, "host shutting down");
}

std::size_t ClientHub::size() const {
    MutexLock lock(fMutex);
    return fConnections.size();
}

std::size_t ClientHub::count(bool compact) const {
    MutexLock lock(fMutex);
    std::size_t n = 0;
    for (const auto& c : fConnections) n += c->compactWire() == compact ? 1 : 0;
    return n;
}

}  // namespace vxdemo
