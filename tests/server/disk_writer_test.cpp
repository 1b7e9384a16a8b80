// Saves are written off the caller's thread; saves that wait coalesce to
// the newest text, and every caller hears the outcome.
#include "AtomicFile.hpp"
#include "DiskWriter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// Each test declares this before its writer, so the writer is destroyed first and can still write
// into the directory while it ends.
struct TempDir {
    TempDir() {
        // mkdtemp overwrites the six X's in place, so the pattern has to be a writable array and
        // not a string literal.
        char pattern[] = "/tmp/vx_disk_writer_XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string path;
};

TEST(DiskWriter, SavesThatWaitCoalesceToTheNewestTextAndEveryCallerHearsBack) {
    TempDir dir;
    const std::string file = dir.path + "/model.json";
    vxdemo::DiskWriter writer;
    // Without the hold, the writer could put the first text on disk before the second save is
    // queued, and the count of one write below would depend on timing.
    writer.hold(true);  // as if the disk were busy with an earlier save
    std::atomic<int> ok{0}, failed{0};
    for (int i = 0; i < 50; ++i) {
        // An empty error means the save succeeded. The counters are atomic so that callbacks may
        // run on another thread than the test's.
        writer.save(file, "{\"n\":" + std::to_string(i) + "}", [&](const std::string& error) {
            (error.empty() ? ok : failed)++;
        });
    }
    writer.hold(false);
    writer.flush();
    EXPECT_EQ(ok.load(), 50);
    EXPECT_EQ(failed.load(), 0);
    // Fifty saves to one path end as one write holding the last text, n = 49, while the forty-nine
    // superseded saves still count as successes.
    EXPECT_EQ(writer.writes(), 1u);
    EXPECT_EQ(vxdemo::readWholeFile(file), "{\"n\":49}");
}

TEST(DiskWriter, AFailedSaveIsReportedAndLaterSavesStillHappen) {
    TempDir dir;
    vxdemo::DiskWriter writer;
    std::string error = "not called";
    writer.save(dir.path + "/missing/dir/model.json", "x", [&](const std::string& e) { error = e; });
    // The callback writes to a local string, so it is read only after flush() has waited for the
    // save.
    writer.flush();
    EXPECT_NE(error.find("missing/dir/model.json"), std::string::npos) << error;
    std::string second = "not called";
    writer.save(dir.path + "/ok.json", "y", [&](const std::string& e) { second = e; });
    writer.flush();
    EXPECT_EQ(second, "");
    EXPECT_EQ(vxdemo::readWholeFile(dir.path + "/ok.json"), "y");
}

TEST(DiskWriter, WhatWaitsIsWrittenBeforeTheWriterEnds) {
    TempDir dir;
    const std::string file = dir.path + "/last.json";
    {
        // The inner scope ends the writer while the hold is still on and without a flush, so the
        // destructor alone has to get the text out.
        vxdemo::DiskWriter writer;
        writer.hold(true);
        writer.save(file, "final", nullptr);
    }
    EXPECT_EQ(vxdemo::readWholeFile(file), "final");
}

TEST(DiskWriter, TheTextIsMadeOnTheWritersThreadAndOnlyForTheNewestSnapshot) {
    TempDir dir;
    const std::string file = dir.path + "/model.json";
    vxdemo::DiskWriter writer;
    writer.hold(true);
    // The text makers run on the writer's thread and fill both sets, which this thread reads at
    // the end, so both sides take the mutex.
    std::mutex mutex;
    std::set<int> made;
    std::set<std::thread::id> threads;
    for (int i = 0; i < 5; ++i) {
        writer.save(
            file,
            vxdemo::DiskWriter::Text([&, i] {
                std::lock_guard<std::mutex> lock(mutex);
                made.insert(i);
                threads.insert(std::this_thread::get_id());
                return "{\"n\":" + std::to_string(i) + "}";
            }),
            nullptr);
    }
    writer.hold(false);
    writer.flush();
    EXPECT_EQ(vxdemo::readWholeFile(file), "{\"n\":4}");
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(made, std::set<int>{4}) << "a superseded snapshot was turned into text";
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), std::this_thread::get_id());
}

TEST(DiskWriter, ATextThatCannotBeMadeFailsTheSaveAndLeavesTheFile) {
    TempDir dir;
    const std::string file = dir.path + "/model.json";
    // The earlier content makes it visible if a failed save truncates, replaces or removes the
    // file.
    vxdemo::writeFileAtomically(file, "old");
    vxdemo::DiskWriter writer;
    std::string error = "not called";
    writer.save(file, vxdemo::DiskWriter::Text([]() -> std::string { throw std::runtime_error("no text for you"); }),
                [&](const std::string& e) { error = e; });
    writer.flush();
    // The text of the exception comes through as the error, unchanged.
    EXPECT_EQ(error, "no text for you");
    EXPECT_EQ(vxdemo::readWholeFile(file), "old");
}

}  // namespace
