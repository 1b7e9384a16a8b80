// CWBCOSMethodInfo: the common part of the four static methods of the
// package "Kestrin.CustomWebBlocks" (name, signature, block look-up).
//
// Instances are made with the class's zero-filling operator new and handed
// to the object system, which owns them from then on. invoke runs on the
// host's block thread: the methods touch blocks without a lock.
#pragma once

#include "host/zcos.hpp"

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

namespace vorlic_webblocks_customwebblocks {

class CustomWebBlock;

class CWBCOSMethodInfo : public zcos::COSMethodInfo {
public:
    /// Throws fl::except::OutOfMemory when the host allocator gives no storage.
    static void* operator new(std::size_t size);
    static void operator delete(void* p) noexcept;

    ~CWBCOSMethodInfo() override;
    CWBCOSMethodInfo(const CWBCOSMethodInfo&) = delete;
    CWBCOSMethodInfo& operator=(const CWBCOSMethodInfo&) = delete;

    const char* getName() const override;
    const zcos::COSMethodSignature* getSignature() const override;

protected:
    /// Interns `methodName`, then builds the signature from the object
    /// system's type names, inputs first, each in order.
    CWBCOSMethodInfo(const char* methodName, std::initializer_list<const char*> inputTypes,
                     std::initializer_list<const char*> outputTypes);

    /// The custom web block with this handle, or null for a handle that
    /// names no block, a block of another class or one of the prototypes.
    static CustomWebBlock* findBlock(double handle);

    /// Typed access to an argument already converted by the object system.
    static double handleArgument(const std::vector<zcos::COSArgument>& inputs);
    static const ustring& textArgument(const std::vector<zcos::COSArgument>& inputs, std::size_t index);

private:
    zcos::Name name;
    std::unique_ptr<zcos::COSMethodSignature> signature;
};

}  // namespace vorlic_webblocks_customwebblocks
