// The host's allocator for object-system records, with fault injection.
#pragma once

#include <cstddef>
#include <new>

namespace fl {
namespace except {

/// Thrown by host allocation routines when memory is exhausted.
class OutOfMemory : public std::bad_alloc {
public:
    const char* what() const noexcept override { return "Out of memory."; }
};

}  // namespace except
}  // namespace fl

/// Zero-filled allocation (calloc). Returns null when memory is exhausted or
/// when a failure has been injected with utInjectAllocationFailure.
void* utCalloc(std::size_t count, std::size_t size);

/// Releases memory from utCalloc (or calloc/malloc).
void utFree(void* p);

/// Fault injection: the next `afterCount` allocations succeed, the one after
/// fails, and injection is off again. A negative count turns injection off.
/// Host-application and test use; thread-safe.
void utInjectAllocationFailure(int afterCount);
