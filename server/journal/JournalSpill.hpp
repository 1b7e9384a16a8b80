// The spill file of a journal: what waits for the database once the memory
// queue is full, kept on disk in order beside the database (FILE.spill,
// mode 0600) until the database takes it, then removed.
//
// Format: a header of 20 bytes ("VXSPILL1", the offset up to which the
// database has the records, a CRC-32 of the two), then records, each its
// payload's length (4 bytes), the payload's CRC-32 (4 bytes) and the payload.
// All numbers little-endian. A record cut short or with a wrong checksum (a
// crash while it was written) ends the file: it and what follows are
// dropped and counted when the file is opened again.
//
// Threading: one owner at a time (the journal's writer thread); nothing
// here locks.
#pragma once

#include "JournalRow.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace vxdemo {

class JournalSpill {
public:
    /// `maxBytes`: the file's bound; `keepFree`: room left on its disk.
    JournalSpill(std::string path, std::uint64_t maxBytes, std::uint64_t keepFree);
    ~JournalSpill();
    JournalSpill(const JournalSpill&) = delete;
    JournalSpill& operator=(const JournalSpill&) = delete;

    struct Found {
        std::uint64_t records = 0;  ///< records to write, in order
        std::uint64_t lost = 0;     ///< bytes past the last whole record (a crash while writing)
        std::string error;          ///< the file exists and cannot be read
    };
    /// Opens a file left by an earlier run, if any, for reading from where
    /// the database stopped taking it.
    Found openExisting();

    enum class Append { Done, Full, Failed };
    /// Appends the entries and syncs them to the disk. Full: the bound (or
    /// the disk's free room) leaves no place for them, nothing appended.
    /// Failed: the disk refused (`error()` says why), nothing appended.
    Append append(const std::vector<JournalEntry>& entries);
    /// Reads up to `most` records from the read position on.
    std::vector<JournalEntry> read(std::size_t most);
    /// The database has every record read so far: the header says so; when
    /// nothing is left to read the file is removed.
    void committed();
    /// The database did not take what was read last: read it again.
    void rewind();

    std::uint64_t unread() const { return fUnread; }
    std::uint64_t bytes() const { return fEnd; }
    std::uint64_t maxBytes() const { return fMaxBytes; }
    const std::string& path() const { return fPath; }
    const std::string& error() const { return fError; }

    /// The payload of an entry, and back (false: not one).
    static std::string encode(const JournalEntry& e);
    static bool decode(const std::string& payload, JournalEntry& e);
    static std::uint32_t crc32(const char* data, std::size_t size);

private:
    bool create();
    bool writeHeader(std::uint64_t committedAt);
    void close();

    const std::string fPath;
    const std::uint64_t fMaxBytes;
    const std::uint64_t fKeepFree;
    int fFd = -1;
    std::uint64_t fEnd = 0;        // bytes in the file (whole records)
    std::uint64_t fReadAt = 0;     // next record to read
    std::uint64_t fCommitted = 0;  // the database has everything before
    std::uint64_t fUnread = 0;     // records from fReadAt on
    std::uint64_t fReadCount = 0;  // records read since the last commit or rewind
    std::string fError;
};

}  // namespace vxdemo
