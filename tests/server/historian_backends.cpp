/*
 * Answers the store tests' questions about what a database holds, each over a connection opened
 * for that one query and closed after it. Both backends fetch the first value as optional text,
 * and shared helpers turn it into a number. A PostgresBackend first creates its own database on
 * the shared server, and its queries then go there.
 */
#include "historian_backends.hpp"

#include "HistorianSqlite.hpp"

#include <gtest/gtest.h>

#include <libpq-fe.h>

#include <atomic>
#include <cmath>
#include <cstdlib>

namespace vxdemo_test {

namespace {

std::optional<std::string> sqliteValue(const std::string& path, const std::string& sql) {
    vxdemo::SqliteConnection db(path, false);  // writable: a test may delete a row
    vxdemo::SqliteStatement s(db, sql);
    if (!s.step() || s.isNull(0)) return std::nullopt;
    return s.text(0);
}

// Unset becomes -1 here and NaN below; NaN equals no number, so an equality check on a missing
// value fails.
std::int64_t integerOf(const std::optional<std::string>& v) { return v ? std::strtoll(v->c_str(), nullptr, 10) : -1; }
double realOf(const std::optional<std::string>& v) { return v ? std::strtod(v->c_str(), nullptr) : std::nan(""); }

}  // namespace

std::int64_t SqliteBackend::integer(const std::string& sql) const { return integerOf(sqliteValue(fPath, sql)); }
double SqliteBackend::real(const std::string& sql) const { return realOf(sqliteValue(fPath, sql)); }
std::string SqliteBackend::text(const std::string& sql) const { return sqliteValue(fPath, sql).value_or(""); }

std::optional<std::string> postgresValue(const std::string& uri, const std::string& sql) {
    PGconn* c = PQconnectdb(uri.c_str());
    std::optional<std::string> out;
    // Even a failed connection has to be released with PQfinish, after its message has been read.
    if (PQstatus(c) != CONNECTION_OK) {
        ADD_FAILURE() << "cannot connect to " << uri << ": " << PQerrorMessage(c);
        PQfinish(c);
        return out;
    }
    PGresult* r = PQexec(c, sql.c_str());
    const ExecStatusType st = PQresultStatus(r);
    // Statements such as CREATE DATABASE succeed without rows; they leave the result unset and the
    // test unharmed.
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) {
        ADD_FAILURE() << sql << ": " << PQresultErrorMessage(r);
    } else if (st == PGRES_TUPLES_OK && PQntuples(r) > 0 && !PQgetisnull(r, 0, 0)) {
        // Copies the text, which belongs to the result and is gone after PQclear.
        out = PQgetvalue(r, 0, 0);
    }
    PQclear(r);
    PQfinish(c);
    return out;
}

PostgresTestServer& PostgresBackend::server() {
    static PostgresTestServer shared;
    return shared;
}

PostgresBackend::PostgresBackend() {
    PostgresTestServer& s = server();
    if (s.uri().empty()) {
        fProblem = "PostgreSQL: " + s.problem();
        return;
    }
    // Process id and counter keep names apart: the second backend in process 1234 gets h1234_2.
    static std::atomic<int> made{0};
    const std::string name = "h" + std::to_string(::getpid()) + "_" + std::to_string(++made);
    postgresValue(s.uri(), "CREATE DATABASE " + name);
    fUri = s.uri();
    // Swaps the database name after the last slash and keeps the rest.
    fUri.replace(fUri.rfind('/') + 1, std::string::npos, name);
}

std::int64_t PostgresBackend::integer(const std::string& sql) const { return integerOf(postgresValue(fUri, sql)); }
double PostgresBackend::real(const std::string& sql) const { return realOf(postgresValue(fUri, sql)); }
std::string PostgresBackend::text(const std::string& sql) const { return postgresValue(fUri, sql).value_or(""); }

}  // namespace vxdemo_test
