#include "registration/CWBCOSMethodInfoUpdateConfiguration.hpp"

#include "main/CustomWebBlock.hpp"

namespace vorlic_webblocks_customwebblocks {

UpdateConfiguration::UpdateConfiguration()
    : CWBCOSMethodInfo("updateConfiguration", {"double scalar", "unicodeString"}, {}) {}

void UpdateConfiguration::invoke(zcos::COSInvokeContext* /*context*/, const std::vector<zcos::COSArgument>& inputs,
                                 int& /*outputCount*/, kxArray** /*outputs*/) {
    CustomWebBlock* block = findBlock(handleArgument(inputs));
    if (block == nullptr) return;
    // The front end applies the update and reports the result back through
    // "Configuration"; nothing is parsed or stored on this side.
    WebBlock::notifyWebContentOfParamUpdate(block, "updateConfig", textArgument(inputs, 1), false);
}

bool UpdateConfiguration::isStatic() const { return true; }

}  // namespace vorlic_webblocks_customwebblocks
