/*
 * Works out the program's directory and turns a list of paths into candidates, of which the first
 * existing regular file wins.
 */
#include "PluginSearch.hpp"

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace vxdemo {

std::string executableDirectory() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    // readlink() writes no terminating zero, so the length must come from n.
    std::string path(buf, static_cast<std::size_t>(n));
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    // "/opt/app/host" gives "/opt/app", and "/host" gives "/" rather than an empty string.
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string findPluginModule(const std::string& baseDirectory, const std::vector<std::string>& relativePaths) {
    std::vector<std::string> candidates;
    for (const std::string& rel : relativePaths) {
        if (rel.empty()) continue;
        // Absolute paths ignore the base directory.
        candidates.push_back(rel[0] == '/' || baseDirectory.empty() ? rel : baseDirectory + "/" + rel);
    }
    for (const std::string& c : candidates) {
        struct stat st;
        if (::stat(c.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return c;
    }
    return candidates.empty() ? std::string() : candidates.front();
}

}  // namespace vxdemo
