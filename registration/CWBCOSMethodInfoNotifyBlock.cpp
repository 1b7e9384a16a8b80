#include "registration/CWBCOSMethodInfoNotifyBlock.hpp"

#include "main/CustomWebBlock.hpp"
#include "main/Utils.hpp"

namespace vorlic_webblocks_customwebblocks {

NotifyBlock::NotifyBlock()
    : CWBCOSMethodInfo("notifyBlock", {"double scalar", "unicodeString", "unicodeString"}, {}) {}

void NotifyBlock::invoke(zcos::COSInvokeContext* /*context*/, const std::vector<zcos::COSArgument>& inputs,
                         int& /*outputCount*/, kxArray** /*outputs*/) {
    CustomWebBlock* block = findBlock(handleArgument(inputs));
    if (block == nullptr) return;
    // The same path as a named value arriving from the front end.
    block->paramUpdated(utf16ToUtf8(textArgument(inputs, 1)), textArgument(inputs, 2));
}

bool NotifyBlock::isStatic() const { return true; }

}  // namespace vorlic_webblocks_customwebblocks
