// Who last changed each value from a browser, so that a device's refusal of
// the write that followed reaches the control that made it: as the host's
// answer to that request (the page shows "not written: REASON" on that block
// and puts the control back to the value it holds), not only as the value's
// bad quality, which the next good poll clears.
//
// Block thread only (ServerHost owns it). At most one entry per value name.
#pragma once

#include <Poco/Dynamic/Var.h>

#include <map>
#include <memory>
#include <string>

namespace vxdemo {

class ClientConnection;

class DeviceWriteAskers {
public:
    /// A browser's request `id` on `connection` changed `name`.
    void noteChange(const std::string& name, const std::shared_ptr<ClientConnection>& connection,
                    const Poco::Dynamic::Var& id);
    /// A device answered the write of `name`: on a refusal, the request that
    /// asked last (its connection still open) hears `message`. The request
    /// is forgotten either way; a write no browser asked for tells no one.
    void answered(const std::string& name, bool ok, const std::string& message);
    /// A new model: the requests were about the old one's blocks.
    void clear() { fAskers.clear(); }

private:
    struct Asker {
        std::weak_ptr<ClientConnection> connection;
        Poco::Dynamic::Var id;
    };
    std::map<std::string, Asker> fAskers;
};

}  // namespace vxdemo
