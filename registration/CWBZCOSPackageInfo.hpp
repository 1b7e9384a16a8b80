// CWBZCOSPackageInfo: describes the package "Kestrin.CustomWebBlocks"; when
// the object system populates it, it declares the four static methods.
//
// Made with the class's zero-filling operator new and owned by the object
// system once handed to it. Object-system calls run on the host's block thread.
#pragma once

#include "host/zcos.hpp"

#include <cstddef>

namespace vorlic_webblocks_customwebblocks {

class CWBZCOSPackageInfo : public zcos::COSPackageInfo {
public:
    /// The package's own name, "CustomWebBlocks".
    static constexpr const char* packageName = "CustomWebBlocks";

    /// Throws fl::except::OutOfMemory when the host allocator gives no storage.
    static void* operator new(std::size_t size);
    static void operator delete(void* p) noexcept;

    CWBZCOSPackageInfo() = default;
    ~CWBZCOSPackageInfo() override;

    /// "CustomWebBlocks".
    const char* getName() const override;
    /// Adds the four methods (addMethods).
    void populatePackage(zcos::COSPackage* package) override;

    /// Adds new getConfiguration, updateConfiguration, notifyWebFrontEnd and
    /// notifyBlock method infos to `package`, in that order. A failed
    /// allocation throws fl::except::OutOfMemory and leaves the methods
    /// added so far in place.
    static void addMethods(zcos::COSPackage* package);
};

}  // namespace vorlic_webblocks_customwebblocks
