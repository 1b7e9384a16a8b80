// What a save and a new browser cost the block thread, in process with the
// real plug-in: the load tool's model of N gauges (every block with the
// library's default document), each operation timed on this thread's CPU
// clock, the median of many, before (the work the host used to do there)
// and now. Run by hand:
//   <build-dir>/bench/vx_save_cost [blocks]
#include "load_support.hpp"

#include "AlarmEngine.hpp"
#include "GreetingCache.hpp"
#include "Model.hpp"
#include "ModelFile.hpp"
#include "PluginModule.hpp"
#include "TurnChanges.hpp"
#include "WireProtocol.hpp"

#include "host/block_context.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

/// The median of `runs` timings of `body`, in milliseconds: its CPU time on
/// this thread, or what it returns when it times itself (seconds).
template <typename Body>
double medianMs(int runs, Body body) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const double start = threadCpuSeconds();
        if constexpr (std::is_same_v<decltype(body()), double>) {
            t.push_back(body() * 1e3);
        } else {
            body();
            t.push_back((threadCpuSeconds() - start) * 1e3);
        }
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int blocks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    vxdemo::PluginModule plugin(VX_PLUGIN_PATH);
    VxBlockContext registration;
    std::vector<std::string> notes;
    plugin.registerAll(&registration, notes);
    std::vector<std::string> warnings;
    auto model = vxdemo::Model::build(vxdemo::parseModelFile(vxbench::generatedModel(blocks, 100)),
                                      [&](const std::string& kind) { return plugin.prototype(kind); }, warnings);
    model->start(warnings);
    model->step(0.01);

    std::size_t bytes = 0;
    // A save: the host used to make the file's text on the block thread;
    // now it copies the description there and the disk writer makes the text.
    const double saveBefore = medianMs(21, [&] { bytes = vxdemo::writeModelFile(model->describe()).size(); });
    std::shared_ptr<const vxdemo::ModelDescription> snapshot;
    const double saveAfter =
        medianMs(21, [&] { snapshot = std::make_shared<const vxdemo::ModelDescription>(model->describe()); });
    std::printf("save, %d blocks (%zu bytes of model file): the block thread spent %.2f ms making the text there, "
                "now %.2f ms for the snapshot (goal: save costs the block thread < 2 ms at 500 blocks)%s\n",
                blocks, bytes, saveBefore, saveAfter, blocks == 500 && saveAfter >= 2 ? " MISSED" : "");

    // A new browser: the hello, the model state and every alarm. The host
    // used to make every block's record for each; now it keeps them
    // (GreetingCache) while the model steps, and writes in the values.
    const vxdemo::AlarmEngine alarms({});
    const double greetBefore = medianMs(21, [&] {
        bytes = vxdemo::wire::encodeHello(*model, 100).size() + vxdemo::wire::encodeModelState(*model).size() +
                vxdemo::wire::encodeAlarms(alarms, {}, true).size();
    });
    vxdemo::GreetingCache greetings;
    vxdemo::TurnChanges stepped;
    stepped.model = model.get();
    stepped.step = true;
    stepped.allValues = true;
    auto stepOnce = [&] {
        model->step(0.01);
        greetings.onTurn(stepped);
    };
    stepOnce();
    greetings.hello(*model, 100);
    const double greetAfter = medianMs(21, [&] {
        stepOnce();  // on the step's own clock: not counted below
        const double start = threadCpuSeconds();
        bytes = greetings.hello(*model, 100).size() + vxdemo::wire::encodeModelState(*model).size() +
                vxdemo::wire::encodeAlarms(alarms, {}, true).size();
        const double spent = threadCpuSeconds() - start;
        stepOnce();
        return spent;
    });
    std::printf("new browser, %d blocks (%zu bytes): hello, model state and alarms took the block thread %.2f ms, "
                "now %.2f ms from the kept records (goal: < 1 ms at 500 blocks)%s\n",
                blocks, bytes, greetBefore, greetAfter, blocks == 500 && greetAfter >= 1 ? " MISSED" : "");
    return 0;
}
