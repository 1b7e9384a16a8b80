#include "HistorySeries.hpp"

namespace vxdemo {

HistorySeries::HistorySeries(std::string name, std::string kind, std::string unit, std::size_t recentCapacity,
                             double recentSeconds, double longSeconds, double bucketSeconds)
    : fName(std::move(name)),
      fKind(std::move(kind)),
      fUnit(std::move(unit)),
      fRecentSeconds(recentSeconds),
      fRecent(recentCapacity),
      fLong(longSeconds, bucketSeconds) {}

void HistorySeries::record(double time, double value) {
    std::lock_guard<std::mutex> lock(fMutex);
    if (!fRecent.empty() && time < fRecent.back().time) time = fRecent.back().time;
    fRecent.push({time, value});
    while (fRecent.size() > 1 && fRecent.front().time < time - fRecentSeconds) fRecent.popFront();
    fLong.add(time, value);
}

std::size_t HistorySeries::storageBytes() const {
    std::lock_guard<std::mutex> lock(fMutex);
    return fRecent.storageBytes() + fLong.storageBytes();
}

}  // namespace vxdemo
