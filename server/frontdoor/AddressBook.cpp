/*
 * Counts a client address's open connections and requests in flight in one map entry, made by the
 * first add and erased when both counts are back at 0, so that the map does not keep addresses
 * that have gone. Each add needs one matching remove.
 */
#include "AddressBook.hpp"

namespace vxdemo {

std::size_t AddressBook::connections(const std::string& address) const {
    const auto it = fEntries.find(address);
    return it == fEntries.end() ? 0 : it->second.connections;
}

std::size_t AddressBook::inFlight(const std::string& address) const {
    const auto it = fEntries.find(address);
    return it == fEntries.end() ? 0 : it->second.inFlight;
}

void AddressBook::removeConnection(const std::string& address) {
    const auto it = fEntries.find(address);
    if (it == fEntries.end()) return;
    // Stops at 0, as the unsigned count would wrap round to its largest value.
    if (it->second.connections > 0) --it->second.connections;
    forgetIfUnused(address);
}

void AddressBook::removeInFlight(const std::string& address) {
    const auto it = fEntries.find(address);
    if (it == fEntries.end()) return;
    if (it->second.inFlight > 0) --it->second.inFlight;
    forgetIfUnused(address);
}

void AddressBook::forgetIfUnused(const std::string& address) {
    const auto it = fEntries.find(address);
    if (it != fEntries.end() && it->second.connections == 0 && it->second.inFlight == 0) fEntries.erase(it);
}

}  // namespace vxdemo
