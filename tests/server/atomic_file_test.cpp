// Replacing a file atomically.
#include "AtomicFile.hpp"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <algorithm>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using vxdemo::checkTemporaryDirectory;
using vxdemo::FileError;
using vxdemo::readWholeFile;
using vxdemo::removeSaveLeftovers;
using vxdemo::writeFileAtomically;

// gtest builds a new fixture object for each test, and SetUp gives it a fresh directory under
// /tmp, so tests can assert exactly which files a save leaves behind.
class AtomicFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the six X's, so the template must be a writable
        // array and not a pointer to a string literal.
        char tmpl[] = "/tmp/vx_atomic_XXXXXX";
        dir = ::mkdtemp(tmpl);
    }
    void TearDown() override {
        // Clears plain files only, and rmdir then needs an empty directory. A test that makes a
        // subdirectory therefore has to remove it before it ends.
        for (const std::string& f : entries()) ::unlink((dir + "/" + f).c_str());
        ::rmdir(dir.c_str());
    }
    // Dot files are listed too, so a hidden temporary file shows up. The order is whatever readdir
    // gives: tests compare the whole vector when one name is expected and use std::count
    // otherwise.
    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        DIR* d = ::opendir(dir.c_str());
        // When opendir failed, the conditional yields nullptr and the loop ends at once, so
        // readdir is not called on a null stream and the result is an empty list.
        while (dirent* e = d ? ::readdir(d) : nullptr) {
            std::string n = e->d_name;
            if (n != "." && n != "..") out.push_back(n);
        }
        if (d) ::closedir(d);
        return out;
    }
    std::string dir;
};

TEST_F(AtomicFile, WritesANewFileAndReplacesItLeavingNothingElse) {
    const std::string path = dir + "/model.json";
    writeFileAtomically(path, "first");
    EXPECT_EQ(readWholeFile(path), "first");
    // The second text is 100000 bytes against five in the first, so a save that stopped after a
    // partial write would show up as a mismatch.
    writeFileAtomically(path, std::string(100000, 'x'));
    EXPECT_EQ(readWholeFile(path), std::string(100000, 'x'));
    EXPECT_EQ(entries(), std::vector<std::string>{"model.json"});
}

TEST_F(AtomicFile, KeepsTheModeOfTheFileItReplaces) {
    const std::string path = dir + "/m.json";
    writeFileAtomically(path, "a");
    ::chmod(path.c_str(), 0640);
    // The second save puts a new file in place of the old one, so 0640 survives only if the save
    // carries the old mode over.
    writeFileAtomically(path, "b");
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // st_mode also holds the file type: a regular file with mode 0640 reads as 0100640. The mask
    // 07777 drops the type and keeps the permission bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(AtomicFile, AFailureNamesThePathAndLeavesTheOldFile) {
    const std::string path = dir + "/kept.json";
    writeFileAtomically(path, "old");
    // The target is a directory: the rename must fail.
    const std::string blocked = dir + "/sub";
    ::mkdir(blocked.c_str(), 0755);
    ::close(::open((blocked + "/x").c_str(), O_CREAT | O_WRONLY, 0644));
    try {
        writeFileAtomically(blocked, "new");
        FAIL() << "no error";
    } catch (const FileError& e) {
        // rfind with position 0 matches only at the start, so this checks a prefix. What follows
        // the last colon is left open, and a failure prints the whole message.
        EXPECT_EQ(std::string(e.what()).rfind(blocked + ": cannot replace the file: ", 0), 0u) << e.what();
    }
    EXPECT_EQ(readWholeFile(path), "old");
    ::unlink((blocked + "/x").c_str());
    ::rmdir(blocked.c_str());
    EXPECT_EQ(entries(), std::vector<std::string>{"kept.json"});  // no temporary file left

    try {
        // This failure comes earlier than the one above: the directory is missing, so no temporary
        // file can be made. The message still starts with the target's path and then names the
        // step that failed.
        writeFileAtomically(dir + "/missing/m.json", "x");
        FAIL() << "no error";
    } catch (const FileError& e) {
        EXPECT_EQ(std::string(e.what()).rfind(dir + "/missing/m.json: cannot create a temporary file in ", 0), 0u)
            << e.what();
    }
    EXPECT_THROW(readWholeFile(dir + "/nothing.json"), FileError);
}

TEST_F(AtomicFile, WritesTheTemporaryFileInTheStateDirectoryAndLeavesNothingThere) {
    const std::string state = dir + "/state";
    ::mkdir(state.c_str(), 0755);
    const std::string path = dir + "/model.json";
    writeFileAtomically(path, "old");
    // state lies inside dir and so on the same file system, which the final rename requires.
    writeFileAtomically(path, "new", state);
    EXPECT_EQ(readWholeFile(path), "new");
    DIR* d = ::opendir(state.c_str());
    ASSERT_NE(d, nullptr);
    int left = 0;
    while (dirent* e = ::readdir(d)) left += std::string(e->d_name) != "." && std::string(e->d_name) != "..";
    ::closedir(d);
    EXPECT_EQ(left, 0) << "a temporary file stayed in the state directory";
    ::rmdir(state.c_str());

    // A state directory that is not there: the temporary file cannot be made,
    // so the file is not written beside the target instead.
    try {
        writeFileAtomically(path, "newer", dir + "/gone");
        FAIL() << "no error";
    } catch (const FileError& e) {
        EXPECT_NE(std::string(e.what()).find("cannot create a temporary file in " + dir + "/gone"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(readWholeFile(path), "new");
    // The failed save must not fall back to a temporary file beside the target; a stray one would
    // be a second name in this list.
    EXPECT_EQ(entries(), std::vector<std::string>{"model.json"});
}

TEST_F(AtomicFile, StartUpCheckOfTheStateDirectory) {
    const std::string file = dir + "/plain";
    writeFileAtomically(file, "x");
    struct Case {
        std::string stateDir, target;
        // A fragment searched for anywhere in the message, so the path in front of it need not be
        // spelled out.
        const char* error;  ///< nullptr: accepted
    };
    const Case cases[] = {
        {"", dir + "/m.json", nullptr},       // no state directory: beside the target
        {dir, "", nullptr},                    // nothing to save to yet
        {dir, dir + "/m.json", nullptr},
        {dir + "/none", dir + "/m.json", "state directory: No such file or directory"},
        {file, dir + "/m.json", "state directory: not a directory"},
        {dir, dir + "/none/m.json", "directory of the save file: No such file or directory"},
    };
    for (const Case& c : cases) {
        // Adds the pair under test to each failure reported in this pass, since all cases share
        // the same assertion lines.
        SCOPED_TRACE(c.stateDir + " for " + c.target);
        if (!c.error) {
            EXPECT_NO_THROW(checkTemporaryDirectory(c.stateDir, c.target));
            continue;
        }
        try {
            checkTemporaryDirectory(c.stateDir, c.target);
            // Unlike FAIL(), ADD_FAILURE() does not return from the test, so the remaining cases
            // still run.
            ADD_FAILURE() << "accepted";
        } catch (const FileError& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
}

TEST_F(AtomicFile, StartUpCheckRefusesAStateDirectoryOnAnotherFileSystem) {
    // rename(2) cannot cross file systems; /dev/shm is a tmpfs on most machines.
    struct stat shm, tmp;
    // Equal st_dev values mean one file system. The order matters: the two structs are filled only
    // if both stat calls succeeded, so they are compared last.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev) {
        GTEST_SKIP() << "no second file system to try";
    }
    try {
        checkTemporaryDirectory("/dev/shm", dir + "/m.json");
        FAIL() << "accepted";
    } catch (const FileError& e) {
        EXPECT_NE(std::string(e.what()).find("another file system"), std::string::npos) << e.what();
    }
}

void touch(const std::string& path, const std::string& text = "left over") {
    // The stream is a temporary that is destroyed at the semicolon, so the text is flushed and the
    // file closed before the caller goes on.
    std::ofstream(path, std::ios::binary) << text;
}

TEST_F(AtomicFile, LeftoversOfKilledSavesGoAndNothingElseDoes) {
    const std::string path = dir + "/model.json";
    touch(path, "the model");
    // What a save killed half-way leaves: its prefix and mkstemp's six letters.
    const std::vector<std::string> leftovers = {".model.json.tmp-a1B2c3", ".model.json.tmp-ZZZZZZ"};
    for (const std::string& f : leftovers) touch(dir + "/" + f);
    // Look-alikes that are not this target's temporary files.
    const std::vector<std::string> foreign = {
        ".model.json.tmp-abc",        // too short
        ".model.json.tmp-abcdefg",    // too long
        ".model.json.tmp-abc-de",     // not letters and digits
        "model.json.tmp-ABCDEF",      // no leading dot
        ".other.json.tmp-ABCDEF",     // another target's
        ".model.json.tmp-ABCDEF.bak", // something more after it
        ".model.jsonx.tmp-ABCDEF",    // a longer name
        "x.model.json.tmp-ABCDEF",
    };
    for (const std::string& f : foreign) touch(dir + "/" + f);
    ::mkdir((dir + "/.model.json.tmp-DIRDIR").c_str(), 0755);  // not a regular file

    // Two files are expected to go. The eight look-alikes must not count, nor must the directory,
    // whose name fits the pattern and which only its file type sets apart.
    EXPECT_EQ(removeSaveLeftovers(path), leftovers.size());
    std::vector<std::string> left = entries();
    for (const std::string& f : leftovers) EXPECT_EQ(std::count(left.begin(), left.end(), f), 0) << f;
    for (const std::string& f : foreign) EXPECT_EQ(std::count(left.begin(), left.end(), f), 1) << f;
    EXPECT_EQ(readWholeFile(path), "the model");
    ::rmdir((dir + "/.model.json.tmp-DIRDIR").c_str());
}

TEST_F(AtomicFile, ASaveUnderWayKeepsItsTemporaryFile) {
    const std::string path = dir + "/m.json";
    const std::string busy = dir + "/.m.json.tmp-BUSY01";
    touch(busy);
    // A save under way holds the lock on its file (here: this test's own
    // open file description, which conflicts like another process's).
    const int fd = ::open(busy.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    EXPECT_EQ(removeSaveLeftovers(path), 0u);
    EXPECT_EQ(::access(busy.c_str(), F_OK), 0);
    ::close(fd);
    // Closing the only descriptor released the lock. The same file, untouched otherwise, now
    // counts as a leftover and is removed.
    EXPECT_EQ(removeSaveLeftovers(path), 1u);
    EXPECT_NE(::access(busy.c_str(), F_OK), 0);
}

TEST_F(AtomicFile, ASaveSweepsLeftoversInTheStateDirectory) {
    char tmpl[] = "/tmp/vx_atomic_state_XXXXXX";
    const std::string state = ::mkdtemp(tmpl);
    const std::string path = dir + "/m.json";
    touch(state + "/.m.json.tmp-OLD001", std::string(4096, 'x'));
    touch(dir + "/.m.json.tmp-OLD002");  // beside the target, but saves do not write there
    // The save cleans up where it puts its own temporary file, here the state directory. So OLD001
    // goes, while OLD002 beside the target stays.
    writeFileAtomically(path, "new", state);
    EXPECT_EQ(readWholeFile(path), "new");
    EXPECT_NE(::access((state + "/.m.json.tmp-OLD001").c_str(), F_OK), 0);
    EXPECT_EQ(::access((dir + "/.m.json.tmp-OLD002").c_str(), F_OK), 0);
    ::rmdir(state.c_str());
    // rmdir succeeds only on an empty directory, so its being gone proves that neither the old
    // leftover nor this save's own temporary file remained.
    EXPECT_NE(::access(state.c_str(), F_OK), 0) << "the save left something in the state directory";
}

}  // namespace
