// Per client address: its open connections and its requests in flight (with
// a worker or queued for one), so that one address cannot take every
// connection or every worker. Owned and used by the front door's loop
// thread only.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

namespace vxdemo {

class AddressBook {
public:
    std::size_t connections(const std::string& address) const;
    std::size_t inFlight(const std::string& address) const;
    void addConnection(const std::string& address) { ++fEntries[address].connections; }
    void removeConnection(const std::string& address);
    void addInFlight(const std::string& address) { ++fEntries[address].inFlight; }
    void removeInFlight(const std::string& address);
    /// Addresses with anything counted (forgotten once both counts are 0).
    std::size_t size() const { return fEntries.size(); }

private:
    struct Entry {
        std::size_t connections = 0;
        std::size_t inFlight = 0;
    };
    void forgetIfUnused(const std::string& address);
    std::unordered_map<std::string, Entry> fEntries;
};

}  // namespace vxdemo
