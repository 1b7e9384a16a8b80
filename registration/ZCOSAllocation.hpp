// Storage for the package and method information objects handed to the
// object system: zero-filled (utCalloc) and released with utFree, so that the
// host can release them with its own allocator.
#pragma once

#include <cstddef>

namespace vorlic_webblocks_customwebblocks {

/// Zero-filled storage of `size` bytes; throws fl::except::OutOfMemory when
/// the host allocator gives none.
void* zcosAllocate(std::size_t size);
/// Releases storage from zcosAllocate (null is allowed).
void zcosRelease(void* p) noexcept;

}  // namespace vorlic_webblocks_customwebblocks
