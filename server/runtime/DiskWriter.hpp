// Writes model files on a thread of its own, so that the block thread never
// waits for the disk nor spends its time on the file's text: the block
// thread copies what it owns (a snapshot) and hands over a function that
// makes the text from it; the writer calls that function, then writes.
// Saves to a path that arrive while an earlier one still waits coalesce:
// only the newest snapshot is turned into text and written, and every caller
// hears back once the file holds its text or a newer one.
//
// save() from any thread; the text functions and the callbacks run on the
// writer's thread.
#pragma once

#include "ThreadAnnotations.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace vxdemo {

class DiskWriter {
public:
    /// Empty `error`: written.
    using Done = std::function<void(const std::string& error)>;
    /// Makes the file's text (on the writer's thread); a throw fails the
    /// save with its message.
    using Text = std::function<std::string()>;

    /// `tempDir`: where each file's temporary copy is written (empty: beside it).
    explicit DiskWriter(std::string tempDir = {});
    /// Writes what waits, then ends the thread.
    ~DiskWriter();
    DiskWriter(const DiskWriter&) = delete;
    DiskWriter& operator=(const DiskWriter&) = delete;

    void save(const std::string& path, Text text, Done done);
    void save(const std::string& path, std::string text, Done done);
    /// Waits until everything handed over so far is written (while held:
    /// only until the file being written, if any, is done).
    void flush();
    /// While held, saves wait (and coalesce) without being written.
    void hold(bool held);
    /// Files written so far.
    std::uint64_t writes() const;

private:
    const std::string fTempDir;
    struct Pending {
        Text text;
        std::vector<Done> done;
    };
    void run();

    mutable Mutex fMutex;
    std::condition_variable_any fWake, fIdle;
    std::map<std::string, Pending> fPending GUARDED_BY(fMutex);
    std::deque<std::string> fOrder GUARDED_BY(fMutex);  // paths in the order they first waited
    bool fBusy GUARDED_BY(fMutex) = false;
    bool fHeld GUARDED_BY(fMutex) = false;
    bool fStopping GUARDED_BY(fMutex) = false;
    std::uint64_t fWrites GUARDED_BY(fMutex) = 0;
    std::thread fThread;
};

}  // namespace vxdemo
