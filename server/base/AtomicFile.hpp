// Replaces a file's content atomically: readers see the old file or the new
// one, never a part, even if the host stops half-way.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace vxdemo {

class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Writes `text` to a temporary file in `tempDir` (empty: the directory of
/// `path`), flushes it to disk, renames it over `path` and flushes the
/// directory. The temporary file is named saveTemporaryPrefix(path) and six
/// letters or digits, and is locked (flock) while it is written; leftovers
/// of earlier saves of `path` are removed first (removeSaveLeftovers). `tempDir` must be on the file system of `path` (see
/// checkTemporaryDirectory). On failure the old file is untouched, the
/// temporary file removed, and FileError names the path and the reason.
void writeFileAtomically(const std::string& path, const std::string& text, const std::string& tempDir = {});

/// Throws FileError unless `tempDir` is a writable directory on the same
/// file system as the directory of `path` (either may be empty: nothing to
/// check for it). Checked at start-up so that a save cannot fail later for it.
void checkTemporaryDirectory(const std::string& tempDir, const std::string& path);

/// The start of the names of `path`'s temporary files: "." + its file name
/// + ".tmp-".
std::string saveTemporaryPrefix(const std::string& path);

/// Removes the temporary files that saves of `path` left in `tempDir`
/// (empty: the directory of `path`) when the process was killed half-way:
/// regular files named saveTemporaryPrefix(path) and six letters or digits,
/// owned by this user and not locked by a save under way (of this or
/// another process). Nothing else is touched. Returns how many were removed;
/// a directory that cannot be read removes none. Any thread.
std::size_t removeSaveLeftovers(const std::string& path, const std::string& tempDir = {});

/// Reads a whole file. Throws FileError naming the path and the reason.
std::string readWholeFile(const std::string& path);

}  // namespace vxdemo
