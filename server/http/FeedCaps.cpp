/*
 * Counts open feeds in total, per address and per session, and admits a new one only while the
 * counts that apply to it are below their limits. take() hands out a Place, whose destructor calls
 * release() to undo the same counts. The Place keeps its own copies of both keys, so what is given
 * back matches what was taken.
 */
#include "FeedCaps.hpp"

namespace vxdemo {

FeedCaps::Place::Place(FeedCaps& caps, std::string address, std::string session)
    : fCaps(caps), fAddress(std::move(address)), fSession(std::move(session)) {}

FeedCaps::Place::~Place() { fCaps.release(fAddress, fSession); }

std::unique_ptr<FeedCaps::Place> FeedCaps::take(const std::string& address, const std::string& session,
                                                Refusal& refusal) {
    // Checking and counting share one lock; otherwise two threads could both get the last place.
    MutexLock lock(fMutex);
    // The first full cap in this order is the one reported. count() comes before operator[], which
    // would insert a zero entry for each refused address.
    refusal = fOpen >= fLimits.total                                                    ? Refusal::Total
              : fByAddress.count(address) && fByAddress[address] >= fLimits.perAddress ? Refusal::Address
              : !session.empty() && fBySession.count(session) && fBySession[session] >= fLimits.perSession
                  ? Refusal::Session
                  : Refusal::None;
    if (refusal != Refusal::None) return nullptr;
    ++fOpen;
    ++fByAddress[address];
    if (!session.empty()) ++fBySession[session];
    return std::unique_ptr<Place>(new Place(*this, address, session));
}

void FeedCaps::release(const std::string& address, const std::string& session) {
    MutexLock lock(fMutex);
    --fOpen;
    // Counts that reach zero go, so the maps hold only open feeds.
    if (--fByAddress[address] == 0) fByAddress.erase(address);
    // Mirrors take(): an empty session was never counted, and decrementing a fresh zero would
    // wrap.
    if (!session.empty() && --fBySession[session] == 0) fBySession.erase(session);
}

std::string FeedCaps::refusalText(Refusal refusal) const {
    switch (refusal) {
        case Refusal::Total:
            return "too many browsers connected (" + std::to_string(fLimits.total) + " at most)";
        case Refusal::Address:
            return "too many feeds from this address (" + std::to_string(fLimits.perAddress) + " at most)";
        case Refusal::Session:
            return "too many feeds for this login (" + std::to_string(fLimits.perSession) +
                   " at most); close another of its pages first";
        case Refusal::None:
            break;
    }
    return {};
}

std::size_t FeedCaps::open() const {
    MutexLock lock(fMutex);
    return fOpen;
}

}  // namespace vxdemo
