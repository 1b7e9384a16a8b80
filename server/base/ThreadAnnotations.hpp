// Clang's thread-safety analysis for the host's own locks: a member says
// which mutex guards it (GUARDED_BY), a function which mutex it needs held
// (REQUIRES) or must not hold (EXCLUDES), and clang++ -Wthread-safety checks
// every access at compile time (scripts/thread-safety.sh). Other compilers
// see empty macros. See docs/threads.md for which thread owns what.
//
// Mutex wraps std::mutex with the capability attributes; MutexLock holds it
// for a scope. A condition variable waits with UniqueLock and
// std::condition_variable_any, in an explicit loop, since the analysis does
// not look into a predicate lambda:
//
//     UniqueLock lock(fMutex);
//     while (fQueue.empty() && !fStopping) fWake.wait(lock);
#pragma once

#include <mutex>

#if defined(__clang__) && defined(__has_attribute)
#if __has_attribute(guarded_by)
#define VX_THREAD_ANNOTATION(x) __attribute__((x))
#endif
#endif
#ifndef VX_THREAD_ANNOTATION
#define VX_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) VX_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY VX_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) VX_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) VX_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) VX_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) VX_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) VX_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) VX_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) VX_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) VX_THREAD_ANNOTATION(assert_capability(x))
#define RETURN_CAPABILITY(x) VX_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS VX_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace vxdemo {

/// A std::mutex the analysis knows about.
class CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() ACQUIRE() { fMutex.lock(); }
    void unlock() RELEASE() { fMutex.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return fMutex.try_lock(); }

private:
    std::mutex fMutex;
};

/// Holds a Mutex from construction to the end of the scope.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : fMutex(mutex) { fMutex.lock(); }
    ~MutexLock() RELEASE() { fMutex.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& fMutex;
};

/// A MutexLock that can be let go and taken again inside its scope, and that
/// std::condition_variable_any can wait with (it unlocks and relocks it).
class SCOPED_CAPABILITY UniqueLock {
public:
    explicit UniqueLock(Mutex& mutex) ACQUIRE(mutex) : fMutex(mutex) { lock(); }
    ~UniqueLock() RELEASE() {
        if (fOwns) fMutex.unlock();
    }
    UniqueLock(const UniqueLock&) = delete;
    UniqueLock& operator=(const UniqueLock&) = delete;

    void lock() ACQUIRE() {
        fMutex.lock();
        fOwns = true;
    }
    void unlock() RELEASE() {
        fOwns = false;
        fMutex.unlock();
    }

private:
    Mutex& fMutex;
    bool fOwns = false;
};

}  // namespace vxdemo
