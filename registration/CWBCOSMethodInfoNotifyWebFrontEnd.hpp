// NotifyWebFrontEnd: the static method "Kestrin.CustomWebBlocks.notifyWebFrontEnd".
//
// Sends the text unchanged to the block's front end under the given name.
// Owned by the object system once added to the package; invoked on the
// host's block thread.
#pragma once

#include "registration/CWBCOSMethodInfo.hpp"

namespace vorlic_webblocks_customwebblocks {

class NotifyWebFrontEnd : public CWBCOSMethodInfo {
public:
    /// Signature: inputs "double scalar" (block handle), "unicodeString" (name), "unicodeString" (text); outputs none.
    NotifyWebFrontEnd();
    void invoke(zcos::COSInvokeContext* context, const std::vector<zcos::COSArgument>& inputs, int& outputCount,
                kxArray** outputs) override;
    bool isStatic() const override;
};

}  // namespace vorlic_webblocks_customwebblocks
