// Replaces a file's content atomically: readers see the old file or the new
// one, never a part, even if the host stops half-way.
#pragma once

#include <stdexcept>
#include <string>

namespace vxdemo {

class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Writes `text` to a temporary file in the directory of `path`, flushes it
/// to disk, renames it over `path` and flushes the directory. On failure the
/// old file is untouched, the temporary file removed, and FileError
/// names the path and the reason.
void writeFileAtomically(const std::string& path, const std::string& text);

/// Reads a whole file. Throws FileError naming the path and the reason.
std::string readWholeFile(const std::string& path);

}  // namespace vxdemo
