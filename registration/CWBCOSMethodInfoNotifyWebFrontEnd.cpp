/*
 * Resolves the handle to a custom web block, then passes the name, converted from UTF-16 to UTF-8,
 * and the text, left in UTF-16, on to its web content. A handle that findBlock rejects ends the
 * call silently, with no output.
 */
#include "registration/CWBCOSMethodInfoNotifyWebFrontEnd.hpp"

#include "main/CustomWebBlock.hpp"
#include "main/Utils.hpp"

namespace vorlic_webblocks_customwebblocks {

NotifyWebFrontEnd::NotifyWebFrontEnd()
    : CWBCOSMethodInfo("notifyWebFrontEnd", {"double scalar", "unicodeString", "unicodeString"}, {}) {}

void NotifyWebFrontEnd::invoke(zcos::COSInvokeContext* /*context*/, const std::vector<zcos::COSArgument>& inputs,
                               int& /*outputCount*/, kxArray** /*outputs*/) {
    CustomWebBlock* block = findBlock(handleArgument(inputs));
    if (block == nullptr) return;
    WebBlock::notifyWebContentOfParamUpdate(block, utf16ToUtf8(textArgument(inputs, 1)), textArgument(inputs, 2),
                                            false);
}

bool NotifyWebFrontEnd::isStatic() const { return true; }

}  // namespace vorlic_webblocks_customwebblocks
