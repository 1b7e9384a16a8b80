/*
 * Takes file saves from any thread and carries them out on one writer thread, through a map of
 * waiting jobs and a queue of their paths, both under fMutex. save() adds or refreshes a job and
 * wakes run(), which takes one job at a time, makes its text and writes it with the lock released,
 * then calls the job's callbacks. flush() waits on fIdle until the queue is drained.
 */
#include "DiskWriter.hpp"

#include "AtomicFile.hpp"

#include <exception>
#include <memory>

namespace vxdemo {

// fThread is declared last, so the mutex, the queue and the flags exist before run() starts to use
// them.
DiskWriter::DiskWriter(std::string tempDir) : fTempDir(std::move(tempDir)), fThread([this] { run(); }) {}

DiskWriter::~DiskWriter() {
    {
        MutexLock lock(fMutex);
        fStopping = true;
        // A held writer with paths still waiting would sleep on, and join() would never return.
        fHeld = false;
    }
    fWake.notify_all();
    if (fThread.joinable()) fThread.join();
}

void DiskWriter::save(const std::string& path, std::string text, Done done) {
    auto kept = std::make_shared<const std::string>(std::move(text));
    save(path, Text([kept] { return *kept; }), std::move(done));
}

void DiskWriter::save(const std::string& path, Text text, Done done) {
    {
        MutexLock lock(fMutex);
        auto found = fPending.find(path);
        if (found == fPending.end()) {
            fOrder.push_back(path);
            found = fPending.emplace(path, Pending()).first;
        }
        found->second.text = std::move(text);  // the newest snapshot wins
        if (done) found->second.done.push_back(std::move(done));
    }
    fWake.notify_one();
}

void DiskWriter::flush() {
    // A job leaves fOrder before it is written, so an empty queue is not enough: fBusy covers the
    // write and its callbacks.
    UniqueLock lock(fMutex);
    while ((!fOrder.empty() && !fHeld) || fBusy) fIdle.wait(lock);
}

void DiskWriter::hold(bool held) {
    {
        MutexLock lock(fMutex);
        fHeld = held;
    }
    fWake.notify_all();
}

std::uint64_t DiskWriter::writes() const {
    MutexLock lock(fMutex);
    return fWrites;
}

void DiskWriter::run() {
    for (;;) {
        std::string path;
        Pending job;
        {
            UniqueLock lock(fMutex);
            while ((fOrder.empty() || fHeld) && !(fStopping && fOrder.empty())) fWake.wait(lock);
            if (fOrder.empty()) return;
            path = std::move(fOrder.front());
            fOrder.pop_front();
            auto found = fPending.find(path);
            job = std::move(found->second);
            // Gone from both containers before the write starts, so a save to this path from now
            // on makes a new job.
            fPending.erase(found);
            fBusy = true;
        }
        std::string error;
        try {
            writeFileAtomically(path, job.text(), fTempDir);
        } catch (const std::exception& e) {
            error = e.what();
        }
        for (const Done& d : job.done) {
            try {
                d(error);
            } catch (...) {
                // A caller's reply failing must not stop later saves.
            }
        }
        {
            MutexLock lock(fMutex);
            ++fWrites;
            fBusy = false;
        }
        fIdle.notify_all();
    }
}

}  // namespace vxdemo
