/*
 * Turns the text of a users file into checked records and answers logins from them. load() reads
 * and checks the whole file first and only then swaps the result in under the lock, so a fault
 * leaves the former users in force. verify() takes a shared pointer to the current map and does
 * its slow hashing with no lock held, which is why the map is const and gets replaced, not edited.
 * The credential it hands out is a digest of the stored hash; comparing it with credentialOf()
 * later shows whether that hash has changed.
 */
#include "Users.hpp"

#include "AtomicFile.hpp"
#include "JsonText.hpp"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <cstdio>

namespace vxdemo {

namespace {

void ensureSodium() {
    // sodium_init() gives 1 when the library is already running, so repeated calls are fine and
    // only a negative result is a failure.
    if (sodium_init() < 0) throw std::runtime_error("the crypto library cannot start");
}

/// Hash checked for names that are not in the file, so that an unknown name
/// costs the same time as a wrong password.
const std::string& decoyHash() {
    // Made once, on the first call, at the full cost of a hash; load() makes that call early so
    // that no login has to pay for it.
    static const std::string hash = hashPassword("decoy password for unknown names");
    return hash;
}

bool verifyHash(const std::string& hash, const std::string& password) {
    // The salt and the cost parameters are read from the encoded hash itself, so a check costs
    // what that user's hash was made with.
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

/// "line L, column C: " of the first syntax fault, when one can be found.
std::string syntaxPlace(const std::string& text) {
    try {
        const nlohmann::json parsed = nlohmann::json::parse(text);
        (void)parsed;
    } catch (const nlohmann::json::parse_error& e) {
        std::size_t line = 1, column = 1;
        for (std::size_t i = 0; i + 1 < e.byte && i < text.size(); ++i) {
            if (text[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
    } catch (const std::exception&) {
    }
    // Reached when this second parser accepts the text; the caller's message then goes without a
    // place.
    return {};
}

/// The memory (KiB) and passes of an encoded Argon2id hash; false when the
/// text does not hold them.
bool argon2Parameters(const std::string& hash, unsigned long long& memoryKiB, unsigned long long& passes) {
    const std::size_t at = hash.find("$m=");
    if (at == std::string::npos) return false;
    unsigned lanes = 0;
    char end = 0;
    // The fourth conversion must be the "$" that ends the parameter field, so a hash cut off after
    // "p=1" is not accepted. From "$m=65536,t=2,p=1$" this reads 65536 and 2.
    return std::sscanf(hash.c_str() + at, "$m=%llu,t=%llu,p=%u%c", &memoryKiB, &passes, &lanes, &end) == 4 &&
           end == '$';
}

}  // namespace

std::string hashPassword(const std::string& password) {
    ensureSodium();
    char out[crypto_pwhash_STRBYTES];
    // A fresh random salt goes into each hash, so hashing one password twice gives two different
    // texts; compare with verifyHash(), never by equality.
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0) {
        throw std::runtime_error("out of memory while hashing the password");
    }
    return out;
}

// Stops at the first fault by throwing, so a caller gets either a complete UsersFile or nothing.
UsersFile readUsersFile(const std::string& text, const std::string& source) {
    auto fail = [&](const std::string& where, const std::string& what) -> UsersFileError {
        return UsersFileError(source + ": " + where + ": " + what);
    };
    Poco::Dynamic::Var root;
    try {
        root = parseJson(text, 16);
    } catch (const JsonTextError& e) {
        throw UsersFileError(source + ": " + syntaxPlace(text) + e.what());
    }
    if (root.type() != typeid(Poco::JSON::Object::Ptr)) throw fail("top level", "expected an object {\"users\": [...]}");
    auto top = root.extract<Poco::JSON::Object::Ptr>();
    if (!top->has("users") || !top->isArray("users")) throw fail("users", "expected an array of users");
    UsersFile file;
    // Optional: without it the default of RoleSettings holds.
    if (top->has("operatorsMayShelve")) {
        const Poco::Dynamic::Var v = top->get("operatorsMayShelve");
        if (!v.isBoolean()) throw fail("operatorsMayShelve", "expected true or false");
        file.settings.operatorsMayShelve = v.extract<bool>();
    }
    auto list = top->getArray("users");
    std::map<std::string, UserRecord>& users = file.users;
    for (std::size_t i = 0; i < list->size(); ++i) {
        const std::string at = "users[" + std::to_string(i) + "]";
        if (!list->isObject(i)) throw fail(at, "expected an object with name, passwordHash and roles");
        auto u = list->getObject(i);
        for (const std::string& key : u->getNames()) {
            if (key != "name" && key != "passwordHash" && key != "roles") throw fail(at + "." + key, "unknown member");
        }
        // Within the loop `text` is this reader of a required string member and hides the
        // parameter of the same name.
        auto text = [&](const char* key) {
            if (!u->has(key) || !u->get(key).isString()) throw fail(at + "." + key, "expected a text");
            return u->getValue<std::string>(key);
        };
        const std::string name = text("name");
        if (name.empty() || name.size() > 64) throw fail(at + ".name", "expected 1 to 64 characters");
        // Refused here because emplace() below would silently keep the first entry and drop the
        // second.
        if (users.count(name)) throw fail(at + ".name", "the user \"" + name + "\" is listed twice");
        UserRecord record;
        record.passwordHash = text("passwordHash");
        // Only Argon2id: anything weaker (or a password in the clear) is refused.
        if (record.passwordHash.rfind("$argon2id$", 0) != 0 || record.passwordHash.size() >= crypto_pwhash_STRBYTES) {
            throw fail(at + ".passwordHash", "expected an Argon2id hash (make one with vx_hmi_server --hash-password)");
        }
        // Cheaper parameters make guessing from a stolen file cheaper too.
        unsigned long long memoryKiB = 0, passes = 0;
        // libsodium gives its memory limit in bytes, the encoded hash in KiB: 67108864 / 1024 =
        // 65536.
        const unsigned long long minKiB = crypto_pwhash_MEMLIMIT_INTERACTIVE / 1024;
        const unsigned long long minPasses = crypto_pwhash_OPSLIMIT_INTERACTIVE;
        if (!argon2Parameters(record.passwordHash, memoryKiB, passes)) {
            throw fail(at + ".passwordHash", "the user \"" + name + "\": no m=...,t=...,p=... in the Argon2id hash");
        }
        // Each value has to reach its own minimum; more memory does not make up for fewer passes,
        // so m=131072,t=1 is refused when t=2 is the least.
        if (memoryKiB < minKiB || passes < minPasses) {
            throw fail(at + ".passwordHash",
                       "the user \"" + name + "\": Argon2id parameters m=" + std::to_string(memoryKiB) +
                           ",t=" + std::to_string(passes) + " are below the least accepted (m=" +
                           std::to_string(minKiB) + ",t=" + std::to_string(minPasses) +
                           "); hash the password again with vx_hmi_server --hash-password");
        }
        if (!u->has("roles") || !u->isArray("roles") || u->getArray("roles")->size() == 0) {
            throw fail(at + ".roles", "expected a non-empty array of \"viewer\", \"operator\" or \"engineer\"");
        }
        auto roles = u->getArray("roles");
        for (std::size_t r = 0; r < roles->size(); ++r) {
            const std::string rat = at + ".roles[" + std::to_string(r) + "]";
            Poco::Dynamic::Var v = roles->get(static_cast<unsigned>(r));
            // An entry that is not a text becomes Role::None and is refused like an unknown name.
            Role role = v.isString() ? roleFromName(v.extract<std::string>()) : Role::None;
            if (role == Role::None) throw fail(rat, "expected \"viewer\", \"operator\" or \"engineer\"");
            // Relies on the numeric order of Role: ["viewer", "engineer"] gives engineer, in
            // whichever order they are listed.
            if (static_cast<int>(role) > static_cast<int>(record.role)) record.role = role;
        }
        users.emplace(name, std::move(record));
    }
    return file;
}

std::map<std::string, UserRecord> parseUsersFile(const std::string& text, const std::string& source) {
    return readUsersFile(text, source).users;
}

void UserDirectory::load(const std::string& path) {
    ensureSodium();
    std::string text;
    try {
        text = readWholeFile(path);
    } catch (const std::exception& e) {
        throw UsersFileError(e.what());
    }
    UsersFile file = readUsersFile(text, path);
    auto users = std::make_shared<const std::map<std::string, UserRecord>>(std::move(file.users));
    // Done before the lock is taken, since a hash is slow and would hold up every reader.
    decoyHash();
    MutexLock lock(fMutex);
    // Path, users and settings change under one lock. The path is stored only on success, so after
    // a failed load of another file reload() still reads the previous one.
    fPath = path;
    fUsers = std::move(users);
    fSettings = file.settings;
}

void UserDirectory::reload() { load(path()); }

namespace {

// Works on the encoded hash, so hashing the same password again, with its new salt, changes the
// digest too. The result is raw bytes that may include zeros, hence the explicit length.
std::string credentialDigest(const UserRecord& record) {
    unsigned char digest[crypto_generichash_BYTES];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(record.passwordHash.data()),
                       record.passwordHash.size(), nullptr, 0);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

}  // namespace

std::string UserDirectory::credentialOf(const std::string& name) const {
    MutexLock lock(fMutex);
    if (!fUsers) return {};
    auto it = fUsers->find(name);
    return it == fUsers->end() ? std::string() : credentialDigest(it->second);
}

Role UserDirectory::verify(const std::string& name, const std::string& password, std::string* credential) const {
    std::shared_ptr<const std::map<std::string, UserRecord>> users;
    {
        MutexLock lock(fMutex);
        // The copied pointer keeps this map, and so `record`, alive even if load() replaces it
        // during the hashing below.
        users = fUsers;
    }
    const UserRecord* record = nullptr;
    if (users) {
        auto it = users->find(name);
        if (it != users->end()) record = &it->second;
    }
    if (!record) {
        // The result is dropped; only the time it takes matters.
        verifyHash(decoyHash(), password);
        return Role::None;
    }
    if (!verifyHash(record->passwordHash, password)) return Role::None;
    // Taken from the very record the password was checked against, so a reload in between cannot
    // pair an old password with a new credential. On a failed login `credential` is left
    // untouched.
    if (credential) *credential = credentialDigest(*record);
    return record->role;
}

Role UserDirectory::roleOf(const std::string& name) const {
    MutexLock lock(fMutex);
    if (!fUsers) return Role::None;
    auto it = fUsers->find(name);
    return it == fUsers->end() ? Role::None : it->second.role;
}

std::size_t UserDirectory::size() const {
    MutexLock lock(fMutex);
    return fUsers ? fUsers->size() : 0;
}

}  // namespace vxdemo
