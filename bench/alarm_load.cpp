// The alarm state machine under load: 10 000 definitions (mixed limits,
// deadbands and delays) evaluated at 100 Hz on values that keep crossing
// their limits, and the share of one core it takes. Run by hand:
//   <build-dir>/bench/vx_alarm_load [definitions] [rate] [seconds]
#include "AlarmEngine.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const double rate = argc > 2 ? std::atof(argv[2]) : 100;
    const double seconds = argc > 3 ? std::atof(argv[3]) : 20;
    std::vector<vxdemo::AlarmDefinition> defs;
    for (int i = 0; i < count; ++i) {
        vxdemo::AlarmDefinition d;
        d.name = "alarm" + std::to_string(i);
        d.signal = "s";
        switch (i % 4) {
            case 0: d.high = 80; d.deadband = 2; break;
            case 1: d.high = 80; d.highHigh = 95; d.low = 10; d.lowLow = 2; d.onDelay = 0.5; break;
            case 2: d.low = 20; d.offDelay = 1; break;
            default: d.condition = true; break;
        }
        d.priority = 1 + i % 4;
        d.message = "m";
        defs.push_back(d);
    }
    vxdemo::AlarmEngine engine(defs);
    std::vector<double> values(static_cast<std::size_t>(count));
    const long steps = static_cast<long>(rate * seconds);
    std::size_t events = 0;
    const double start = threadCpuSeconds();
    for (long k = 0; k < steps; ++k) {
        const double t = static_cast<double>(k) / rate;
        // Each value swings 0..100 with its own phase: every limit is crossed
        // both ways a few times over the run.
        for (int i = 0; i < count; ++i) {
            values[static_cast<std::size_t>(i)] =
                i % 4 == 3 ? (std::sin(t + i) > 0.9 ? 1 : 0) : 50 + 50 * std::sin(0.7 * t + 0.37 * i);
        }
        engine.evaluate(t, static_cast<std::int64_t>(t * 1000), values.data());
        events += engine.takeEvents().size();
    }
    const double cpu = threadCpuSeconds() - start;
    std::printf("%d definitions at %g Hz for %g s: %.3f s of CPU, %.2f %% of one core, %zu events (%.0f per second)\n",
                count, rate, seconds, cpu, 100 * cpu / seconds, events, static_cast<double>(events) / seconds);
    return 0;
}
