// The model's own share of the host's work with every value stamped: a step
// of the load tool's model (500 sine signals and a lag on a parameter,
// no blocks) and its model message, on the thread's CPU time. Run by hand:
//   <build-dir>/bench/vx_model_load [signals] [steps]
// It prints both figures and what they cost at 100 Hz with the message ten
// times a second, against the goal: at most 1.1x what the same work took
// before values carried quality and time (measured then on this machine:
// 34 us a step, 193 us a message, 0.53 % of one core).
#include "Model.hpp"
#include "ModelFile.hpp"
#include "WireProtocol.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::string loadModel(int signals) {
    std::string text = "{\"name\":\"load\",\"rate\":100,\"parameters\":{\"throttle\":20},\"variables\":{},\"signals\":[";
    for (int i = 0; i < signals; ++i) {
        text += std::string(i ? "," : "") + "{\"name\":\"s" + std::to_string(i) +
                "\",\"kind\":\"sine\",\"amplitude\":40,\"frequency\":0.5,\"offset\":50,\"phase\":" +
                std::to_string(i % 360) + "}";
    }
    return text + ",{\"name\":\"follow\",\"kind\":\"lag\",\"input\":\"throttle\",\"timeConstant\":0.2}]}";
}

/// The median of five timings of `body` run `count` times, in microseconds per run.
template <typename Body>
double medianMicroseconds(int count, Body body) {
    std::vector<double> runs;
    for (int rep = 0; rep < 5; ++rep) {
        const double start = threadCpuSeconds();
        for (int i = 0; i < count; ++i) body();
        runs.push_back((threadCpuSeconds() - start) * 1e6 / count);
    }
    std::sort(runs.begin(), runs.end());
    return runs[2];
}

}  // namespace

int main(int argc, char** argv) {
    const int signals = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    const int steps = argc > 2 ? std::max(100, std::atoi(argv[2])) : 20000;
    std::vector<std::string> warnings;
    auto model = vxdemo::Model::build(vxdemo::parseModelFile(loadModel(signals)),
                                      [](const std::string&) { return nullptr; }, warnings);
    model->start(warnings);
    const double step = medianMicroseconds(steps, [&] { model->step(0.01); });
    std::size_t bytes = 0;
    const double message =
        medianMicroseconds(std::max(1, steps / 10), [&] { bytes = vxdemo::wire::encodeModelState(*model).size(); });
    const double share = (100 * step + 10 * message) * 1e-6 * 100;
    std::printf("model step, %d signals: %.2f us\n", signals, step);
    std::printf("model message, %d signals with stamps: %.1f us, %zu bytes\n", signals, message, bytes);
    std::printf("at 100 Hz with ten messages a second: %.3f %% of one core (goal for 500 signals: at most 0.59 %%, "
                "1.1x the 0.53 %% before stamps)%s\n",
                share, signals == 500 && share > 0.59 ? " MISSED" : "");
    return 0;
}
