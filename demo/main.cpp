// vx_demo_host: loads the plug-in, runs a model and serves its blocks to
// browsers. See docs/demo-host.md.
#include "AtomicFile.hpp"
#include "CommandLine.hpp"
#include "DemoHost.hpp"
#include "PluginSearch.hpp"
#include "StdinReader.hpp"
#include "WebServer.hpp"

#include <Poco/Exception.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <exception>
#include <pthread.h>
#include <string>
#include <vector>

// The plug-in module relative to this program: where `cmake --install` puts
// it, then where the build tree has it.
#ifndef VX_PLUGIN_INSTALLED
#define VX_PLUGIN_INSTALLED "../lib/customwebblocks/libcustomwebblocks.so"
#endif
#ifndef VX_PLUGIN_BUILT
#define VX_PLUGIN_BUILT "../libcustomwebblocks.so"
#endif

int main(int argc, char** argv) {
    vxdemo::Options options;
    try {
        const std::string plugin =
            vxdemo::findPluginModule(vxdemo::executableDirectory(), {VX_PLUGIN_INSTALLED, VX_PLUGIN_BUILT});
        options = vxdemo::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), plugin);
    } catch (const vxdemo::UsageError& e) {
        std::fprintf(stderr, "vx_demo_host: %s\n%s", e.what(), vxdemo::usageText().c_str());
        return 2;
    }
    if (options.help) {
        std::printf("%s", vxdemo::usageText().c_str());
        return 0;
    }

    // Every thread started from here on inherits the mask: the signals are
    // taken by the wait below, never by a worker in the middle of its work.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);  // a browser that went away is seen as a send error

    try {
        vxdemo::checkTemporaryDirectory(options.stateDir, options.saveTo.empty() ? options.modelFile : options.saveTo);
    } catch (const vxdemo::FileError& e) {
        std::fprintf(stderr, "vx_demo_host: %s\n", e.what());
        return 2;
    }

    vxdemo::DemoHost::Settings settings{options.pluginPath, options.modelFile, options.saveTo, options.rate,
                                        options.stateDir, {}};
    settings.mqtt.url = options.mqttUrl;
    settings.mqtt.caFile = options.mqttCaFile;
    try {
        vxdemo::takeMqttPassword(settings.mqtt, options.mqttPasswordFile);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vx_demo_host: %s\n", e.what());
        return 2;
    }
    vxdemo::DemoHost host(std::move(settings));
    try {
        host.start();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vx_demo_host: %s\n", e.what());
        return 1;
    }

    std::unique_ptr<vxdemo::WebServer> server;
    try {
        server = std::make_unique<vxdemo::WebServer>(host, options.bindAddress, options.port, options.extraHosts);
        server->start();
    } catch (const Poco::Exception& e) {
        std::fprintf(stderr, "vx_demo_host: cannot serve on %s:%d: %s\n", options.bindAddress.c_str(), options.port,
                     e.displayText().c_str());
        return 1;
    }
    std::printf("Serving %s\n", server->url().c_str());
    std::fflush(stdout);

    vxdemo::StdinReader reader(host);
    reader.start();

    while (!host.quitRequested()) {
        timespec wait{0, 200 * 1000 * 1000};
        int sig = sigtimedwait(&stopSignals, nullptr, &wait);
        if (sig == SIGINT || sig == SIGTERM) break;
    }
    std::fprintf(stderr, "vx_demo_host: stopping\n");
    reader.stop();
    server->stop();
    host.stop();
    return 0;
}
