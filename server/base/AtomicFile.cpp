#include "AtomicFile.hpp"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/file.h>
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

std::string fileNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// mkstemp's six letters or digits after the prefix, and nothing more.
bool isTemporarySuffix(const std::string& name, std::size_t from) {
    if (name.size() != from + 6) return false;
    for (std::size_t i = from; i < name.size(); ++i) {
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    }
    return true;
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

std::string saveTemporaryPrefix(const std::string& path) { return "." + fileNameOf(path) + ".tmp-"; }

std::size_t removeSaveLeftovers(const std::string& path, const std::string& tempDir) {
    if (path.empty() || fileNameOf(path).empty()) return 0;
    const std::string scratch = tempDir.empty() ? directoryOf(path) : tempDir;
    const std::string prefix = saveTemporaryPrefix(path);
    DIR* d = ::opendir(scratch.c_str());
    if (!d) return 0;
    std::vector<std::string> candidates;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.compare(0, prefix.size(), prefix) == 0 && isTemporarySuffix(name, prefix.size())) {
            candidates.push_back(scratch + "/" + name);
        }
    }
    ::closedir(d);
    std::size_t removed = 0;
    for (const std::string& candidate : candidates) {
        // O_NOFOLLOW: a link of that name is not ours to follow.
        const int fd = ::open(candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        // A save under way holds its lock until the rename; a killed one
        // held it no longer.
        // A file system without locks cannot tell: the file is taken as left over.
        const bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                          (::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK);
        if (ours && ::unlink(candidate.c_str()) == 0) ++removed;
        ::close(fd);  // also lets the lock go
    }
    return removed;
}

void writeFileAtomically(const std::string& path, const std::string& text, const std::string& tempDir) {
    if (path.empty()) throw FileError("no file name given");
    const std::string dir = directoryOf(path);
    const std::string scratch = tempDir.empty() ? dir : tempDir;
    // What a killed save left would fill the directory save after save.
    removeSaveLeftovers(path, tempDir);
    const std::string pattern = scratch + "/" + saveTemporaryPrefix(path) + "XXXXXX";
    int fd = -1;
    std::string temp;
    for (int attempt = 0; fd < 0; ++attempt) {
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        fd = ::mkostemp(buf.data(), O_CLOEXEC);
        if (fd < 0) failWith(path, "cannot create a temporary file in " + scratch, errno);
        temp = buf.data();
        // Held until the file is renamed or removed: a leftover sweep (of
        // this or another process) leaves a file being written alone. One
        // that came between mkostemp and the lock took the file away: the
        // name no longer leads to it, so start over with a new one. (Where
        // the file system has no locks, the save goes on without.)
        ::flock(fd, LOCK_EX);
        struct stat mine, named;
        const bool kept = ::fstat(fd, &mine) == 0 && ::stat(temp.c_str(), &named) == 0 &&
                          mine.st_ino == named.st_ino && mine.st_dev == named.st_dev;
        if (!kept) {
            ::close(fd);
            fd = -1;
            if (attempt == 3) throw FileError(path + ": cannot keep a temporary file in " + scratch);
        }
    }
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
