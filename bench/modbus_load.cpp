// vx_modbus_load: the server polling Modbus TCP devices on loopback.
//
// Starts DEVICES Modbus TCP servers (Debian's python3-pymodbus, through
// tests/server/modbus/modbus_test_server.py, each on a free loopback port,
// REGISTERS holding registers filled) and vx_hmi_server on a generated model
// with one signal per register, every device polled each POLL ms. Measures:
//   1. the host's CPU share over SECONDS and the polls each device made;
//   2. one device that stops answering (its server process stopped with
//      SIGSTOP: connections still accepted, nothing answered): the time until
//      its values are no longer good, and the other devices' polls meanwhile
//      against before;
//   3. one device that is gone (its server ended: connections refused): the
//      time until its values are stale.
// With --no-history-db the host keeps history in memory only (the database
// records every value: its share of the CPU figure).
// Prints each goal beside its figure. Traffic goes only to 127.0.0.1; every
// process started is stopped at the end.
//
//   vx_modbus_load --host build/release/server/app/vx_hmi_server [--devices 10]
//                  [--registers 200] [--poll 100] [--seconds 10] [--no-history-db]
#include "load_support.hpp"
#include "modbus_test_server.hpp"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Object = Poco::JSON::Object::Ptr;

struct Options {
    std::string host;
    int devices = 10;
    int registers = 200;
    int pollMs = 100;
    double seconds = 10;
    bool historyDb = true;
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error(a + ": missing value");
            return argv[++i];
        };
        if (a == "--host") o.host = next();
        else if (a == "--devices") o.devices = std::stoi(next());
        else if (a == "--registers") o.registers = std::stoi(next());
        else if (a == "--poll") o.pollMs = std::stoi(next());
        else if (a == "--seconds") o.seconds = std::stod(next());
        else if (a == "--no-history-db") o.historyDb = false;
        else throw std::runtime_error("unknown option " + a);
    }
    if (o.host.empty()) throw std::runtime_error("--host PATH is required");
    if (o.registers < 1 || o.registers > 1000) throw std::runtime_error("--registers: 1 to 1000");
    return o;
}

Object getJson(int port, const std::string& path) {
    Poco::Net::HTTPClientSession s("127.0.0.1", static_cast<Poco::UInt16>(port));
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, path, Poco::Net::HTTPMessage::HTTP_1_1);
    s.sendRequest(request);
    Poco::Net::HTTPResponse response;
    std::istream& in = s.receiveResponse(response);
    const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return Poco::JSON::Parser().parse(body).extract<Object>();
}

/// Requests made so far, by device name.
std::map<std::string, double> requests(int port) {
    std::map<std::string, double> out;
    Poco::JSON::Array::Ptr list = getJson(port, "/api/sources")->getArray("sources");
    for (std::size_t i = 0; i < list->size(); ++i) {
        Object o = list->getObject(static_cast<unsigned>(i));
        if (o->getValue<std::string>("protocol") == "modbus-tcp") {
            out[o->getValue<std::string>("name")] = o->getValue<double>("requests");
        }
    }
    return out;
}

std::string modelText(const Options& o, const std::vector<int>& ports) {
    std::string devices, signals;
    for (int d = 0; d < o.devices; ++d) {
        devices += std::string(d ? "," : "") + "{\"name\":\"d" + std::to_string(d) +
                   "\",\"protocol\":\"modbus-tcp\",\"host\":\"127.0.0.1\",\"port\":" + std::to_string(ports[d]) +
                   ",\"pollMs\":" + std::to_string(o.pollMs) + ",\"timeoutMs\":" + std::to_string(o.pollMs * 2) + "}";
        for (int r = 0; r < o.registers; ++r) {
            signals += std::string(signals.empty() ? "" : ",") + "{\"name\":\"d" + std::to_string(d) + "_r" +
                       std::to_string(r) + "\",\"kind\":\"modbus\",\"device\":\"d" + std::to_string(d) +
                       "\",\"table\":\"holding\",\"address\":" + std::to_string(r) + ",\"type\":\"uint16\"}";
        }
    }
    return "{\"name\":\"modbus-load\",\"rate\":50,\"devices\":[" + devices + "],\"signals\":[" + signals + "]}";
}

void goal(const char* what, double figure, const char* unit, const char* relation, double bound, bool met) {
    std::printf("  %-58s %10.2f %-4s goal %s %g  %s\n", what, figure, unit, relation, bound, met ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options o = parse(argc, argv);
        if (const std::string why = vxdemo_test::ModbusTestServer::missing(); !why.empty()) throw std::runtime_error(why);
        std::vector<std::unique_ptr<vxdemo_test::ModbusTestServer>> servers;
        std::vector<int> ports;
        for (int d = 0; d < o.devices; ++d) {
            servers.push_back(std::make_unique<vxdemo_test::ModbusTestServer>());
            if (servers.back()->port() <= 0) throw std::runtime_error("a Modbus test server did not start");
            ports.push_back(servers.back()->port());
            std::vector<int> values;
            for (int r = 0; r < o.registers; ++r) values.push_back(r + d);
            servers.back()->set('h', 0, values);
        }
        char dirTemplate[] = "/tmp/vx_modbus_load_XXXXXX";
        const std::string dir = mkdtemp(dirTemplate);
        const std::string modelFile = dir + "/model.json";
        std::ofstream(modelFile) << modelText(o, ports);
        std::vector<std::string> args = {"--port", "0", "--model", modelFile};
        if (!o.historyDb) args.insert(args.end(), {"--history-db", "off"});
        vxbench::ChildProcess host(o.host, args);
        const int port = host.waitForPort(std::chrono::seconds(20));
        if (port <= 0) throw std::runtime_error("the host did not start: " + host.output());

        std::printf("vx_modbus_load: %d devices x %d holding registers, polled every %d ms (%d values/s), history %s\n",
                    o.devices, o.registers, o.pollMs, o.devices * o.registers * 1000 / o.pollMs,
                    o.historyDb ? "in its database (the default)" : "in memory only");
        std::this_thread::sleep_for(std::chrono::seconds(2));  // connected, first polls done
        const auto before = requests(port);
        const double cpu0 = vxbench::cpuSeconds(host.pid());
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        const double cpu = (vxbench::cpuSeconds(host.pid()) - cpu0) / wall * 100;
        const auto after = requests(port);
        const int perPoll = (o.registers + 124) / 125;  // read requests in one poll
        double slowest = 1e9;
        for (const auto& d : after) slowest = std::min(slowest, (d.second - before.at(d.first)) / perPoll / wall);
        const double wanted = 1000.0 / o.pollMs;
        goal("host CPU, share of one core", cpu, "%", "<", 10, cpu < 10);
        goal("polls a second of the slowest device", slowest, "/s", ">=", 0.95 * wanted, slowest >= 0.95 * wanted);

        // One device stops answering.
        const auto quality = [&](const std::string& name) {
            return getJson(port, "/api/model")->getObject("quality")->getObject(name)->getValue<std::string>("quality");
        };
        const auto othersBefore = requests(port);
        const auto stopAt = Clock::now();
        kill(servers[0]->pid(), SIGSTOP);
        double notGoodMs = -1;
        while (Clock::now() - stopAt < std::chrono::seconds(10)) {
            if (quality("d0_r0") != "good") {
                notGoodMs = std::chrono::duration<double, std::milli>(Clock::now() - stopAt).count();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const std::string shown = quality("d0_r0");
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const double span = std::chrono::duration<double>(Clock::now() - stopAt).count();
        const auto othersAfter = requests(port);
        kill(servers[0]->pid(), SIGCONT);
        double othersSlowest = 1e9;
        for (const auto& d : othersAfter) {
            if (d.first == "d0") continue;
            othersSlowest = std::min(othersSlowest, (d.second - othersBefore.at(d.first)) / perPoll / span);
        }
        const double bound = 2.0 * o.pollMs + o.pollMs;  // timeoutMs (2 polls here) + one poll
        std::printf("  a device stops answering: its values turn %s\n", shown.c_str());
        goal("ms until its values are no longer good", notGoodMs, "ms", "<=", bound, notGoodMs >= 0 && notGoodMs <= bound);
        goal("polls a second of the slowest other device meanwhile", othersSlowest, "/s", ">=", 0.95 * wanted,
             othersSlowest >= 0.95 * wanted);

        // One device gone: its connection drops and a new one is refused.
        if (o.devices > 1) {
            const auto goneAt = Clock::now();
            servers[1]->stop();
            double staleMs = -1;
            while (Clock::now() - goneAt < std::chrono::seconds(10)) {
                if (quality("d1_r0") == "stale") {
                    staleMs = std::chrono::duration<double, std::milli>(Clock::now() - goneAt).count();
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            std::printf("  a device gone (connections refused): its values turn %s\n", quality("d1_r0").c_str());
            goal("ms until its values are stale", staleMs, "ms", "<=", bound, staleMs >= 0 && staleMs <= bound);
        }
        host.stop();
        std::filesystem::remove_all(dir);  // the model and the history database beside it
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vx_modbus_load: %s\n", e.what());
        return 1;
    }
}
