// The users file: names, Argon2id password hashes and roles. Read at start
// and again on SIGHUP; a file that cannot be used is refused whole (the
// previous users stay) with the place of the fault named.
//
//   {"users": [{"name": "ada", "passwordHash": "$argon2id$...", "roles": ["operator"]}],
//    "operatorsMayShelve": true}
#pragma once

#include "Authorizer.hpp"
#include "ThreadAnnotations.hpp"

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace vxdemo {

/// A users file that cannot be used; the text names the file and the place.
class UsersFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Argon2id hash (libsodium's interactive limits) of `password`, in the
/// encoded "$argon2id$v=19$m=...,t=...,p=...$salt$hash" form. Throws
/// std::runtime_error when the library has no memory for it.
std::string hashPassword(const std::string& password);

/// One user as the file gives them; the role is the highest of "roles".
struct UserRecord {
    std::string passwordHash;
    Role role = Role::None;
};

/// A users file: its users and what it adjusts in the role rule.
struct UsersFile {
    std::map<std::string, UserRecord> users;
    RoleSettings settings;
};

/// Parses a users file's text. Throws UsersFileError naming `source` and
/// the member (users[2].roles[0]) or the line and column of a syntax fault.
UsersFile readUsersFile(const std::string& text, const std::string& source);
/// The users of readUsersFile().
std::map<std::string, UserRecord> parseUsersFile(const std::string& text, const std::string& source);

/// The users in force. Any thread.
class UserDirectory {
public:
    /// Reads `path`. Throws UsersFileError.
    void load(const std::string& path);
    /// Reads the same file again; on a fault the users stay as they were
    /// and the fault is thrown.
    void reload();
    std::string path() const {
        MutexLock lock(fMutex);
        return fPath;
    }

    /// The user's role when `password` matches, else Role::None. Takes as
    /// long for an unknown name as for a wrong password. On a match,
    /// `credential` (when given) receives the user's credential from the
    /// same file: see credentialOf().
    Role verify(const std::string& name, const std::string& password, std::string* credential = nullptr) const;
    /// A digest of the user's password hash in the file in force (empty for
    /// an unknown name): it changes when the password does.
    std::string credentialOf(const std::string& name) const;
    /// The current role of a user (Role::None once removed from the file).
    Role roleOf(const std::string& name) const;
    /// The role settings of the file in force.
    RoleSettings settings() const {
        MutexLock lock(fMutex);
        return fSettings;
    }
    std::size_t size() const;

private:
    mutable Mutex fMutex;
    std::string fPath GUARDED_BY(fMutex);
    std::shared_ptr<const std::map<std::string, UserRecord>> fUsers GUARDED_BY(fMutex);
    RoleSettings fSettings GUARDED_BY(fMutex);
};

}  // namespace vxdemo
