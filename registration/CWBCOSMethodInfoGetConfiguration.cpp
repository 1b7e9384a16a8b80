#include "registration/CWBCOSMethodInfoGetConfiguration.hpp"

#include "main/CustomWebBlock.hpp"
#include "main/CustomWebBlockParamDescs.hpp"

namespace vorlic_webblocks_customwebblocks {

namespace {

/// Id of the block's Configuration parameter; -1 (never set, reads empty)
/// when its table has none.
int configurationId(const CustomWebBlock& block) {
    const auto* table = dynamic_cast<const CustomWebBlockParamDescs*>(block.getParameterList());
    return table != nullptr && table->Configuration != nullptr ? table->Configuration->getID() : -1;
}

}  // namespace

GetConfiguration::GetConfiguration() : CWBCOSMethodInfo("getConfiguration", {"double scalar"}, {"any"}) {}

void GetConfiguration::invoke(zcos::COSInvokeContext* /*context*/, const std::vector<zcos::COSArgument>& inputs,
                              int& outputCount, kxArray** outputs) {
    outputCount = 1;
    outputs[0] = nullptr;
    const CustomWebBlock* block = findBlock(handleArgument(inputs));
    if (block == nullptr) return;
    // The stored text as it is: an empty Configuration stays empty rather
    // than turning into the default document.
    const ustring text = block->getGrParamUValue(configurationId(*block), false);
    const std::size_t nul = text.find(u'\0');
    outputs[0] = matrix::create(text.c_str(), nul == ustring::npos ? text.size() : nul);
}

bool GetConfiguration::isStatic() const { return true; }

}  // namespace vorlic_webblocks_customwebblocks
