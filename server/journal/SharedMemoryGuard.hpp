// SQLite keeps a write-ahead log's index in FILE-shm, mapped into memory.
// When that file is cut short under a running host (another program
// truncates it, or its disk fills while a page is first touched), the next
// touch of a page past its end is SIGBUS, which would end the host. The
// guard takes SIGBUS: a fault inside a mapping of a file named "...-shm" is
// answered with a private zero page in its place (SQLite then finds the
// index invalid and rebuilds it) and counted; any other SIGBUS ends the
// process as before. The journal sees the count change and opens its
// connection again, so that the index is mapped from the file anew.
//
// Threading: install() from any thread, once per process is enough; the
// handler runs on the faulting thread and uses only system calls.
#pragma once

#include <cstdint>

namespace vxdemo {

/// Installs the handler (once; later calls do nothing).
void installSharedMemoryGuard();

/// Faults answered so far in this process.
std::uint64_t sharedMemoryFaults();

}  // namespace vxdemo
