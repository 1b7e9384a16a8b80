// KestrinZCOSPackageInfo: describes the package "Kestrin"; when the object
// system populates it, it declares the sub-package "CustomWebBlocks".
//
// Made with the class's zero-filling operator new and owned by the object
// system once handed to it. Object-system calls run on the host's block thread.
#pragma once

#include "host/zcos.hpp"

#include <cstddef>

namespace vorlic_webblocks_customwebblocks {

class KestrinZCOSPackageInfo : public zcos::COSPackageInfo {
public:
    /// Throws fl::except::OutOfMemory when the host allocator gives no storage.
    static void* operator new(std::size_t size);
    static void operator delete(void* p) noexcept;

    KestrinZCOSPackageInfo() = default;
    ~KestrinZCOSPackageInfo() override;

    /// "Kestrin".
    const char* getName() const override;
    /// Adds "CustomWebBlocks" with a new CWBZCOSPackageInfo.
    void populatePackage(zcos::COSPackage* package) override;
};

}  // namespace vorlic_webblocks_customwebblocks
