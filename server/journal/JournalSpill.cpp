/*
 * Keeps journal entries in a file as a queue: append() adds checksummed records at fEnd, read()
 * moves fReadAt over them, and the caller then settles the batch. committed() makes the read
 * position the new starting point and writes it to the header, while rewind() goes back to the
 * last such point. The file is created by the first append that finds none open and removed once
 * everything in it is committed. openExisting() rebuilds the same positions from a file already on
 * the disk.
 */
#include "JournalSpill.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace vxdemo {

namespace {

constexpr char kMagic[8] = {'V', 'X', 'S', 'P', 'I', 'L', 'L', '1'};
constexpr std::uint64_t kHeader = 20;
// A record longer than this is no record of ours (a row is cut far below).
constexpr std::uint32_t kMaxRecord = 64u << 20;

// Low byte first, whatever the machine's own order: 0x01020304 is written as 04 03 02 01. get() is
// the reverse.
void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}
void put64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}
std::uint64_t get(const char* p, int n) {
    std::uint64_t v = 0;
    // The step through unsigned char keeps a byte of 0x80 or more from being sign-extended over
    // the higher bytes.
    for (int i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    return v;
}
void putText(std::string& out, const std::string& s) {
    put32(out, static_cast<std::uint32_t>(s.size()));
    out += s;
}
// The leading byte tells the type (0 null, 1 number, 2 text) and must match the cases in
// Reader::value().
void putValue(std::string& out, const JournalValue& v) {
    if (const auto* n = std::get_if<std::int64_t>(&v)) {
        out += '\1';
        put64(out, static_cast<std::uint64_t>(*n));
    } else if (const auto* s = std::get_if<std::string>(&v)) {
        out += '\2';
        putText(out, *s);
    } else {
        out += '\0';
    }
}

/// Reads the payload back; any shortfall makes it no record.
struct Reader {
    const std::string& s;
    std::size_t at = 0;
    bool ok = true;
    std::uint64_t number(int n) {
        // `ok` stays false after the first shortfall, so callers may read several fields and check
        // once. `at` never passes the end, so the subtraction cannot wrap.
        if (!ok || s.size() - at < static_cast<std::size_t>(n)) return ok = false, 0;
        const std::uint64_t v = get(s.data() + at, n);
        at += static_cast<std::size_t>(n);
        return v;
    }
    std::string text() {
        const std::uint64_t n = number(4);
        // The length comes from the data, so it is compared with what is left before anything is
        // copied.
        if (!ok || s.size() - at < n) return ok = false, std::string();
        std::string t = s.substr(at, n);
        at += n;
        return t;
    }
    JournalValue value() {
        // A failed number() returns 0 and so looks like a null cell here; the caller has to look
        // at `ok` before using the value.
        switch (number(1)) {
            case 0: return std::monostate{};
            case 1: return static_cast<std::int64_t>(number(8));
            case 2: return text();
            default: ok = false; return {};
        }
    }
};

// pwrite may take only part of the data or be interrupted by a signal, so it is repeated from
// where it stopped. The explicit offset leaves the descriptor's own position out of it.
bool writeAll(int fd, const char* data, std::size_t size, off_t at) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
        at += n;
    }
    return true;
}

bool readAll(int fd, char* data, std::size_t size, off_t at) {
    while (size > 0) {
        const ssize_t n = ::pread(fd, data, size, at);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the end of the file: fewer bytes than asked for count as a failure.
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
        at += n;
    }
    return true;
}

// "/a/b" gives "/a", "/b" gives "/" and a bare "b" gives ".", so the result can always be handed
// to statvfs.
std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// The common reflected CRC-32, one byte per step through a table that is built once, on the first
// call. Changing it would make existing files unreadable, as both header and records are checked
// with it.
std::uint32_t JournalSpill::crc32(const char* data, std::size_t size) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) c = table[(c ^ static_cast<unsigned char>(data[i])) & 0xff] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Layout: a kind byte, the table name ('R') or the SQL text ('S'), a count, then the cells with
// their column names or the bare parameters. decode() reads the same order, so the two must change
// together.
std::string JournalSpill::encode(const JournalEntry& e) {
    std::string out;
    out += e.table.empty() ? 'S' : 'R';
    if (e.table.empty()) {
        putText(out, e.sql);
        put32(out, static_cast<std::uint32_t>(e.params.size()));
        for (const JournalValue& v : e.params) putValue(out, v);
    } else {
        putText(out, e.table);
        put32(out, static_cast<std::uint32_t>(e.row.size()));
        for (const auto& cell : e.row) {
            putText(out, cell.first);
            putValue(out, cell.second);
        }
    }
    return out;
}

// Takes a payload only if it is used up exactly and its name is not empty. On false `e` may
// already be partly filled and should not be used.
bool JournalSpill::decode(const std::string& payload, JournalEntry& e) {
    Reader r{payload};
    const auto kind = static_cast<char>(r.number(1));
    if (kind != 'R' && kind != 'S') return false;
    const std::string name = r.text();
    const std::uint64_t n = r.number(4);
    // Every value takes at least one byte, so a count above the payload's size cannot be right.
    if (!r.ok || n > payload.size()) return false;
    e = JournalEntry{};
    for (std::uint64_t i = 0; i < n && r.ok; ++i) {
        if (kind == 'R') {
            std::string column = r.text();
            JournalValue v = r.value();
            e.row.emplace_back(std::move(column), std::move(v));
        } else {
            e.params.push_back(r.value());
        }
    }
    if (!r.ok || r.at != payload.size() || name.empty()) return false;
    (kind == 'R' ? e.table : e.sql) = name;
    // The size is not stored in the record, so it is set again here from the payload's length plus
    // a fixed 64.
    e.bytes = payload.size() + 64;
    return true;
}

JournalSpill::JournalSpill(std::string path, std::uint64_t maxBytes, std::uint64_t keepFree)
    : fPath(std::move(path)), fMaxBytes(maxBytes), fKeepFree(keepFree) {}

JournalSpill::~JournalSpill() { close(); }

void JournalSpill::close() {
    // A negative fFd stands for "no file open": it makes a second close() harmless and tells
    // append() to create the file.
    if (fFd >= 0) ::close(fFd);
    fFd = -1;
}

bool JournalSpill::writeHeader(std::uint64_t committedAt) {
    std::string h(kMagic, sizeof kMagic);
    put64(h, committedAt);
    // The checksum is taken over the first 16 bytes, before its own four are added.
    put32(h, crc32(h.data(), h.size()));
    return writeAll(fFd, h.data(), h.size(), 0);
}

bool JournalSpill::create() {
    // What was done, by whom, is the owner's alone, as in the database.
    fFd = ::open(fPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fFd < 0) {
        fError = fPath + ": " + std::strerror(errno);
        return false;
    }
    ::fchmod(fFd, 0600);
    if (!writeHeader(kHeader)) {
        // The message is built before close() and unlink(), which may change errno.
        fError = fPath + ": " + std::strerror(errno);
        close();
        ::unlink(fPath.c_str());
        return false;
    }
    fEnd = fReadAt = fCommitted = kHeader;
    fUnread = fReadCount = 0;
    return true;
}

JournalSpill::Found JournalSpill::openExisting() {
    Found found;
    close();
    fFd = ::open(fPath.c_str(), O_RDWR | O_CLOEXEC);
    if (fFd < 0) {
        // No file is the ordinary case and gives an empty result without an error.
        if (errno != ENOENT) found.error = fPath + ": " + std::strerror(errno);
        return found;
    }
    struct stat st {};
    ::fstat(fFd, &st);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    char h[kHeader];
    std::uint64_t start = kHeader;
    // Bytes 0 to 7 are the magic, 8 to 15 the committed offset, 16 to 19 the checksum of those
    // sixteen.
    if (size >= kHeader && readAll(fFd, h, kHeader, 0) && std::memcmp(h, kMagic, sizeof kMagic) == 0 &&
        get(h + 16, 4) == crc32(h, 16)) {
        start = get(h + 8, 8);
        // An offset outside the file cannot be used, so reading starts at the first record.
        if (start < kHeader || start > size) start = kHeader;
    } else if (size > 0) {
        // A file with another header is closed here without being cut or removed.
        found.error = fPath + ": not a spill file of this journal";
        close();
        return found;
    }
    // Whole records with the right checksum, up to the first that is not.
    std::uint64_t at = start, records = 0;
    std::string payload;
    while (size - at >= 8) {
        char frame[8];
        if (!readAll(fFd, frame, 8, static_cast<off_t>(at))) break;
        const auto length = static_cast<std::uint32_t>(get(frame, 4));
        if (length > kMaxRecord || size - at - 8 < length) break;
        payload.resize(length);
        if (!readAll(fFd, &payload[0], length, static_cast<off_t>(at + 8))) break;
        JournalEntry e;
        if (crc32(payload.data(), length) != get(frame + 4, 4) || !decode(payload, e)) break;
        at += 8 + length;
        ++records;
    }
    found.records = records;
    // With 200 bytes, a start at 20 and two whole records of 60 bytes each, `at` ends at 140: 60
    // bytes are lost and the file is cut to 140, where the next append continues.
    found.lost = size - at;
    if (found.lost > 0 && ::ftruncate(fFd, static_cast<off_t>(at)) != 0) {
        found.error = fPath + ": " + std::strerror(errno);
    }
    fEnd = at;
    fReadAt = fCommitted = start;
    fUnread = records;
    fReadCount = 0;
    // Nothing left to replay, so the file goes and the positions return to zero, as if there had
    // been none.
    if (records == 0) {
        close();
        ::unlink(fPath.c_str());
        fEnd = fReadAt = fCommitted = 0;
    }
    return found;
}

// Encodes the whole batch first, so that both room checks see its full size and it goes out in one
// piece.
JournalSpill::Append JournalSpill::append(const std::vector<JournalEntry>& entries) {
    std::string out;
    for (const JournalEntry& e : entries) {
        const std::string payload = encode(e);
        put32(out, static_cast<std::uint32_t>(payload.size()));
        put32(out, crc32(payload.data(), payload.size()));
        out += payload;
    }
    // Without an open file the header still to be written counts towards the bound.
    const std::uint64_t end = fFd >= 0 ? fEnd : kHeader;
    if (end + out.size() > fMaxBytes) return Append::Full;
    struct statvfs vfs {};
    if (::statvfs(folderOf(fPath).c_str(), &vfs) == 0) {
        // Blocks open to ordinary users, times the block size. If statvfs fails, this check is
        // passed over and the write itself decides.
        const std::uint64_t free = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
        if (free < out.size() + fKeepFree) return Append::Full;
    }
    if (fFd < 0 && !create()) return Append::Failed;
    if (!writeAll(fFd, out.data(), out.size(), static_cast<off_t>(fEnd)) || ::fdatasync(fFd) != 0) {
        fError = fPath + ": " + std::strerror(errno);
        // What came half way is cut off again: the file holds whole records.
        if (::ftruncate(fFd, static_cast<off_t>(fEnd)) != 0) {
        }
        return Append::Failed;
    }
    // The counters move only after the sync, so read() never reaches bytes of a batch that failed.
    fEnd += out.size();
    fUnread += entries.size();
    fError.clear();
    return Append::Done;
}

// Moves only the read position; fCommitted stays behind until committed(), which is what lets
// rewind() hand out the same records again.
std::vector<JournalEntry> JournalSpill::read(std::size_t most) {
    std::vector<JournalEntry> out;
    std::string payload;
    while (out.size() < most && fFd >= 0 && fEnd - fReadAt >= 8) {
        char frame[8];
        if (!readAll(fFd, frame, 8, static_cast<off_t>(fReadAt))) break;
        const auto length = static_cast<std::uint32_t>(get(frame, 4));
        if (length > kMaxRecord || fEnd - fReadAt - 8 < length) break;
        payload.resize(length);
        if (!readAll(fFd, &payload[0], length, static_cast<off_t>(fReadAt + 8))) break;
        JournalEntry e;
        if (crc32(payload.data(), length) != get(frame + 4, 4) || !decode(payload, e)) break;
        fReadAt += 8 + length;
        out.push_back(std::move(e));
    }
    fUnread -= std::min<std::uint64_t>(fUnread, out.size());
    fReadCount += out.size();
    if (out.empty() && fUnread > 0) {
        // What checked at write cannot be read back: say so by the error,
        // and give the rest up rather than loop on it.
        fError = fPath + ": a record cannot be read back";
        fUnread = 0;
    }
    return out;
}

// To be called only once the database has committed the rows: records before fCommitted are not
// read again, not even by rewind().
void JournalSpill::committed() {
    fCommitted = fReadAt;
    fReadCount = 0;
    if (fFd < 0) return;
    if (fUnread == 0 && fReadAt >= fEnd) {
        close();
        ::unlink(fPath.c_str());
        fEnd = fReadAt = fCommitted = 0;
        return;
    }
    // A crash from here on replays from this point: nothing twice.
    if (writeHeader(fCommitted)) ::fdatasync(fFd);
}

void JournalSpill::rewind() {
    fReadAt = fCommitted;
    // The records read since the last commit count as unread again: with 3 read and 7 left,
    // fUnread returns to 10.
    fUnread += fReadCount;
    fReadCount = 0;
}

}  // namespace vxdemo
