// UpdateConfiguration: the static method "Kestrin.CustomWebBlocks.updateConfiguration".
//
// Sends the text unchanged to the block's front end under "updateConfig"; the
// configuration itself is neither parsed nor stored here.
// Owned by the object system once added to the package; invoked on the
// host's block thread.
#pragma once

#include "registration/CWBCOSMethodInfo.hpp"

namespace vorlic_webblocks_customwebblocks {

class UpdateConfiguration : public CWBCOSMethodInfo {
public:
    /// Signature: inputs "double scalar" (block handle), "unicodeString" (update text); outputs none.
    UpdateConfiguration();
    void invoke(zcos::COSInvokeContext* context, const std::vector<zcos::COSArgument>& inputs, int& outputCount,
                kxArray** outputs) override;
    bool isStatic() const override;
};

}  // namespace vorlic_webblocks_customwebblocks
