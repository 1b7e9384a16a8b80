// The two databases the historian's store tests run on, behind one face: a
// location to give the historian and a way to ask the database a question
// as another client would. SQLite: a file in a folder of the test's own.
// PostgreSQL: a database of the test's own on one real server shared by the
// test program (started on first use; a test FAILS when it cannot start).
// The test's thread only.
#pragma once

#include "postgres_test_server.hpp"
#include "test_support.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace vxdemo_test {

class SqliteBackend {
public:
    static constexpr bool kFile = true;
    SqliteBackend() : fPath(fDir.file("h.sqlite")) {}
    std::string location() const { return fPath; }
    /// Empty when the database is there to use.
    std::string problem() const { return {}; }
    /// The first column of the first row of `sql`: -1 (text: "") when none or NULL.
    std::int64_t integer(const std::string& sql) const;
    double real(const std::string& sql) const;
    std::string text(const std::string& sql) const;

private:
    TempDir fDir;
    std::string fPath;
};

class PostgresBackend {
public:
    static constexpr bool kFile = false;
    /// A fresh database on the shared server.
    PostgresBackend();
    std::string location() const { return fUri; }
    std::string problem() const { return fProblem; }
    std::int64_t integer(const std::string& sql) const;
    double real(const std::string& sql) const;
    std::string text(const std::string& sql) const;

    /// The server the databases are on (started on first use).
    static PostgresTestServer& server();

private:
    std::string fUri, fProblem;
};

/// The first column of the first row of `sql` on `uri` as text; unset when
/// none or NULL. Fails the test when the query fails.
std::optional<std::string> postgresValue(const std::string& uri, const std::string& sql);

}  // namespace vxdemo_test
