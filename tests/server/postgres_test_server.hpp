// A real PostgreSQL server for the historian's tests: initdb into a folder
// of its own, then postgres on a free loopback port, trusting local
// connections. As root (CI) both run as "nobody", which owns the folder:
// postgres refuses to run as root. stop() and start() again on the same
// port and data make a database that goes away while a server writes.
// Used from the test's (or benchmark's) thread only.
#pragma once

#include <string>
#include <sys/types.h>

namespace vxdemo_test {

class PostgresTestServer {
public:
    /// Why no server can be started here (empty: it can). A test FAILS on it.
    static std::string missing();

    /// Makes the cluster and starts it; uri() is empty when it did not start
    /// (problem() says why). Not `durable`: no fsync (tests); durable: the
    /// server's defaults (the benchmark).
    explicit PostgresTestServer(bool durable = false);
    ~PostgresTestServer();
    PostgresTestServer(const PostgresTestServer&) = delete;
    PostgresTestServer& operator=(const PostgresTestServer&) = delete;

    /// "postgresql://postgres@127.0.0.1:PORT/postgres"
    std::string uri() const { return fUri; }
    /// The same with a password in it (trusted, so ignored by the server).
    std::string uriWithPassword(const std::string& password) const;
    const std::string& problem() const { return fProblem; }

    /// Fast shutdown; true when it ended.
    bool stop();
    /// Starts it again on the same port; true when it answers.
    bool start();
    /// The postmaster's process (-1 when stopped): the benchmark sums its CPU.
    pid_t pid() const { return fPid; }
    /// The data folder (the benchmark's database size).
    std::string dataDir() const { return fDir + "/data"; }

private:
    bool waitUntilAnswering();

    std::string fBin, fDir, fUri, fProblem;
    bool fDurable = false;
    int fPort = -1;
    pid_t fPid = -1;
};

}  // namespace vxdemo_test
