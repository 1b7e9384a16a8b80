/*
 * Keeps, per value name, the latest browser request that changed it and passes a device's refusal
 * back to that request once.
 */
#include "DeviceWriteAskers.hpp"

#include "ClientConnection.hpp"
#include "WireProtocol.hpp"

namespace vxdemo {

void DeviceWriteAskers::noteChange(const std::string& name, const std::shared_ptr<ClientConnection>& connection,
                                   const Poco::Dynamic::Var& id) {
    fAskers[name] = Asker{connection, id};
}

void DeviceWriteAskers::answered(const std::string& name, bool ok, const std::string& message) {
    auto it = fAskers.find(name);
    if (it == fAskers.end()) return;
    // Copied before the erase, which destroys the entry the iterator points to.
    const Asker asker = it->second;
    fAskers.erase(it);
    if (ok) return;
    if (std::shared_ptr<ClientConnection> c = asker.connection.lock()) c->send(wire::encodeError(message, asker.id));
}

}  // namespace vxdemo
