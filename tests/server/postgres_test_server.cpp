/*
 * Runs a throwaway PostgreSQL cluster for the tests as child processes. The constructor checks the
 * prerequisites, makes a temporary folder, runs initdb to its end and then starts the server; the
 * first step that fails leaves its words in fProblem and an empty fUri. fPid carries the state
 * between start() and stop(): above zero means a child that has not been reaped. The port and
 * folder are set once, so a restart finds the same address and data.
 */
#include "postgres_test_server.hpp"

#include "PostgresStore.hpp"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <glob.h>
#include <netinet/in.h>
#include <pwd.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vxdemo_test {

namespace {

/// The newest installed server's bin folder, or empty.
std::string serverBin() {
    glob_t g{};
    std::string found;
    if (::glob("/usr/lib/postgresql/*/bin/postgres", 0, nullptr, &g) == 0 && g.gl_pathc > 0) {
        found = g.gl_pathv[g.gl_pathc - 1];
        // Cuts the nine characters of "/postgres": "/usr/lib/postgresql/16/bin/postgres" becomes
        // "/usr/lib/postgresql/16/bin".
        found.resize(found.size() - std::string("/postgres").size());
    }
    globfree(&g);
    return found;
}

// Binds to port 0, left by the zeroed address, so that the kernel picks a port, then reads it back
// with getsockname. Gives -1 when either call fails.
int freePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = -1;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
        port = ntohs(a.sin_port);
    }
    ::close(s);
    return port;
}

/// Starts `args` (as nobody when root: postgres refuses root), output to
/// /dev/null; waits for it when `wait`. Its exit status, or 0 once started.
int runAs(std::vector<std::string> args, bool wait, pid_t* pid) {
    // The pointers lead into `args`, this function's own copy. They and the user lookup are
    // prepared before the fork, since the child must not allocate.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const passwd* nobody = ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr;
    const uid_t uid = nobody ? nobody->pw_uid : 0;
    const gid_t gid = nobody ? nobody->pw_gid : 0;
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        // Only calls safe after a fork in a threaded process.
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        // The uid goes last: once it is given up, the process may no longer change its groups.
        if (nobody && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) ::_exit(126);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid) *pid = child;
    // 0 here means only that the fork worked; a failed exec shows up later, when nothing answers
    // in waitUntilAnswering().
    if (!wait) return 0;
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string PostgresTestServer::missing() {
    if (serverBin().empty()) return "no PostgreSQL server under /usr/lib/postgresql/*/bin: run scripts/setup.sh";
    if (::geteuid() == 0 && !::getpwnam("nobody")) return "root without a user nobody to run postgres as";
    return {};
}

PostgresTestServer::PostgresTestServer(bool durable) : fBin(serverBin()), fDurable(durable) {
    fProblem = missing();
    if (!fProblem.empty()) return;
    char tmpl[] = "/tmp/vx_pg_test.XXXXXX";
    if (!::mkdtemp(tmpl)) {
        fProblem = "no temporary folder";
        return;
    }
    fDir = tmpl;
    // mkdtemp makes the folder for its owner alone, so without the chown initdb running as nobody
    // could not enter it.
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (::chown(fDir.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
            fProblem = "cannot give the folder to nobody";
            return;
        }
    }
    // Waits for initdb, because postgres needs the finished data folder.
    if (runAs({fBin + "/initdb", "-D", fDir + "/data", "-A", "trust", "-U", "postgres", "--no-sync", "-E", "UTF8"},
              true, nullptr) != 0) {
        fProblem = "initdb failed";
        return;
    }
    fPort = freePort();
    fUri = "postgresql://postgres@127.0.0.1:" + std::to_string(fPort) + "/postgres";
    if (!start()) {
        fProblem = "postgres did not start on port " + std::to_string(fPort);
        fUri.clear();
    }
}

PostgresTestServer::~PostgresTestServer() {
    // Stops first, so that the server has exited before its files are deleted.
    stop();
    if (!fDir.empty()) {
        const std::string rm = "rm -rf '" + fDir + "'";
        if (std::system(rm.c_str()) != 0) {
            // A folder left in /tmp is no test's fault.
        }
    }
}

std::string PostgresTestServer::uriWithPassword(const std::string& password) const {
    return "postgresql://postgres:" + password + "@127.0.0.1:" + std::to_string(fPort) + "/postgres";
}

bool PostgresTestServer::start() {
    if (fPid > 0) return true;
    // -k puts the Unix socket in the test's own folder, where the server's user may write.
    std::vector<std::string> args = {fBin + "/postgres", "-D", fDir + "/data", "-p", std::to_string(fPort), "-k", fDir,
                                     "-c", "listen_addresses=127.0.0.1"};
    if (!fDurable) {
        // No fsync: the tests' data need not survive a power cut.
        args.insert(args.end(), {"-c", "fsync=off", "-c", "full_page_writes=off", "-c", "synchronous_commit=off"});
    }
    if (runAs(args, false, &fPid) != 0) {
        fPid = -1;
        return false;
    }
    return waitUntilAnswering();
}

bool PostgresTestServer::waitUntilAnswering() {
    const std::string uri = "postgresql://postgres@127.0.0.1:" + std::to_string(fPort) + "/postgres";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        try {
            // Constructing the store is the probe: a HistorianStoreError means not ready yet, and
            // the next try follows 50 ms later until the 30 seconds are over.
            vxdemo::PostgresStore probe(uri, "probe");
            return true;
        } catch (const vxdemo::HistorianStoreError&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    return false;
}

bool PostgresTestServer::stop() {
    if (fPid <= 0) return true;
    // SIGINT: the fast shutdown, which ends the sessions.
    ::kill(fPid, SIGINT);
    int status = 0;
    const pid_t done = ::waitpid(fPid, &status, 0);
    // Cleared so that the next start() forks a new server instead of returning early.
    fPid = -1;
    return done > 0;
}

}  // namespace vxdemo_test
