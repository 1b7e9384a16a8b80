// One bucket of an aggregate tier as the writer builds it: count, worst
// quality, and over the good samples with finite values their count, sum,
// extremes, first and last. Pure; owned by the writer thread.
#pragma once

#include "ValueQuality.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace vxdemo {

struct TierBucket {
    std::int64_t count = 0;
    std::int64_t good = 0;  ///< good samples with a finite value
    double sum = 0;
    double min = std::numeric_limits<double>::quiet_NaN();
    double max = std::numeric_limits<double>::quiet_NaN();
    double first = std::numeric_limits<double>::quiet_NaN();
    double last = std::numeric_limits<double>::quiet_NaN();
    Quality worst = Quality::Good;

    void add(double v, Quality q) {
        ++count;
        if (q > worst) worst = q;
        // A value that is not good is no reading.
        if (q != Quality::Good || !std::isfinite(v)) return;
        if (good == 0) {
            min = max = first = v;
        } else {
            min = std::min(min, v);
            max = std::max(max, v);
        }
        last = v;
        sum += v;
        ++good;
    }
    double mean() const { return good ? sum / static_cast<double>(good) : std::numeric_limits<double>::quiet_NaN(); }
};

}  // namespace vxdemo
