// GetConfiguration: the static method "Kestrin.CustomWebBlocks.getConfiguration".
//
// Returns the block's Configuration text as a character array; one null output
// when the handle names no custom web block.
// Owned by the object system once added to the package; invoked on the
// host's block thread.
#pragma once

#include "registration/CWBCOSMethodInfo.hpp"

namespace vorlic_webblocks_customwebblocks {

class GetConfiguration : public CWBCOSMethodInfo {
public:
    /// Signature: inputs "double scalar" (block handle); outputs "any".
    GetConfiguration();
    void invoke(zcos::COSInvokeContext* context, const std::vector<zcos::COSArgument>& inputs, int& outputCount,
                kxArray** outputs) override;
    bool isStatic() const override;
};

}  // namespace vorlic_webblocks_customwebblocks
