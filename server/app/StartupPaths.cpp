/*
 * Finds out before the server starts whether the files and folders its options name can be used,
 * and returns the first objection as text for the user, or an empty string. startupPathRefusal()
 * collects the paths, including the defaults the user never typed, checks the state folder itself
 * and passes the rest to pathRefusal(). Only stat() and access() are used, so nothing is opened or
 * created, and the answer holds for the moment of the check.
 */
#include "StartupPaths.hpp"

#include "OpenHistorianStore.hpp"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vxdemo {

namespace {

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // A file directly under the root has its slash at 0, where the cut would leave an empty name.
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string why(int error) { return std::strerror(error); }

}  // namespace

// A file to be read must exist, be regular and be readable. One to be written may be missing, but
// its folder must then allow making it.
std::string pathRefusal(const std::string& option, const std::string& path, bool written) {
    const std::string named = option + " " + path + ": ";
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return named + "is a folder, not a file";
        if (!written && !S_ISREG(st.st_mode)) return named + "is not a regular file";
        if (::access(path.c_str(), written ? (R_OK | W_OK) : R_OK) != 0) {
            return named + (written ? "cannot be written to (" : "cannot be read (") + why(errno) + ")";
        }
        // An existing file that will be written goes on to the folder check; being writable itself
        // is not enough.
        if (!written) return {};
    } else if (errno == ENOTDIR) {
        return named + "a part of the path is a file, not a folder";
    } else if (errno != ENOENT) {
        return named + "cannot be looked at (" + why(errno) + ")";
    } else if (!written) {
        return named + "does not exist";
    }
    if (!written) return {};
    // The file is made (or replaced by renaming) in its folder.
    const std::string folder = folderOf(path);
    if (::stat(folder.c_str(), &st) != 0) {
        if (errno == ENOENT) return named + "the folder " + folder + " does not exist";
        if (errno == ENOTDIR) return named + "a part of the folder " + folder + " is a file, not a folder";
        return named + "the folder " + folder + " cannot be looked at (" + why(errno) + ")";
    }
    if (!S_ISDIR(st.st_mode)) return named + folder + " is not a folder";
    // Making or renaming an entry in a folder takes both write and search permission on it.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        return named + "the folder " + folder + " cannot be written to (" + why(errno) + ")";
    }
    return {};
}

std::string startupPathRefusal(const Options& o) {
    struct Named {
        std::string option;
        std::string path;
        bool written;
    };
    std::vector<Named> paths;
    // Options left out have empty paths and are dropped here, as are databases that resolve to
    // none.
    auto add = [&paths](std::string option, const std::string& path, bool written) {
        if (!path.empty()) paths.push_back({std::move(option), path, written});
    };
    add("--model", o.modelFile, false);
    add("--save-to", o.saveTo, true);
    add("--users", o.usersFile, false);
    add("--api-token-file", o.apiTokenFile, false);
    add("--tls-cert", o.tlsCert, false);
    add("--tls-key", o.tlsKey, false);
    add("--mqtt-ca", o.mqttCaFile, false);
    add("--mqtt-password-file", o.mqttPasswordFile, false);
    // The journals, also where they go by default (beside the users file,
    // beside the model file).
    std::string audit = o.auditFile;
    // "conf/users.json" gives "conf/audit.sqlite"; a bare "users.json" gives "audit.sqlite" in the
    // working folder.
    if (audit.empty() && !o.usersFile.empty()) {
        const std::size_t slash = o.usersFile.rfind('/');
        audit = (slash == std::string::npos ? std::string() : o.usersFile.substr(0, slash + 1)) + "audit.sqlite";
        add("--audit-db (by default beside --users)", audit, true);
    } else {
        add("--audit-db", audit, true);
    }
    const std::string history = historyDatabasePath(o);
    if (!isPostgresLocation(history)) {
        add(o.historyDb.empty() ? "--history-db (by default beside the model file)" : "--history-db", history, true);
    }
    add("--history-db-password-file", o.historyDbPasswordFile, false);
    const std::string alarms = alarmDatabasePath(o);
    add(o.alarmFile.empty() ? "--alarm-db (by default beside the model file)" : "--alarm-db", alarms, true);
    // Checked before the collected paths, so a missing state folder is reported as such and not as
    // a fault of the history database that would go into it.
    if (!o.stateDir.empty()) {
        struct stat st {};
        const std::string named = "--state-dir " + o.stateDir + ": ";
        if (::stat(o.stateDir.c_str(), &st) != 0) {
            if (errno == ENOENT) return named + "does not exist";
            if (errno == ENOTDIR) return named + "a part of the path is a file, not a folder";
            return named + "cannot be looked at (" + why(errno) + ")";
        }
        if (!S_ISDIR(st.st_mode)) return named + "is not a folder";
        if (::access(o.stateDir.c_str(), W_OK | X_OK) != 0) return named + "cannot be written to (" + why(errno) + ")";
    }
    for (const Named& n : paths) {
        std::string refusal = pathRefusal(n.option, n.path, n.written);
        if (!refusal.empty()) return refusal;
    }
    return {};
}

}  // namespace vxdemo
