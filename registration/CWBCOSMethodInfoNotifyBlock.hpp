// NotifyBlock: the static method "Kestrin.CustomWebBlocks.notifyBlock".
//
// Hands the named text to the block as if its front end had sent it
// (paramUpdated); exceptions from the block's handling propagate.
// Owned by the object system once added to the package; invoked on the
// host's block thread.
#pragma once

#include "registration/CWBCOSMethodInfo.hpp"

namespace vorlic_webblocks_customwebblocks {

class NotifyBlock : public CWBCOSMethodInfo {
public:
    /// Signature: inputs "double scalar" (block handle), "unicodeString" (name), "unicodeString" (text); outputs none.
    NotifyBlock();
    void invoke(zcos::COSInvokeContext* context, const std::vector<zcos::COSArgument>& inputs, int& outputCount,
                kxArray** outputs) override;
    bool isStatic() const override;
};

}  // namespace vorlic_webblocks_customwebblocks
