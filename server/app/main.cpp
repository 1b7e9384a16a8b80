// vx_hmi_server: loads the plug-in, runs a model and serves its blocks to
// browsers. See docs/server.md.
#include "AccessAudit.hpp"
#include "AccessControl.hpp"
#include "AtomicFile.hpp"
#include "CommandLine.hpp"
#include "ImageStore.hpp"
#include "StartupPaths.hpp"
#include "ServerHost.hpp"
#include "MqttBridge.hpp"
#include "PluginSearch.hpp"
#include "TlsSetup.hpp"
#include "StdinReader.hpp"
#include "WebServer.hpp"

#include <Poco/Exception.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

// The plug-in module relative to this program: where `cmake --install` puts
// it, then where the build tree has it.
#ifndef VX_PLUGIN_INSTALLED
#define VX_PLUGIN_INSTALLED "../lib/customwebblocks/libcustomwebblocks.so"
#endif
#ifndef VX_PLUGIN_BUILT
#define VX_PLUGIN_BUILT "../libcustomwebblocks.so"
#endif

namespace {

/// --hash-password: the password comes on standard input (never as an
/// argument, where other users of the machine could read it).
int hashPasswordFromStdin() {
    std::string password;
    std::getline(std::cin, password);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (password.empty()) {
        std::fprintf(stderr, "vx_hmi_server: --hash-password: no password on standard input\n");
        return 2;
    }
    try {
        std::printf("%s\n", vxdemo::hashPassword(password).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vx_hmi_server: %s\n", e.what());
        return 1;
    }
    return 0;
}

/// This server's name in a shared history database: --server-name, else the host's.
std::string serverName(const vxdemo::Options& o) {
    if (!o.serverName.empty()) return o.serverName;
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "server";
    return host;
}

/// The first line of --history-db-password-file. Throws when it cannot be read or is empty.
std::string historyPassword(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("--history-db-password-file: cannot read '" + file + "'");
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) throw std::runtime_error("--history-db-password-file: '" + file + "' holds no password");
    return line;
}

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

/// Where the host keeps what outlives it (sessions): --state-dir, else
/// beside the save file, else beside the users file.
std::string stateDirectory(const vxdemo::Options& o) {
    if (!o.stateDir.empty()) return o.stateDir;
    if (!o.saveTo.empty()) return directoryOf(o.saveTo);
    if (!o.modelFile.empty()) return directoryOf(o.modelFile);
    return directoryOf(o.usersFile);
}

vxdemo::AccessControl::Settings accessSettings(const vxdemo::Options& o) {
    vxdemo::AccessControl::Settings s;
    s.usersFile = o.usersFile;
    s.apiTokenFile = o.apiTokenFile;
    s.auditFile = o.auditFile;
    if (s.auditFile.empty() && !o.usersFile.empty()) {
        const std::size_t slash = o.usersFile.rfind('/');
        s.auditFile = (slash == std::string::npos ? std::string() : o.usersFile.substr(0, slash + 1)) + "audit.sqlite";
    }
    s.auditRetention = std::chrono::hours(24 * o.auditRetentionDays);
    s.journalLimits.maxQueuedBytes = static_cast<std::size_t>(o.journalQueueMiB) << 20;
    s.journalLimits.maxSpillBytes = static_cast<std::uint64_t>(o.journalSpillMiB) << 20;
    s.journalLimits.recoverDamaged = o.journalRecover;
    s.sessionLimits.idle = std::chrono::minutes(o.sessionIdleMinutes);
    s.sessionLimits.maxAge = std::chrono::hours(o.sessionMaxAgeHours);
    if (!o.usersFile.empty()) s.sessionFile = stateDirectory(o) + "/sessions.sqlite";
    s.tls = !o.tlsCert.empty();
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    vxdemo::Options options;
    try {
        const std::string plugin =
            vxdemo::findPluginModule(vxdemo::executableDirectory(), {VX_PLUGIN_INSTALLED, VX_PLUGIN_BUILT});
        options = vxdemo::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), plugin);
    } catch (const vxdemo::UsageError& e) {
        std::fprintf(stderr, "vx_hmi_server: %s\n%s", e.what(), vxdemo::usageText().c_str());
        return 2;
    }
    if (options.help) {
        std::printf("%s", vxdemo::usageText().c_str());
        return 0;
    }
    if (options.hashPassword) return hashPasswordFromStdin();
    const std::string refusal =
        vxdemo::bindRefusal(options.bindAddress, !options.usersFile.empty(), !options.tlsCert.empty());
    if (!refusal.empty()) {
        std::fprintf(stderr, "vx_hmi_server: %s\n", refusal.c_str());
        return 2;
    }
    if (const std::string path = vxdemo::startupPathRefusal(options); !path.empty()) {
        std::fprintf(stderr, "vx_hmi_server: refusing to start: %s\n", path.c_str());
        return 2;
    }
    if (const std::string open = vxdemo::secretFileRefusal(options); !open.empty()) {
        std::fprintf(stderr, "vx_hmi_server: refusing to start: %s\n", open.c_str());
        return 2;
    }
    // Every thread started from here on inherits the mask (the audit
    // journal's writer is the first): the signals are taken by the wait
    // below, never by a worker in the middle of its work.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);  // a browser that went away is seen as a send error
    // A file size limit makes a write fail (EFBIG), which the journal and the
    // save report, instead of ending the host.
    std::signal(SIGXFSZ, SIG_IGN);

    std::unique_ptr<vxdemo::TlsLibrary> tlsLibrary;
    Poco::Net::Context::Ptr tls;
    std::unique_ptr<vxdemo::AccessControl> access;
    try {
        if (!options.tlsCert.empty()) {
            tlsLibrary = std::make_unique<vxdemo::TlsLibrary>();
            tls = vxdemo::makeTlsServerContext(options.tlsCert, options.tlsKey);
        }
        access = std::make_unique<vxdemo::AccessControl>(accessSettings(options));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vx_hmi_server: %s\n", e.what());
        return 1;
    }

    try {
        vxdemo::checkTemporaryDirectory(options.stateDir, options.saveTo.empty() ? options.modelFile : options.saveTo);
    } catch (const vxdemo::FileError& e) {
        std::fprintf(stderr, "vx_hmi_server: %s\n", e.what());
        return 2;
    }

    // Set by name: the settings grow, and a place in a list is easily missed.
    vxdemo::ServerHost::Settings settings;
    settings.pluginPath = options.pluginPath;
    settings.modelFile = options.modelFile;
    settings.saveTo = options.saveTo;
    settings.rate = options.rate;
    settings.stateDir = options.stateDir;
    // What operators, scripts and sources set outlives the host, where it
    // has a place for its state (never the working directory by chance).
    if (!options.stateDir.empty() || !options.saveTo.empty() || !options.modelFile.empty()) {
        settings.keptValuesFile = stateDirectory(options) + "/values.sqlite";
    }
    // The alarm journal: a file of its own when asked for or when there is
    // no audit journal, else the audit journal's database.
    settings.alarmDatabasePath = vxdemo::alarmDatabasePath(options);
    settings.maxShelveSeconds = options.shelveMaxHours * 3600.0;
    settings.alarmJournalLimits.maxQueuedBytes = static_cast<std::size_t>(options.journalQueueMiB) << 20;
    settings.alarmJournalLimits.maxSpillBytes = static_cast<std::uint64_t>(options.journalSpillMiB) << 20;
    settings.alarmJournalLimits.recoverDamaged = options.journalRecover;
    if (settings.alarmDatabasePath.empty() && access->journal()) {
        settings.alarmDatabase = &access->journal()->database();
    }
    settings.history.recentSeconds = options.historyRecentSeconds;
    settings.history.longSeconds = options.historyLongSeconds;
    settings.history.bucketSeconds = options.historyBucketSeconds;
    settings.historian.path = vxdemo::historyDatabasePath(options);
    settings.historian.server = serverName(options);
    try {
        if (!options.historyDbPasswordFile.empty()) settings.historian.password = historyPassword(options.historyDbPasswordFile);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vx_hmi_server: %s\n", e.what());
        return 2;
    }
    settings.historian.rawKeepMs = static_cast<std::int64_t>(options.historyRawKeepSeconds * 1000);
    settings.historian.tiers = {{1000, static_cast<std::int64_t>(options.historySecondKeepSeconds * 1000)},
                                {60000, static_cast<std::int64_t>(options.historyMinuteKeepSeconds * 1000)},
                                {3600000, static_cast<std::int64_t>(options.historyHourKeepSeconds * 1000)}};
    settings.mqtt.url = options.mqttUrl;
    settings.mqtt.caFile = options.mqttCaFile;
    settings.mqtt.allowPlainPassword = options.mqttAllowPlainPassword;
    try {
        vxdemo::takeMqttPassword(settings.mqtt, options.mqttPasswordFile);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vx_hmi_server: %s\n", e.what());
        return 2;
    }
    if (const std::string why = vxdemo::mqttPasswordRefusal(settings.mqtt); !why.empty()) {
        std::fprintf(stderr, "vx_hmi_server: %s\n", why.c_str());
        return 2;
    }
    vxdemo::ServerHost host(std::move(settings));
    host.setWriteObserver(vxdemo::auditWrites(*access));
    host.setWriteGate([&access] { return vxdemo::writeRefusal(*access); });
    host.setAuditJournalStatus([&access]() -> std::optional<vxdemo::JournalStatus> {
        if (!access->journal()) return std::nullopt;
        return access->journal()->status();
    });
    host.setCallerNames([&access](std::uint64_t id) { return access->callerOf(id).user; });
    try {
        host.start();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vx_hmi_server: %s\n", e.what());
        return 1;
    }

    // Uploaded images beside the host's other state; without a place for it, in memory.
    const bool placed = !options.stateDir.empty() || !options.saveTo.empty() || !options.modelFile.empty();
    vxdemo::ImageStore images(placed ? stateDirectory(options) + "/images" : std::string());
    std::unique_ptr<vxdemo::WebServer> server;
    try {
        vxdemo::WebServer::Limits limits;
        limits.feeds.perAddress = static_cast<std::size_t>(options.feedsPerAddress);
        server = std::make_unique<vxdemo::WebServer>(host, *access, options.bindAddress, options.port,
                                                     options.extraHosts, tls, limits);
        server->setFrameDeadline(std::chrono::milliseconds(static_cast<long>(options.wsFrameDeadlineSeconds * 1000)));
        server->setWebSocketDeflate(options.wsDeflate);
        server->setImages(&images);
        server->start();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vx_hmi_server: cannot serve on %s:%d: %s\n", options.bindAddress.c_str(), options.port,
                     e.what());
        return 1;
    }
    std::printf("Serving %s\n", server->url().c_str());
    std::fflush(stdout);

    vxdemo::StdinReader reader(host);
    reader.setObserver([&access](const vxdemo::ScriptRequest& script, bool ok) {
        vxdemo::auditConsoleScript(*access, script, ok);
    });
    reader.start();

    while (!host.quitRequested()) {
        timespec wait{0, 200 * 1000 * 1000};
        int sig = sigtimedwait(&stopSignals, nullptr, &wait);
        if (sig == SIGINT || sig == SIGTERM) break;
        if (sig == SIGHUP) {
            std::string error;
            if (access->reloadUsers(error)) {
                std::fprintf(stderr, "vx_hmi_server: users file read again\n");
            } else {
                std::fprintf(stderr, "vx_hmi_server: users file refused, the previous users stay: %s\n", error.c_str());
            }
        }
    }
    std::fprintf(stderr, "vx_hmi_server: stopping\n");
    reader.stop();
    server->stop();
    host.stop();
    // What still waits is written on the way out (bounded: see JournalDatabase).
    return 0;
}
