#include "AtomicFile.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vxdemo {

namespace {

std::string directoryOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

[[noreturn]] void failWith(const std::string& path, const std::string& what, int err) {
    throw FileError(path + ": " + what + ": " + std::strerror(err));
}

}  // namespace

void checkTemporaryDirectory(const std::string& tempDir, const std::string& path) {
    if (tempDir.empty()) return;
    struct stat st;
    if (::stat(tempDir.c_str(), &st) != 0) failWith(tempDir, "state directory", errno);
    if (!S_ISDIR(st.st_mode)) throw FileError(tempDir + ": state directory: not a directory");
    if (::access(tempDir.c_str(), W_OK | X_OK) != 0) failWith(tempDir, "state directory", errno);
    if (path.empty()) return;
    // rename(2) cannot cross file systems: a temporary file elsewhere could
    // only be copied, and a copy is not atomic.
    const std::string targetDir = directoryOf(path);
    struct stat target;
    if (::stat(targetDir.c_str(), &target) != 0) failWith(targetDir, "directory of the save file", errno);
    if (target.st_dev != st.st_dev) {
        throw FileError(tempDir + ": state directory is on another file system than " + path +
                        " (save replaces the file by renaming, which needs both on one file system)");
    }
}

void writeFileAtomically(const std::string& path, const std::string& text, const std::string& tempDir) {
    if (path.empty()) throw FileError("no file name given");
    const std::string dir = directoryOf(path);
    const std::string scratch = tempDir.empty() ? dir : tempDir;
    std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    std::string pattern = scratch + "/." + name + ".tmp-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    int fd = ::mkstemp(buf.data());
    if (fd < 0) failWith(path, "cannot create a temporary file in " + scratch, errno);
    const std::string temp(buf.data());
    auto abandon = [&](const std::string& what, int err) {
        ::close(fd);
        ::unlink(temp.c_str());
        failWith(path, what, err);
    };
    // Keep the mode of the file we replace; a new file gets the usual 0644.
    struct stat st;
    mode_t mode = (::stat(path.c_str(), &st) == 0) ? (st.st_mode & 07777) : 0644;
    if (::fchmod(fd, mode) != 0) abandon("cannot set the mode of the temporary file", errno);
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            abandon("cannot write", errno);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) abandon("cannot flush to disk", errno);
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        failWith(path, "cannot close the temporary file", err);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        failWith(path, "cannot replace the file", err);
    }
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        ::fsync(dfd);  // best effort: the rename is done either way
        ::close(dfd);
    }
}

std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw FileError(path + ": cannot open: " + std::strerror(errno));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw FileError(path + ": cannot read");
    return text;
}

}  // namespace vxdemo
