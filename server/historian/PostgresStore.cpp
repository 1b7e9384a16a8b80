/*
 * Keeps the history in PostgreSQL over one libpq connection. In a round, begin() opens a
 * transaction, and chunks, tails and buckets are held in memory until commit() sends them as array
 * parameters, in at most four statements before the COMMIT. Series ids and the retiring deletes go
 * to the server at once. findBucket() looks at the held buckets first, so a round sees its own
 * changes, while the read methods query the tables alone. Failed queries become a
 * HistorianStoreError whose kind follows from the SQLSTATE, and rollback() drops whatever is still
 * held.
 */
#include "PostgresStore.hpp"

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace vxdemo {

namespace {

// Times are Unix milliseconds; `agg.tier` is the tier's bucket width in
// milliseconds. No foreign keys or row ids, so the tables can be
// partitioned by time (or made hypertables) as they are.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS series(
  id BIGSERIAL PRIMARY KEY, server TEXT NOT NULL, name TEXT NOT NULL, kind TEXT NOT NULL, unit TEXT NOT NULL,
  UNIQUE(server, name));
CREATE TABLE IF NOT EXISTS raw(
  series BIGINT NOT NULL, t0 BIGINT NOT NULL, t1 BIGINT NOT NULL, n INTEGER NOT NULL, data BYTEA NOT NULL);
CREATE INDEX IF NOT EXISTS raw_by_series ON raw(series, t0);
CREATE INDEX IF NOT EXISTS raw_by_end ON raw(t1);
CREATE TABLE IF NOT EXISTS raw_tail(
  series BIGINT PRIMARY KEY, t0 BIGINT NOT NULL, t1 BIGINT NOT NULL, n INTEGER NOT NULL, data BYTEA NOT NULL)
  WITH (fillfactor = 50, autovacuum_vacuum_scale_factor = 0, autovacuum_vacuum_threshold = 1000);
CREATE TABLE IF NOT EXISTS agg(
  tier BIGINT NOT NULL, series BIGINT NOT NULL, t BIGINT NOT NULL, since BIGINT NOT NULL,
  n BIGINT NOT NULL, good BIGINT NOT NULL, sum DOUBLE PRECISION, min DOUBLE PRECISION, max DOUBLE PRECISION,
  first DOUBLE PRECISION, last DOUBLE PRECISION, worst SMALLINT NOT NULL, PRIMARY KEY(tier, series, t));
)";

/// Servers making the tables at once wait for each other (two CREATE ... IF
/// NOT EXISTS racing can fail): an advisory lock of this key.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(7296402911)";

using Kind = HistorianStoreError::Kind;

std::string integerText(std::int64_t v) { return std::to_string(v); }

/// A double as PostgreSQL reads it back bit for bit; NaN is NULL.
void putDouble(std::string& out, double v) {
    // The text becomes an element of an array literal, where an unquoted NULL is a null and
    // Infinity needs no quotes.
    if (std::isnan(v)) {
        out += "NULL";
    } else if (std::isinf(v)) {
        out += v > 0 ? "Infinity" : "-Infinity";
    } else {
        char buf[32];
        // Without a precision, to_chars writes the shortest text that reads back as the same
        // double; that is at most 24 characters, so the buffer cannot run out.
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, r.ptr);
    }
}

double doubleOf(const char* text, bool null) {
    if (null) return std::numeric_limits<double>::quiet_NaN();
    return std::strtod(text, nullptr);  // also "Infinity", "NaN"
}

const char kHex[] = "0123456789abcdef";

}  // namespace

/// A result that clears itself.
class PostgresStore::Result {
public:
    explicit Result(PGresult* r) : fResult(r) {}
    ~Result() { PQclear(fResult); }
    // The source is left null so that only one of the two clears the result; PQclear ignores null.
    Result(Result&& o) noexcept : fResult(o.fResult) { o.fResult = nullptr; }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    int rows() const { return PQntuples(fResult); }
    bool null(int row, int col) const { return PQgetisnull(fResult, row, col) != 0; }
    const char* text(int row, int col) const { return PQgetvalue(fResult, row, col); }
    std::int64_t integer(int row, int col) const { return std::strtoll(text(row, col), nullptr, 10); }
    // The length comes from libpq because a blob may hold zero bytes. The bytes are the raw ones
    // only when the query asked for binary rows; in text form a bytea arrives as hex.
    std::string bytes(int row, int col) const {
        return std::string(PQgetvalue(fResult, row, col), static_cast<std::size_t>(PQgetlength(fResult, row, col)));
    }
    double real(int row, int col) const { return doubleOf(text(row, col), null(row, col)); }
    /// A row of "t, since, n, good, sum, min, max, first, last, worst".
    StoredBucket bucket(int row) const {
        StoredBucket b;
        b.slot = integer(row, 0);
        b.since = integer(row, 1);
        TierBucket& t = b.bucket;
        t.count = integer(row, 2);
        t.good = integer(row, 3);
        // A NULL sum is read as 0, while the other statistics keep NULL as NaN.
        t.sum = null(row, 4) ? 0 : real(row, 4);
        t.min = real(row, 5);
        t.max = real(row, 6);
        t.first = real(row, 7);
        t.last = real(row, 8);
        // Clamped before the cast so that a stored number outside 0 to 3 still gives one of those
        // values: 7 becomes 3.
        t.worst = static_cast<Quality>(std::clamp<std::int64_t>(integer(row, 9), 0, 3));
        return b;
    }
    /// The same row in binary (bigints, float8s, a smallint; network order).
    StoredBucket binaryBucket(int row) const {
        // The widths must match the column types of the SELECT: eight bytes for BIGINT and DOUBLE
        // PRECISION, two for SMALLINT. A column of another width reads as 0 or NaN, not as an
        // error.
        StoredBucket b;
        b.slot = binaryInteger(row, 0, 8);
        b.since = binaryInteger(row, 1, 8);
        TierBucket& t = b.bucket;
        t.count = binaryInteger(row, 2, 8);
        t.good = binaryInteger(row, 3, 8);
        t.sum = null(row, 4) ? 0 : binaryReal(row, 4);
        t.min = binaryReal(row, 5);
        t.max = binaryReal(row, 6);
        t.first = binaryReal(row, 7);
        t.last = binaryReal(row, 8);
        t.worst = static_cast<Quality>(std::clamp<std::int64_t>(binaryInteger(row, 9, 2), 0, 3));
        return b;
    }
    PGresult* get() const { return fResult; }

private:
    /// A big-endian signed integer of `size` bytes; 0 when the column is not that wide.
    std::int64_t binaryInteger(int row, int col, int size) const {
        if (PQgetlength(fResult, row, col) != size) return 0;
        const auto* p = reinterpret_cast<const unsigned char*>(PQgetvalue(fResult, row, col));
        std::uint64_t v = 0;
        for (int i = 0; i < size; ++i) v = (v << 8) | p[i];
        // Fills the upper bits of a negative number: the two bytes FF FE give 65534, and with the
        // bits above 16 set that is -2. Eight bytes need no filling, and a shift by 64 would be
        // undefined.
        if (size < 8 && (p[0] & 0x80)) v |= ~std::uint64_t{0} << (8 * size);  // sign
        return static_cast<std::int64_t>(v);
    }
    double binaryReal(int row, int col) const {
        if (null(row, col) || PQgetlength(fResult, row, col) != 8) return std::numeric_limits<double>::quiet_NaN();
        // Going through the integer puts the network byte order right on any host; memcpy then
        // reinterprets the bits without breaking the aliasing rules.
        const std::uint64_t bits = static_cast<std::uint64_t>(binaryInteger(row, col, 8));
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }

public:

private:
    PGresult* fResult;
};

const char* PostgresStore::schema() { return kSchema; }

PostgresStore::PostgresStore(const std::string& uri, const std::string& server, const std::string& password)
    : fServer(server) {
    // Defaults before the URI, which overrides them: a server that does not
    // answer is given up on within seconds, never waited on for ever. A
    // password given apart comes after it.
    const char* keys[] = {"connect_timeout", "keepalives_idle", "keepalives_interval", "keepalives_count",
                          "tcp_user_timeout", "application_name", "dbname", password.empty() ? nullptr : "password",
                          nullptr};
    // Paired with the keys by position, so both lists must change together. An empty password
    // turns its key into null, which ends the list there and leaves the password to the URI or
    // libpq's other sources.
    const char* values[] = {"5", "10", "3", "3", "15000", "vx_hmi_server", uri.c_str(), password.c_str(), nullptr};
    // The 1 lets libpq expand dbname as a connection URI; with 0 the whole URI would be taken for
    // a database name.
    fConn = PQconnectdbParams(keys, values, 1);
    if (!fConn || PQstatus(fConn) != CONNECTION_OK) {
        std::string why = fConn ? PQerrorMessage(fConn) : "out of memory";
        while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
        // Frees the connection and its message, so the text is copied first. It has to happen
        // here, since the destructor does not run for a constructor that throws.
        PQfinish(fConn);
        fConn = nullptr;
        throw HistorianStoreError(Kind::Failed, "cannot connect: " + why);
    }
    // Quiet: notices would go to stderr.
    PQsetNoticeProcessor(fConn, [](void*, const char*) {}, nullptr);
}

PostgresStore::~PostgresStore() { PQfinish(fConn); }

// Always throws. The state is null when there is no result or it carries no SQLSTATE, as when the
// connection is lost, and the kind is then Failed.
void PostgresStore::fail(const char* doing, const char* state) const {
    std::string why = PQerrorMessage(fConn);
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    const std::string code = state ? state : "";
    Kind kind = Kind::Failed;
    // Lock waits, deadlocks, serialisation: the round again will do.
    if (code == "55P03" || code == "40P01" || code == "40001") kind = Kind::Busy;
    // Data corrupted, index corrupted.
    if (code == "XX001" || code == "XX002") kind = Kind::Corrupt;
    throw HistorianStoreError(kind, std::string(doing) + ": " + why);
}

// Runs one statement; libpq takes no more than one with parameters. They go as text without types,
// so the server infers these from the SQL, which is why the arrays are cast there. The pointers
// must stay valid until the call returns, and `binary` changes only the form of the result.
PostgresStore::Result PostgresStore::run(const char* sql, const std::vector<const char*>& params, bool binary) {
    Result r(PQexecParams(fConn, sql, static_cast<int>(params.size()), nullptr, params.data(), nullptr, nullptr,
                          binary ? 1 : 0));
    PGresult* raw = r.get();
    const ExecStatusType status = raw ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        fail("query", raw ? PQresultErrorField(raw, PG_DIAG_SQLSTATE) : nullptr);
    }
    return r;
}

std::int64_t PostgresStore::prepare() {
    run("BEGIN", {});
    // The lock belongs to the transaction and is released at COMMIT, so it covers both the making
    // of the tables and the move of the tails.
    run(kSchemaLock, {});
    // Several statements: the simple protocol (no parameters in them).
    Result made(PQexec(fConn, kSchema));
    // PQexec gives the result of the last statement, or the error that stopped the string, so one
    // check covers the whole schema. A null result counts as a fatal error too.
    if (PQresultStatus(made.get()) != PGRES_COMMAND_OK) fail("making the tables", PQresultErrorField(made.get(), PG_DIAG_SQLSTATE));
    // The tails a stop left: rows of their own now.
    run("WITH moved AS (DELETE FROM raw_tail USING series WHERE series.id = raw_tail.series AND series.server = $1 "
        "RETURNING raw_tail.*) INSERT INTO raw(series, t0, t1, n, data) SELECT series, t0, t1, n, data FROM moved",
        {fServer.c_str()});
    run("COMMIT", {});
    // Asked after the move, so that samples which were in a tail count as well.
    Result r = run("SELECT max(raw.t1) FROM raw JOIN series ON series.id = raw.series WHERE series.server = $1",
                   {fServer.c_str()});
    // max() over no rows still returns one row, holding NULL; it is the null test that gives 0 for
    // a server without samples.
    return r.rows() > 0 && !r.null(0, 0) ? r.integer(0, 0) : 0;
}

void PostgresStore::begin() {
    // Writes left over from a round that failed must not slip into this one.
    fChunks.clear();
    fTails.clear();
    fBuckets.clear();
    run("BEGIN", {});
}

namespace {

// Builds an array literal such as {3,7}, or {} for no chunks, which the DELETE in commit() relies
// on. A length above 1 means that something already follows the brace.
std::string keptIds(const std::vector<PostgresStore::Chunk>& chunks) {
    std::string ids = "{";
    for (const auto& c : chunks) ids += (ids.size() > 1 ? "," : "") + std::to_string(c.series);
    return ids + "}";
}

}  // namespace

// Turns the rows into five parallel arrays that unnest() zips back together, so a round costs one
// statement however many chunks it has. Chunks of series 3 and 7 starting at 1000 and 1500 become
// {3,7} and {1000,1500}, and so on. The arrays must keep equal lengths, or unnest() pads the short
// ones with NULL.
void PostgresStore::insertChunks(const char* table, const std::vector<Chunk>& chunks, bool replace) {
    std::string series = "{", t0 = "{", t1 = "{", n = "{", data = "{";
    for (const Chunk& c : chunks) {
        const char* sep = series.size() > 1 ? "," : "";
        series += sep + integerText(c.series);
        t0 += sep + integerText(c.t0);
        t1 += sep + integerText(c.t1);
        n += sep + integerText(c.count);
        // A bytea element in hex: "\\x..." (the backslash escaped for the array).
        data += sep;
        data += "\"\\\\x";
        for (unsigned char b : c.blob) {
            // Two digits per byte, the high half first: the bytes 0A FF are sent as "\\x0aff", and
            // the array parser takes one backslash away.
            data += kHex[b >> 4];
            data += kHex[b & 15];
        }
        data += '"';
    }
    for (std::string* s : {&series, &t0, &t1, &n, &data}) *s += '}';
    // The table is one of two names of this file, never from outside.
    std::string sql = std::string("INSERT INTO ") + table + "(series, t0, t1, n, data) "
                      "SELECT * FROM unnest($1::bigint[], $2::bigint[], $3::bigint[], $4::integer[], $5::bytea[])";
    // Only for a table with a unique key on series, as raw_tail has. PostgreSQL also refuses to
    // update one row twice in a single INSERT, so a series may occur once here; commit() ensures
    // that by taking the tails from a container keyed by series.
    if (replace) {
        sql += " ON CONFLICT (series) DO UPDATE SET t0 = EXCLUDED.t0, t1 = EXCLUDED.t1, n = EXCLUDED.n, data = EXCLUDED.data";
    }
    run(sql.c_str(), {series.c_str(), t0.c_str(), t1.c_str(), n.c_str(), data.c_str()});
}

// Sends everything held and then commits. If a statement throws, the transaction is left open and
// the lists filled, for rollback() to clear.
void PostgresStore::commit() {
    if (!fChunks.empty()) insertChunks("raw", fChunks);
    if (!fBuckets.empty()) {
        // One array for each column of agg, in the order of the INSERT's column list below.
        std::string cols[12];
        for (std::string& c : cols) c = "{";
        for (const auto& entry : fBuckets) {
            // Decided before anything is appended: for the first entry cols[0] is just "{" and the
            // separator is empty.
            const char* sep = cols[0].size() > 1 ? "," : "";
            for (std::string& c : cols) c += sep;
            const StoredBucket& b = entry.second;
            const TierBucket& t = b.bucket;
            cols[0] += integerText(std::get<0>(entry.first));
            cols[1] += integerText(std::get<1>(entry.first));
            cols[2] += integerText(b.slot);
            cols[3] += integerText(b.since);
            cols[4] += integerText(t.count);
            cols[5] += integerText(t.good);
            putDouble(cols[6], t.sum);
            putDouble(cols[7], t.min);
            putDouble(cols[8], t.max);
            putDouble(cols[9], t.first);
            putDouble(cols[10], t.last);
            cols[11] += integerText(static_cast<std::int64_t>(t.worst));
        }
        std::vector<const char*> params;
        // The brace is added before the pointer is taken, since appending may move the string's
        // buffer. cols must then stay unchanged until run() returns.
        for (std::string& c : cols) {
            c += '}';
            params.push_back(c.c_str());
        }
        // Held buckets are keyed by the same tier, series and slot as the table, so no row comes
        // twice and the upsert is accepted. The new values replace the old ones and are not added
        // to them, so a bucket must hold its full state.
        run("INSERT INTO agg(tier, series, t, since, n, good, sum, min, max, first, last, worst) "
            "SELECT * FROM unnest($1::bigint[], $2::bigint[], $3::bigint[], $4::bigint[], $5::bigint[], $6::bigint[], "
            "$7::float8[], $8::float8[], $9::float8[], $10::float8[], $11::float8[], $12::smallint[]) "
            "ON CONFLICT (tier, series, t) DO UPDATE SET since = EXCLUDED.since, n = EXCLUDED.n, good = EXCLUDED.good, "
            "sum = EXCLUDED.sum, min = EXCLUDED.min, max = EXCLUDED.max, first = EXCLUDED.first, "
            "last = EXCLUDED.last, worst = EXCLUDED.worst",
            params);
    }
    if (!fTails.empty()) {
        // Every tail of the round goes; those that stay come back.
        std::string gone = "{";
        std::vector<Chunk> kept;
        for (const auto& t : fTails) {
            gone += (gone.size() > 1 ? "," : "") + integerText(t.first);
            // An empty blob is dropTail()'s mark. If series 3 has a new tail and 7 was dropped,
            // gone is {3,7} and kept holds 3: the DELETE removes 7's row, and the upsert rewrites
            // 3's. With nothing kept, the second array is {} and every listed row goes.
            if (!t.second.blob.empty()) kept.push_back(t.second);
        }
        gone += '}';
        // Updated in place (the key is kept), so that most old versions go
        // without waiting for a vacuum; the rest as soon as one comes.
        run("DELETE FROM raw_tail WHERE series = ANY($1::bigint[]) AND NOT series = ANY($2::bigint[])",
            {gone.c_str(), keptIds(kept).c_str()});
        if (!kept.empty()) insertChunks("raw_tail", kept, true);
    }
    // Emptied before the COMMIT is known to have worked: after a failure the store no longer has
    // these writes, and the caller must supply them again.
    fChunks.clear();
    fTails.clear();
    fBuckets.clear();
    run("COMMIT", {});
}

void PostgresStore::rollback() noexcept {
    fChunks.clear();
    fTails.clear();
    fBuckets.clear();
    // With the connection gone the server ends the transaction itself, so there is nothing to
    // send.
    if (PQstatus(fConn) != CONNECTION_OK) return;
    // Calls PQexec directly because run() throws on an error, which would end the program inside a
    // noexcept function.
    PQclear(PQexec(fConn, "ROLLBACK"));  // a warning when none was open
}

// Inserts first and selects afterwards, because DO NOTHING yields no row, and so no id, for a
// series that exists. Such a series keeps the kind and unit it was first stored with. This runs at
// once in the open transaction, so a new id lasts only if that transaction commits.
std::int64_t PostgresStore::seriesId(const HistoryName& name) {
    run("INSERT INTO series(server, name, kind, unit) VALUES($1, $2, $3, $4) ON CONFLICT (server, name) DO NOTHING",
        {fServer.c_str(), name.name.c_str(), name.kind.c_str(), name.unit.c_str()});
    Result r = run("SELECT id FROM series WHERE server = $1 AND name = $2", {fServer.c_str(), name.name.c_str()});
    if (r.rows() == 0) throw HistorianStoreError(Kind::Failed, "a series added is not there");
    return r.integer(0, 0);
}

// The last putTail() or dropTail() of a round wins for a series. The blob must not be empty, since
// commit() takes an empty one for a dropped tail.
void PostgresStore::putTail(std::int64_t series, std::int64_t t0, std::int64_t t1, std::int64_t count,
                            const std::string& blob) {
    fTails[series] = {series, t0, t1, count, blob};
}

void PostgresStore::dropTail(std::int64_t series) { fTails[series] = {series, 0, 0, 0, {}}; }

// Only held here: neither a query nor readRaw() sees the chunk until commit() has sent it.
void PostgresStore::addChunk(std::int64_t series, std::int64_t t0, std::int64_t t1, std::int64_t count,
                             const std::string& blob) {
    fChunks.push_back({series, t0, t1, count, blob});
}

std::optional<StoredBucket> PostgresStore::findBucket(std::int64_t width, std::int64_t series, std::int64_t slot) {
    // A bucket already changed in this round is newer here than in the table; reading the table
    // first would lose that change when the bucket is put back.
    const auto held = fBuckets.find({width, series, slot});
    if (held != fBuckets.end()) return held->second;
    const std::string w = integerText(width), s = integerText(series), t = integerText(slot);
    Result r = run("SELECT t, since, n, good, sum, min, max, first, last, worst FROM agg "
                   "WHERE tier = $1 AND series = $2 AND t = $3",
                   {w.c_str(), s.c_str(), t.c_str()});
    if (r.rows() == 0) return std::nullopt;
    return r.bucket(0);
}

// Replaces the state held for the same slot, so a bucket changed several times in a round is
// written once.
void PostgresStore::putBucket(std::int64_t width, std::int64_t series, const StoredBucket& bucket) {
    fBuckets[{width, series, bucket.slot}] = bucket;
}

// Pages through the series by id: with ids 3, 7 and 9, after 3 and count 2 give 7 and 9. Passing
// the last id returned continues from there, and an empty list means the end.
std::vector<std::int64_t> PostgresStore::seriesAfter(std::int64_t after, std::int64_t count) {
    const std::string a = integerText(after), c = integerText(count);
    Result r = run("SELECT id FROM series WHERE server = $1 AND id > $2 ORDER BY id LIMIT $3",
                   {fServer.c_str(), a.c_str(), c.c_str()});
    std::vector<std::int64_t> ids;
    for (int i = 0; i < r.rows(); ++i) ids.push_back(r.integer(i, 0));
    return ids;
}

// A chunk goes only when its last sample is older than `before`; one that straddles the limit
// stays whole. The limit counts rows picked by the inner SELECT, and since (series, t0) is not
// unique, rows sharing a pair may go together. The tails need no limit, having one row per series
// at most.
void PostgresStore::retireRaw(std::int64_t before, std::int64_t limit) {
    const std::string b = integerText(before), l = integerText(limit);
    // By (series, t0), not a row id, so that a partitioned table works too.
    run("DELETE FROM raw WHERE t1 < $1 AND (series, t0) IN (SELECT raw.series, raw.t0 FROM raw JOIN series ON "
        "series.id = raw.series WHERE series.server = $2 AND raw.t1 < $1 LIMIT $3)",
        {b.c_str(), fServer.c_str(), l.c_str()});
    // A series no longer recorded leaves its tail behind.
    run("DELETE FROM raw_tail USING series WHERE series.id = raw_tail.series AND series.server = $2 AND "
        "raw_tail.t1 < $1",
        {b.c_str(), fServer.c_str()});
}

// Limits the step by time instead of by counting rows. With width 1000 and limit 2000 the span is
// 2000000 ms, so if the oldest slot is 0, slots up to 1999000 can go, 2000 of them at that
// spacing; gaps make it fewer. In an empty tier min(t) is NULL, the comparison is not true, and
// nothing is deleted.
void PostgresStore::retireBuckets(std::int64_t width, std::int64_t series, std::int64_t before, std::int64_t limit) {
    const std::string w = integerText(width), s = integerText(series), b = integerText(before),
                      span = integerText(width * limit);
    run("DELETE FROM agg WHERE tier = $1 AND series = $2 AND t < $3 AND "
        "t < (SELECT min(t) FROM agg WHERE tier = $1 AND series = $2) + $4",
        {w.c_str(), s.c_str(), b.c_str(), span.c_str()});
}

std::int64_t PostgresStore::findSeries(const std::string& server, const std::string& name) {
    const std::string& who = server.empty() ? fServer : server;
    Result r = run("SELECT id FROM series WHERE server = $1 AND name = $2", {who.c_str(), name.c_str()});
    // -1 cannot be mistaken for a series, as BIGSERIAL ids start at 1.
    return r.rows() > 0 ? r.integer(0, 0) : -1;
}

// The outer min() skips the NULL that the inner one gives for a series without raw rows, so a tail
// alone is enough. The result is NULL only when both tables have nothing.
std::optional<std::int64_t> PostgresStore::oldestRaw(std::int64_t series) {
    const std::string s = integerText(series);
    Result r = run("SELECT min(t) FROM (SELECT min(t0) AS t FROM raw WHERE series = $1 UNION ALL "
                   "SELECT t0 FROM raw_tail WHERE series = $1) AS both_tables",
                   {s.c_str()});
    if (r.rows() == 0 || r.null(0, 0)) return std::nullopt;
    return r.integer(0, 0);
}

// Picks the bucket with the lowest slot but returns its `since`, the time of its first sample, not
// the start of the slot.
std::optional<std::int64_t> PostgresStore::oldestBucket(std::int64_t width, std::int64_t series) {
    const std::string w = integerText(width), s = integerText(series);
    Result r = run("SELECT since FROM agg WHERE tier = $1 AND series = $2 ORDER BY t LIMIT 1", {w.c_str(), s.c_str()});
    if (r.rows() == 0 || r.null(0, 0)) return std::nullopt;
    return r.integer(0, 0);
}

// Chunks are chosen by their start alone. One that begins before `from` and reaches into the range
// is not visited, so a caller who needs it must pass an earlier `from`. The constant 0 or 1 sorts
// the tail after a chunk with the same start.
void PostgresStore::readRaw(std::int64_t series, std::int64_t from, std::int64_t to,
                            const std::function<void(const std::string& blob)>& visit) {
    const std::string s = integerText(series), f = integerText(from), t = integerText(to);
    // Binary rows: the blobs as they are, not in hex.
    Result r = run("SELECT data, t0, 0 AS last FROM raw WHERE series = $1 AND t0 >= $2 AND t0 <= $3 UNION ALL "
                   "SELECT data, t0, 1 FROM raw_tail WHERE series = $1 AND t0 >= $2 AND t0 <= $3 ORDER BY 2, 3",
                   {s.c_str(), f.c_str(), t.c_str()}, true);
    for (int i = 0; i < r.rows(); ++i) visit(r.bytes(i, 0));
}

void PostgresStore::readBuckets(std::int64_t width, std::int64_t series, std::int64_t from, std::int64_t to,
                                const std::function<void(const StoredBucket&)>& visit) {
    const std::string w = integerText(width), s = integerText(series), f = integerText(from), t = integerText(to);
    // The most buckets the range can hold, as a limit: the tiers share one
    // table, so the planner guesses a range of the finest tier's times holds
    // far more rows than one series' tier has there, and would scan.
    const std::string most = integerText(width > 0 ? (to - from) / width + 2 : 1);
    // The limit must never cut off a real bucket. From 0 to 10000 at width 1000 the slots are 1000
    // to 10000, ten of them, and the limit is 10 + 2 = 12. A width of 0 takes the limit 1 and so
    // avoids dividing by it.
    Result r = run("SELECT t, since, n, good, sum, min, max, first, last, worst FROM agg "
                   "WHERE tier = $1 AND series = $2 AND t > $3 AND t <= $4 ORDER BY t LIMIT $5",
                   {w.c_str(), s.c_str(), f.c_str(), t.c_str(), most.c_str()}, true);
    // Binary rows: a week of minutes is 10 000 of them, and text costs a
    // parse of every number.
    for (int i = 0; i < r.rows(); ++i) visit(r.binaryBucket(i));
}

}  // namespace vxdemo
