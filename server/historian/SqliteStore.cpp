/*
 * Keeps recorded series in one SQLite file as raw chunks, one unfinished tail per series, and
 * aggregate buckets per tier width. On a new file prepare() has to run first, because it creates
 * the tables the other methods query. Callers get a series id from seriesId() or findSeries() and
 * pass it to the rest; apart from prepare(), the write methods open no transaction, so begin() and
 * commit() are what group them. Database calls run through guarded(), which turns SQLite errors
 * into store errors, and the queries use statements kept in the object and reset after each use.
 */
#include "SqliteStore.hpp"

#include "HistorianSqlite.hpp"

#include <sqlite3.h>

#include <algorithm>

namespace vxdemo {

namespace {

// `agg.tier` is the tier's bucket width in milliseconds: changing the
// widths leaves the old rows readable for what they are.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS series(
  id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, kind TEXT NOT NULL, unit TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS raw(
  id INTEGER PRIMARY KEY, series INTEGER NOT NULL, t0 INTEGER NOT NULL, t1 INTEGER NOT NULL,
  n INTEGER NOT NULL, data BLOB NOT NULL);
CREATE INDEX IF NOT EXISTS raw_by_series ON raw(series, t0);
CREATE INDEX IF NOT EXISTS raw_by_end ON raw(t1);
CREATE TABLE IF NOT EXISTS raw_tail(
  series INTEGER PRIMARY KEY, t0 INTEGER NOT NULL, t1 INTEGER NOT NULL, n INTEGER NOT NULL, data BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS agg(
  tier INTEGER NOT NULL, series INTEGER NOT NULL, t INTEGER NOT NULL, since INTEGER NOT NULL,
  n INTEGER NOT NULL, good INTEGER NOT NULL, sum REAL, min REAL, max REAL, first REAL, last REAL,
  worst INTEGER NOT NULL, PRIMARY KEY(tier, series, t)) WITHOUT ROWID;
)";

HistorianStoreError translated(const SqliteError& e) {
    // The low byte of an extended result code is the primary one: SQLITE_BUSY_SNAPSHOT is 517, and
    // 517 & 0xff is 5, SQLITE_BUSY. Without the mask, such variants would be told as Failed
    // instead of Busy.
    const int primary = e.code() & 0xff;
    using Kind = HistorianStoreError::Kind;
    const Kind kind = e.corrupt() ? Kind::Corrupt
                      : primary == SQLITE_BUSY || primary == SQLITE_LOCKED ? Kind::Busy
                                                                           : Kind::Failed;
    return HistorianStoreError(kind, e.what());
}

/// Runs `f`, telling SQLite's errors as the store's.
template <class F>
auto guarded(F f) -> decltype(f()) {
    try {
        return f();
    } catch (const SqliteError& e) {
        // Other exception types, such as one a visitor throws, pass through unchanged.
        throw translated(e);
    }
}

// Reads ten columns in a row starting at `at`, so the SELECT lists in findBucket() and
// readBuckets() must keep exactly this order.
StoredBucket bucketFrom(SqliteStatement& s, int at) {
    StoredBucket b;
    b.slot = s.integer(at);
    b.since = s.integer(at + 1);
    TierBucket& t = b.bucket;
    t.count = s.integer(at + 2);
    t.good = s.integer(at + 3);
    t.sum = s.isNull(at + 4) ? 0 : s.real(at + 4);
    t.min = s.real(at + 5);
    t.max = s.real(at + 6);
    t.first = s.real(at + 7);
    t.last = s.real(at + 8);
    // Clamped before the cast so that a stored number outside 0 to 3 still gives a value in range:
    // 7 becomes 3, -1 becomes 0.
    t.worst = static_cast<Quality>(std::clamp<std::int64_t>(s.integer(at + 9), 0, 3));
    return b;
}

/// Resets a kept statement when its use ends: one left stepping would hold
/// a read transaction open, and the reader would see nothing newer.
struct Resets {
    // Held by reference, so the guard is declared after the statement is fetched. Its destructor
    // runs after the return value has been read from the row, and also when an exception leaves
    // the method.
    SqliteStatement& statement;
    ~Resets() { statement.reset(); }
};

}  // namespace

const char* SqliteStore::schema() { return kSchema; }

// Only opens the connection. Tables are not created or checked here; prepare() does that and needs
// a writable file.
SqliteStore::SqliteStore(const std::string& path, const std::string& server, bool readOnly) : fServer(server) {
    guarded([&] {
        fDb = std::make_unique<SqliteConnection>(path, readOnly);
        return 0;
    });
}

// Defined here because the header only forward-declares the statement and connection types, and
// unique_ptr needs them complete to delete them.
SqliteStore::~SqliteStore() {
    // Statements before their connection.
    fFindSeries.reset(), fAddSeries.reset(), fAddChunk.reset(), fPutTail.reset(), fDropTail.reset(), fFindBucket.reset(), fPutBucket.reset();
    fSeriesAfter.reset(), fRetireRaw.reset(), fRetireTail.reset(), fRetireBuckets.reset(), fOldestRaw.reset(), fOldestBucket.reset();
    fReadRaw.reset(), fReadBuckets.reset();
}

// Once a slot is filled, `sql` is ignored, so a slot must be given the same text everywhere;
// seriesId() and findSeries() share fFindSeries this way. Callers bind all parameters again on
// each use.
SqliteStatement& SqliteStore::statement(std::unique_ptr<SqliteStatement>& slot, const char* sql) {
    if (!slot) slot = std::make_unique<SqliteStatement>(*fDb, sql);
    slot->reset();
    return *slot;
}

// Returns the newest end time stored, or 0 for an empty store. Tails move to `raw` in one
// transaction, so an interruption leaves a tail in one table or the other, never in both.
std::int64_t SqliteStore::prepare() {
    return guarded([&] {
        // 16 KiB pages for a new file (an old one keeps its own): a raw row
        // of a noisy series is a few KiB, and 4 KiB pages would hold one.
        fDb->exec("PRAGMA page_size=16384");
        // Has to come after the page size, which SQLite can't change once the file is in WAL mode.
        fDb->exec("PRAGMA journal_mode=WAL");
        // WAL with NORMAL: a killed process loses nothing committed; only a
        // power cut may take the last commits.
        fDb->exec("PRAGMA synchronous=NORMAL");
        fDb->exec(kSchema);
        // The tails a stop left: rows of their own now.
        fDb->exec("BEGIN IMMEDIATE; INSERT INTO raw(series, t0, t1, n, data) SELECT series, t0, t1, n, data FROM "
                  "raw_tail ORDER BY series; DELETE FROM raw_tail; COMMIT");
        // Asked after the tails have moved, so they count: a chunk ending at 5000 and a former
        // tail ending at 7000 give 7000. On an empty table max() still yields one row, holding
        // NULL, hence the null check.
        SqliteStatement newest(*fDb, "SELECT max(t1) FROM raw");
        return newest.step() && !newest.isNull(0) ? newest.integer(0) : std::int64_t{0};
    });
}

void SqliteStore::begin() {
    guarded([&] {
        // IMMEDIATE takes the write lock now, so a competing writer shows up as Busy here and not
        // halfway through the batch. SQLite does not nest BEGIN, so a second begin() before
        // commit() or rollback() fails.
        fDb->exec("BEGIN IMMEDIATE");
        return 0;
    });
}

void SqliteStore::commit() {
    guarded([&] {
        fDb->exec("COMMIT");
        return 0;
    });
}

void SqliteStore::rollback() noexcept {
    try {
        fDb->exec("ROLLBACK");
    } catch (const SqliteError&) {
        // Nothing was open.
    }
}

// Finds the id by name, or inserts the series. Kind and unit are written only on that insert; a
// series already present keeps its stored ones even if `name` carries others.
std::int64_t SqliteStore::seriesId(const HistoryName& name) {
    return guarded([&] {
        SqliteStatement& find = statement(fFindSeries, "SELECT id FROM series WHERE name = ?");
        const Resets doneFind{find};
        find.bind(1, name.name);
        if (find.step()) return find.integer(0);
        SqliteStatement& add = statement(fAddSeries, "INSERT INTO series(name, kind, unit) VALUES(?, ?, ?)");
        const Resets doneAdd{add};
        add.bind(1, name.name).bind(2, name.kind).bind(3, name.unit);
        add.run();
        // `id` is an INTEGER PRIMARY KEY and so the rowid itself, which makes the last inserted
        // rowid the new series id.
        return static_cast<std::int64_t>(sqlite3_last_insert_rowid(fDb->handle()));
    });
}

void SqliteStore::addChunk(std::int64_t series, std::int64_t t0, std::int64_t t1, std::int64_t count,
                           const std::string& blob) {
    guarded([&] {
        // Always adds a row: nothing in `raw` is unique but the id, so storing the same chunk
        // twice makes readRaw() visit it twice.
        SqliteStatement& s = statement(fAddChunk, "INSERT INTO raw(series, t0, t1, n, data) VALUES(?, ?, ?, ?, ?)");
        const Resets done{s};
        s.bind(1, series).bind(2, t0).bind(3, t1).bind(4, count).bindBlob(5, blob);
        s.run();
        return 0;
    });
}

void SqliteStore::putTail(std::int64_t series, std::int64_t t0, std::int64_t t1, std::int64_t count,
                          const std::string& blob) {
    guarded([&] {
        // The series is the primary key, so a new tail replaces the previous one whole. readRaw()
        // reads both tables, so when addChunk() stores the same samples, the tail has to be
        // dropped or replaced as well.
        SqliteStatement& s =
            statement(fPutTail, "INSERT OR REPLACE INTO raw_tail(series, t0, t1, n, data) VALUES(?, ?, ?, ?, ?)");
        const Resets done{s};
        s.bind(1, series).bind(2, t0).bind(3, t1).bind(4, count).bindBlob(5, blob);
        s.run();
        return 0;
    });
}

void SqliteStore::dropTail(std::int64_t series) {
    guarded([&] {
        SqliteStatement& s = statement(fDropTail, "DELETE FROM raw_tail WHERE series = ?");
        const Resets done{s};
        s.bind(1, series);
        s.run();
        return 0;
    });
}

std::optional<StoredBucket> SqliteStore::findBucket(std::int64_t width, std::int64_t series, std::int64_t slot) {
    return guarded([&]() -> std::optional<StoredBucket> {
        SqliteStatement& s = statement(fFindBucket, "SELECT t, since, n, good, sum, min, max, first, last, worst "
                                                    "FROM agg WHERE tier = ? AND series = ? AND t = ?");
        const Resets done{s};
        s.bind(1, width).bind(2, series).bind(3, slot);
        if (!s.step()) return std::nullopt;
        return bucketFrom(s, 0);
    });
}

void SqliteStore::putBucket(std::int64_t width, std::int64_t series, const StoredBucket& b) {
    guarded([&] {
        // Replaces the whole row and merges nothing; to add to a bucket, read it with findBucket()
        // first. `since` is last in this column list, parameter 12, though bucketFrom() reads it
        // second.
        SqliteStatement& s =
            statement(fPutBucket, "INSERT OR REPLACE INTO agg(tier, series, t, n, good, sum, min, max, first, last, "
                                  "worst, since) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        const Resets done{s};
        const TierBucket& t = b.bucket;
        s.bind(1, width).bind(2, series).bind(3, b.slot).bind(4, t.count).bind(5, t.good).bind(6, t.sum);
        s.bind(7, t.min).bind(8, t.max).bind(9, t.first).bind(10, t.last);
        s.bind(11, static_cast<std::int64_t>(t.worst)).bind(12, b.since);
        s.run();
        return 0;
    });
}

// Pages through ids in ascending order; pass the last id received as the next `after`. With ids 1,
// 2, 5 and 9, after 2 and count 2 give 5 and 9, and after 9 gives an empty list.
std::vector<std::int64_t> SqliteStore::seriesAfter(std::int64_t after, std::int64_t count) {
    return guarded([&] {
        std::vector<std::int64_t> ids;
        SqliteStatement& s = statement(fSeriesAfter, "SELECT id FROM series WHERE id > ? ORDER BY id LIMIT ?");
        const Resets done{s};
        s.bind(1, after).bind(2, count);
        while (s.step()) ids.push_back(s.integer(0));
        return ids;
    });
}

void SqliteStore::retireRaw(std::int64_t before, std::int64_t limit) {
    guarded([&] {
        // A chunk goes only when its end is before the cutoff: one spanning 1000 to 2000 stays at
        // `before` 2000 and goes at 2001. `limit` bounds the chunks deleted per call, so a backlog
        // takes repeated calls; the tail delete below is not limited.
        SqliteStatement& s =
            statement(fRetireRaw, "DELETE FROM raw WHERE id IN (SELECT id FROM raw WHERE t1 < ? LIMIT ?)");
        const Resets done{s};
        s.bind(1, before).bind(2, limit);
        s.run();
        // A series no longer recorded leaves its tail behind.
        SqliteStatement& tail = statement(fRetireTail, "DELETE FROM raw_tail WHERE t1 < ?");
        const Resets doneTail{tail};
        tail.bind(1, before);
        tail.run();
        return 0;
    });
}

void SqliteStore::retireBuckets(std::int64_t width, std::int64_t series, std::int64_t before, std::int64_t limit) {
    guarded([&] {
        // The limit is a span of time from the oldest bucket, not a row count. With width 1000,
        // limit 10 and oldest t 5000, only buckets below 15000 go, even if `before` is 60000. The
        // next call starts from the new minimum, so gaps don't stall it. Without buckets min() is
        // NULL and nothing matches.
        SqliteStatement& s =
            statement(fRetireBuckets, "DELETE FROM agg WHERE tier = ?1 AND series = ?2 AND t < ?3 AND "
                                      "t < (SELECT min(t) FROM agg WHERE tier = ?1 AND series = ?2) + ?4");
        const Resets done{s};
        s.bind(1, width).bind(2, series).bind(3, before).bind(4, width * limit);
        s.run();
        return 0;
    });
}

// An empty `server` means this one. Unlike seriesId() it never inserts, and it answers -1 for a
// foreign server or an unknown name.
std::int64_t SqliteStore::findSeries(const std::string& server, const std::string& name) {
    if (!server.empty() && server != fServer) return -1;  // the file holds this server's series only
    return guarded([&] {
        SqliteStatement& s = statement(fFindSeries, "SELECT id FROM series WHERE name = ?");
        const Resets done{s};
        s.bind(1, name);
        return s.step() ? s.integer(0) : std::int64_t{-1};
    });
}

std::optional<std::int64_t> SqliteStore::oldestRaw(std::int64_t series) {
    return guarded([&]() -> std::optional<std::int64_t> {
        // The outer min() skips the NULL the inner one gives when a series has no chunks, so a
        // tail alone still answers. With neither, the single row is NULL and the result is
        // nullopt.
        SqliteStatement& s = statement(fOldestRaw, "SELECT min(t) FROM (SELECT min(t0) AS t FROM raw WHERE series = ?1 "
                                                   "UNION ALL SELECT t0 FROM raw_tail WHERE series = ?1)");
        const Resets done{s};
        s.bind(1, series);
        if (s.step() && !s.isNull(0)) return s.integer(0);
        return std::nullopt;
    });
}

std::optional<std::int64_t> SqliteStore::oldestBucket(std::int64_t width, std::int64_t series) {
    return guarded([&]() -> std::optional<std::int64_t> {
        // Picks the bucket with the lowest t but returns its `since`, not that t.
        SqliteStatement& s =
            statement(fOldestBucket, "SELECT since FROM agg WHERE tier = ? AND series = ? ORDER BY t LIMIT 1");
        const Resets done{s};
        s.bind(1, width).bind(2, series);
        if (s.step() && !s.isNull(0)) return s.integer(0);
        return std::nullopt;
    });
}

void SqliteStore::readRaw(std::int64_t series, std::int64_t from, std::int64_t to,
                          const std::function<void(const std::string& blob)>& visit) {
    guarded([&] {
        // Both ends are inclusive and only the start is tested: a chunk from 1000 to 5000 is not
        // visited for `from` 2000, so a caller needing it must ask from earlier. The largest
        // 64-bit integer stands in as the tail's id, sorting it after chunks with the same t0.
        SqliteStatement& s =
            statement(fReadRaw, "SELECT data, t0, id FROM raw WHERE series = ?1 AND t0 >= ?2 AND t0 <= ?3 UNION ALL "
                                "SELECT data, t0, 9223372036854775807 FROM raw_tail WHERE series = ?1 AND t0 >= ?2 "
                                "AND t0 <= ?3 ORDER BY 2, 3");
        // The statement is still stepping while `visit` runs, so the visitor must not call
        // readRaw() on this store: that would reset this very statement.
        const Resets done{s};
        s.bind(1, series).bind(2, from).bind(3, to);
        while (s.step()) visit(s.blob(0));
        return 0;
    });
}

void SqliteStore::readBuckets(std::int64_t width, std::int64_t series, std::int64_t from, std::int64_t to,
                              const std::function<void(const StoredBucket&)>& visit) {
    guarded([&] {
        // Here `from` is exclusive and `to` inclusive, unlike readRaw(): from 1000 to 3000 visits
        // t 2000 and 3000, so adjoining ranges share no bucket. The visitor must not call
        // readBuckets() on this store.
        SqliteStatement& s = statement(fReadBuckets, "SELECT t, since, n, good, sum, min, max, first, last, worst "
                                                     "FROM agg WHERE tier = ? AND series = ? AND t > ? AND t <= ? "
                                                     "ORDER BY t");
        const Resets done{s};
        s.bind(1, width).bind(2, series).bind(3, from).bind(4, to);
        while (s.step()) visit(bucketFrom(s, 0));
        return 0;
    });
}

}  // namespace vxdemo
