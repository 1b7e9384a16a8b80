/*
 * Adds the custom block's own entries to the JSON object that the host's base class has begun: the
 * configuration text, the orientation, the background colour and, depending on the binding mode, a
 * value. The block's UTF-16 texts are converted to UTF-8 before they are put in the object.
 */
#include "main/CustomWebBlockInfo.hpp"

#include "main/CustomWebBlock.hpp"
#include "main/CustomWebBlockParamDescs.hpp"
#include "main/Utils.hpp"

namespace vorlic_webblocks_customwebblocks {

namespace {

ustring commonParamText(const CustomWebBlock& block, VXPrmDesc* CustomWebBlockParamDescs::*member,
                        const char* name) {
    // The id comes from the descriptor in the block's table when that table has the expected class
    // and the member is set; otherwise the block looks it up by name.
    const auto* table = dynamic_cast<const CustomWebBlockParamDescs*>(block.getParameterList());
    const int id = table && table->*member ? (table->*member)->getID() : block.prmId(name);
    return block.getGrParamUValue(id);
}

}  // namespace

CustomWebBlockInfo::CustomWebBlockInfo(const CustomWebBlock* block) : vx_hmi::DashboardBlockInfo(block) {}

CustomWebBlockInfo::~CustomWebBlockInfo() = default;

WebBlockInfo* CustomWebBlockInfo::clone() const { return new CustomWebBlockInfo(*this); }

void CustomWebBlockInfo::getSerializedProps(Poco::JSON::Object::Ptr& props) const {
    vx_hmi::DashboardBlockInfo::getSerializedProps(props);
    const auto* block = dynamic_cast<const CustomWebBlock*>(getBlock());
    // With no custom block behind it, the object keeps just what the base call wrote.
    if (!block) return;

    // Read in place: the document may be large, a copy of it is not needed.
    const std::string configuration = utf16ToUtf8(block->configurationText());
    const std::string background = utf16ToUtf8(
        commonParamText(*block, &CustomWebBlockParamDescs::CustomBackgroundColor, "CustomBackgroundColor"));
    // Both texts are read before the first key is set, so an exception while reading them leaves
    // none of these keys behind.
    props->set("Configuration", configuration);
    props->set("blockOrientation", block->getOrientationAsString());
    props->set("CustomBackgroundColor", background);

    // Mode 2 sends the parameter's text as a string. In other modes "Value" is a number or null,
    // and the key is not set here while the block has published nothing.
    if (block->getBindingMode() == 2) {
        props->set("Value", utf16ToUtf8(block->getGrParamUValue(block->dashboardPrmId("Value"))));
    } else if (block->isValuePublished()) {
        // Not-a-number and the infinities are written as null.
        props->set("Value", jsonNumber(block->getLastPublishedValue()));
    }
}

}  // namespace vorlic_webblocks_customwebblocks
