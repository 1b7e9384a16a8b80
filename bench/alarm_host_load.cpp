// vx_alarm_host_load: alarm definitions evaluated in the real host. Writes a
// model of 50 sine signals and N alarm definitions on them (and a tenth on a
// parameter), with limits the signals cross several times a minute, starts
// vx_hmi_server on it (so the alarms are journaled, as a model's are) with no
// browser, and prints the host's CPU share of one core and the goal.
// Traffic stays on 127.0.0.1; the host and its files are removed at the end.
//
//   vx_alarm_host_load --host build/release/server/app/vx_hmi_server
//                      [--alarms 10000] [--rate 100] [--seconds 5]
#include "load_support.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

std::string alarmModel(int alarms, double rate) {
    constexpr int kSignals = 50;
    std::ostringstream out;
    out << "{\"format\":\"vx-demo-model/1\",\"name\":\"alarmload\",\"rate\":" << rate
        << ",\"parameters\":{\"setpoint\":50},\"variables\":{},\"signals\":[";
    for (int i = 0; i < kSignals; ++i) {
        out << (i ? "," : "") << "{\"name\":\"s" << i << "\",\"kind\":\"sine\",\"amplitude\":50,\"frequency\":"
            << 0.05 + 0.01 * (i % 10) << ",\"offset\":50,\"phase\":" << (i * 37) % 360 << "}";
    }
    out << "],\"blocks\":[],\"alarms\":[";
    for (int i = 0; i < alarms; ++i) {
        out << (i ? "," : "") << "{\"name\":\"a" << i << "\",\"signal\":\""
            << (i % 10 == 9 ? std::string("setpoint") : "s" + std::to_string(i % kSignals)) << "\",";
        switch (i % 4) {
            case 0: out << "\"high\":80,\"deadband\":2"; break;
            case 1: out << "\"high\":80,\"highHigh\":95,\"low\":10,\"lowLow\":2,\"onDelay\":0.5"; break;
            case 2: out << "\"low\":20,\"offDelay\":1"; break;
            default: out << "\"high\":" << 60 + i % 30 << ",\"low\":" << 10 + i % 20; break;
        }
        out << ",\"priority\":" << 1 + i % 4 << ",\"message\":\"limit " << i << "\"}";
    }
    out << "]}";
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    std::string hostPath;
    int alarms = 10000;
    double rate = 100, seconds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--host") hostPath = argv[i + 1];
        else if (a == "--alarms") alarms = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--rate") rate = std::max(1.0, std::atof(argv[i + 1]));
        else if (a == "--seconds") seconds = std::max(1.0, std::atof(argv[i + 1]));
    }
    if (hostPath.empty()) {
        std::fprintf(stderr, "usage: vx_alarm_host_load --host PATH [--alarms N] [--rate HZ] [--seconds S]\n");
        return 2;
    }
    char dir[] = "/tmp/vx_alarm_host_load_XXXXXX";
    if (!mkdtemp(dir)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string modelPath = std::string(dir) + "/alarms.json";
    {
        std::ofstream f(modelPath);
        f << alarmModel(alarms, rate);
    }
    int status = 0;
    {
        vxbench::ChildProcess host(hostPath, {"--model", modelPath, "--port", "0", "--rate", std::to_string(rate)});
        const int port = host.waitForPort(std::chrono::seconds(60));
        if (port <= 0) {
            std::fprintf(stderr, "the host did not start:\n%s\n", host.output().c_str());
            status = 1;
        } else {
            std::this_thread::sleep_for(std::chrono::seconds(1));  // settle
            const double before = vxbench::cpuSeconds(host.pid());
            const Clock::time_point start = Clock::now();
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            const double wall = std::chrono::duration<double>(Clock::now() - start).count();
            const double share = (vxbench::cpuSeconds(host.pid()) - before) / wall;
            std::printf("%d alarm definitions at %g Hz in the host, no browser: %.1f %% of one core\n", alarms, rate,
                        100 * share);
            std::printf("goal: 10 000 alarm definitions at 100 Hz in the host under 10%% of one core: %.1f %%: %s\n",
                        100 * share, share < 0.10 ? "met" : "MISSED");
        }
        host.stop();
    }
    std::system((std::string("rm -rf ") + dir).c_str());
    return status;
}
