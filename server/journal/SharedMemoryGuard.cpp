/*
 * Answers a SIGBUS by looking up the faulting address in the process's own memory map. If the
 * mapping's file name ends in "-shm", the handler puts an anonymous page there, counts the fault
 * and returns, so that the interrupted instruction runs again; otherwise the signal goes on to the
 * handler that was there before, or to the default action. The count is the only thing the rest of
 * the program sees of it.
 */
#include "SharedMemoryGuard.hpp"

#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace vxdemo {

namespace {

std::atomic<std::uint64_t> gFaults{0};
struct sigaction gPrevious {};

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    // Setting bit 0x20 turns 'A' to 'F' into 'a' to 'f', so one range test serves both.
    c = static_cast<char>(c | 0x20);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

/// Whether `address` lies in a mapping of a file whose name ends in "-shm",
/// read from /proc/self/maps by hand (no allocation, no stdio: a handler).
bool inSharedMemoryFile(std::uintptr_t address) {
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[4096];
    char line[1024];
    // Kept across reads, so a line split between two buffers is put together again.
    std::size_t length = 0;
    bool found = false, done = false;
    ssize_t n;
    while (!done && (n = ::read(fd, buffer, sizeof buffer)) > 0) {
        for (ssize_t i = 0; i < n && !done; ++i) {
            if (buffer[i] != '\n') {
                if (length < sizeof line - 1) line[length++] = buffer[i];
                continue;
            }
            line[length] = '\0';
            std::uintptr_t low = 0, high = 0;
            std::size_t at = 0;
            // A line starts with "low-high" in hexadecimal: "1000-2000" covers 0x1000 up to, but
            // not including, 0x2000.
            for (int d; at < length && (d = hexDigit(line[at])) >= 0; ++at) low = low * 16 + static_cast<unsigned>(d);
            if (at < length && line[at] == '-') ++at;
            for (int d; at < length && (d = hexDigit(line[at])) >= 0; ++at) high = high * 16 + static_cast<unsigned>(d);
            if (address >= low && address < high) {
                found = length > 4 && std::memcmp(line + length - 4, "-shm", 4) == 0;
                // Mappings do not overlap, so the first one that holds the address settles the
                // answer.
                done = true;
            }
            length = 0;
        }
    }
    ::close(fd);
    return found;
}

void onBusError(int signal, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    if (inSharedMemoryFile(address)) {
        const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        // mmap with MAP_FIXED needs a page boundary: with pages of 4096 bytes, 0x12345 is rounded
        // down to 0x12000.
        void* at = reinterpret_cast<void*>(address & ~(page - 1));
        // MAP_FIXED replaces just this one page in place; MAP_PRIVATE and MAP_ANONYMOUS keep later
        // writes to it out of the file.
        if (::mmap(at, page, PROT_READ | PROT_WRITE, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) != MAP_FAILED) {
            gFaults.fetch_add(1, std::memory_order_relaxed);
            return;
        }
    }
    // Not ours: as it would have been without the guard.
    if (gPrevious.sa_flags & SA_SIGINFO) {
        // gPrevious holds one of two handler forms, and SA_SIGINFO tells which one may be called.
        if (gPrevious.sa_sigaction) {
            gPrevious.sa_sigaction(signal, info, context);
            return;
        }
    } else if (gPrevious.sa_handler != SIG_DFL && gPrevious.sa_handler != SIG_IGN) {
        gPrevious.sa_handler(signal);
        return;
    }
    ::signal(SIGBUS, SIG_DFL);
    ::raise(SIGBUS);
}

}  // namespace

void installSharedMemoryGuard() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        // SA_SIGINFO delivers the faulting address; SA_ONSTACK uses the thread's alternate signal
        // stack if it has set one.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &gPrevious);
    });
}

// The count only grows, so a caller notices new faults by comparing it with an earlier value.
std::uint64_t sharedMemoryFaults() { return gFaults.load(std::memory_order_relaxed); }

}  // namespace vxdemo
