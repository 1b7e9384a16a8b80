/*
 * Pairs utCalloc with utFree and turns a null allocation into an exception, so callers need no
 * null test.
 */
#include "registration/ZCOSAllocation.hpp"

#include "host/memory.hpp"

namespace vorlic_webblocks_customwebblocks {

void* zcosAllocate(std::size_t size) {
    void* p = utCalloc(1, size);
    if (p == nullptr) throw fl::except::OutOfMemory();
    return p;
}

void zcosRelease(void* p) noexcept { utFree(p); }

}  // namespace vorlic_webblocks_customwebblocks
