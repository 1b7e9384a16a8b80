// The files that keep sessions and operating values across a restart: what
// goes in comes back after the file is closed and opened again, the latest
// record of a key wins, and a burst of changes is a few transactions.
#include "SessionFile.hpp"
#include "ValueFile.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>

using namespace vxdemo;

namespace {

// The process id keeps parallel runs apart, and the unlink clears a leftover from an earlier run
// with the same id. The file itself is not created here.
std::string scratch(const std::string& name) {
    const std::string path = "/tmp/vx_state_" + std::to_string(::getpid()) + "_" + name;
    ::unlink(path.c_str());
    return path;
}

// Only key, user and last use vary. The credential is derived from the user, so a record that
// comes back can be matched to its owner.
SessionRecord session(const std::string& key, const std::string& user, std::int64_t lastUsed) {
    SessionRecord r;
    r.key = key;
    r.user = user;
    r.role = Role::Operator;
    r.address = "127.0.0.1";
    r.credential = "cred-" + user;
    r.createdMs = 1000;
    r.lastUsedMs = lastUsed;
    return r;
}

TEST(SessionFile, RecordsComeBackAfterAReopenTheLatestOfAKeyWinsAndAForgottenOneGoes) {
    const std::string path = scratch("sessions.sqlite");
    {
        // The inner scope closes the file before it is opened again below, so the later checks
        // read what reached the disk and not what was held in memory.
        SessionFile file(path);
        EXPECT_TRUE(file.load().empty());
        for (int i = 0; i < 1000; ++i) file.put(session("aa", "ada", 2000 + i));  // a busy session's uses
        file.put(session("bb", "bob", 5000));
        // An ended session is still a record: it must come back with its reason and time. Only
        // `forget` removes one.
        SessionRecord ended = session("cc", "cy", 6000);
        ended.ended = "logout";
        ended.endedMs = 7000;
        file.put(ended);
        file.put(session("dd", "dee", 8000));
        // Only the key and the flag are needed to remove a record. It is put after the full record
        // for "dd", and that order decides the outcome.
        SessionRecord gone;
        gone.key = "dd";
        gone.forget = true;
        file.put(gone);
        // Writes out what is still queued, so the count below covers all 1004 puts.
        file.flush();
        EXPECT_LE(file.commits(), 5u) << "a burst is written in a few transactions, not one per change";
    }
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits. Only the owner may read or write, because the records
    // hold credentials.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    SessionFile again(path);
    std::map<std::string, SessionRecord> byKey;
    for (SessionRecord& r : again.load()) byKey[r.key] = r;
    // "aa", "bb" and "cc" remain. The check is fatal because `byKey[...]` would otherwise insert
    // blank records for missing keys.
    ASSERT_EQ(byKey.size(), 3u);
    // The last of the thousand puts: 2000 + 999.
    EXPECT_EQ(byKey["aa"].lastUsedMs, 2999);
    EXPECT_EQ(byKey["aa"].role, Role::Operator);
    EXPECT_EQ(byKey["aa"].credential, "cred-ada");
    EXPECT_EQ(byKey["bb"].user, "bob");
    EXPECT_EQ(byKey["cc"].ended, "logout");
    EXPECT_EQ(byKey["cc"].endedMs, 7000);
    ::unlink(path.c_str());
}

TEST(SessionFile, ACredentialDigestComesBackWholeWhateverBytesItHolds) {
    // A digest is raw bytes: one in eight holds a zero, where text would stop,
    // and the session would look like a changed password after a restart.
    const std::string path = scratch("sessions-digest.sqlite");
    // The lengths are given explicitly because a string built from a plain literal ends at its
    // first zero byte: "mid\0dle" would shrink to "mid". The \xff in the last one cannot occur in
    // UTF-8, so treating digests as text would not do.
    const std::string digests[] = {std::string("\0starts with zero", 17), std::string("mid\0dle", 7),
                                   std::string(32, '\0'), std::string("\xff\x80\x01 high bytes", 14)};
    {
        SessionFile file(path);
        int n = 0;
        for (const std::string& d : digests) {
            SessionRecord r = session("k" + std::to_string(n++), "ada", 1000);
            r.credential = d;
            file.put(r);
        }
        file.flush();
    }
    SessionFile again(path);
    std::map<std::string, std::string> byKey;
    for (SessionRecord& r : again.load()) byKey[r.key] = r.credential;
    ASSERT_EQ(byKey.size(), 4u);
    // Compares length as well as bytes, so a digest cut at a zero byte fails.
    for (int n = 0; n < 4; ++n) EXPECT_EQ(byKey["k" + std::to_string(n)], digests[n]) << n;
    ::unlink(path.c_str());
}

TEST(SessionFile, AFileThatIsNoDatabaseIsRefusedByName) {
    const std::string path = scratch("not-a-database");
    {
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_TRUE(f);
        // The file needs content, since SQLite takes an empty file for a new database.
        std::fputs("this is no database, but a text file long enough to be looked at by the library", f);
        std::fclose(f);
    }
    try {
        SessionFile file(path);
        // SQLite may not look at a file's content until it is first used, so the refusal can come
        // from the constructor or from here; both stand inside the try.
        file.load();
        ADD_FAILURE() << "opened";
    } catch (const SessionFileError& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    ::unlink(path.c_str());
}

TEST(ValueFile, ValuesAndTheirModelHashComeBackAndAClearingHashDropsWhatCameBefore) {
    const std::string path = scratch("values.sqlite");
    const std::string first = modelFileHash("{\"model\": 1}");
    const std::string second = modelFileHash("{\"model\": 2}");
    EXPECT_EQ(first.size(), 64u);
    EXPECT_NE(first, second);
    EXPECT_EQ(modelFileHash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    {
        ValueFile file(path);
        // The second argument asks for the clearing: values put earlier are dropped, later ones
        // belong to this hash.
        file.setModelHash(first, true);
        file.put("setpoint", {90, 111});
        file.put("setpoint", {70, 222});  // the latest wins
        file.put("gear", {2, 333});
        file.put("broken", {std::nan(""), 444});  // not kept: SQLite holds no NaN
        file.flush();
    }
    {
        ValueFile file(path);
        const ValueFile::Contents c = file.load();
        EXPECT_EQ(c.modelHash, first);
        // The pair is replaced as a whole: 70 comes back with its own 222, not with the 111 of the
        // earlier put.
        EXPECT_EQ(c.values, (std::map<std::string, KeptValue>{{"gear", {2, 333}}, {"setpoint", {70, 222}}}));
        // A new file: what was kept goes, what comes after stays.
        file.put("throttle", {10, 500});
        // "throttle" was put just before and never flushed, so the clearing must cover changes
        // still waiting as well as rows already in the file.
        file.setModelHash(second, true);
        // No flush follows, so closing the file at the end of the scope has to write this value.
        file.put("pumpOn", {0, 600});
    }
    ValueFile file(path);
    const ValueFile::Contents c = file.load();
    EXPECT_EQ(c.modelHash, second);
    // A value of 0 is kept like any other and is not taken for a missing one.
    EXPECT_EQ(c.values, (std::map<std::string, KeptValue>{{"pumpOn", {0, 600}}}));
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::unlink(path.c_str());
}

}  // namespace
