// How many browser feeds (/ws) may be open: in all, per client address and
// per session, so that one address or one login cannot take every place.
// A place is taken at the upgrade and given back when the Place is
// destroyed (the feed ended, or its upgrade never completed). Any thread.
#pragma once

#include "ThreadAnnotations.hpp"

#include <cstddef>
#include <map>
#include <memory>
#include <string>

namespace vxdemo {

class FeedCaps {
public:
    struct Limits {
        std::size_t total = 500;
        std::size_t perAddress = 64;
        std::size_t perSession = 8;  ///< not counted without a session (no users file)
    };

    /// One feed's place; gives it back when destroyed.
    class Place {
    public:
        ~Place();
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;

    private:
        friend class FeedCaps;
        Place(FeedCaps& caps, std::string address, std::string session);
        FeedCaps& fCaps;
        const std::string fAddress, fSession;
    };

    /// Which cap refused a feed.
    enum class Refusal { None, Total, Address, Session };

    explicit FeedCaps(Limits limits) : fLimits(limits) {}

    /// A place for a feed of `address` and `session` (empty: none), or null
    /// with `refusal` set to the cap that is full. The Place must not
    /// outlive this object.
    std::unique_ptr<Place> take(const std::string& address, const std::string& session, Refusal& refusal);
    /// The answer's text for a refusal ("too many ... (N at most)").
    std::string refusalText(Refusal refusal) const;

    std::size_t open() const;
    const Limits& limits() const { return fLimits; }

private:
    void release(const std::string& address, const std::string& session);

    const Limits fLimits;
    mutable Mutex fMutex;
    std::size_t fOpen GUARDED_BY(fMutex) = 0;
    std::map<std::string, std::size_t> fByAddress GUARDED_BY(fMutex);
    std::map<std::string, std::size_t> fBySession GUARDED_BY(fMutex);
};

}  // namespace vxdemo
