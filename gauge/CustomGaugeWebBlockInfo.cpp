#include "gauge/CustomGaugeWebBlockInfo.hpp"

#include "main/Utils.hpp"

#include "host/web_block.hpp"

#include <Poco/Exception.h>

CustomGaugeWebBlockInfo::CustomGaugeWebBlockInfo(const WebBlock* block) : vx_hmi::DashboardBlockInfo(block) {
    const CustomGaugeWebBlockPrmDescs& table = CustomGaugeWebBlockPrmDescs::getInstance();
    const auto& params = CustomGaugeWebBlockPrmDescs::stringParams();
    for (std::size_t row = 0; row < fTexts.size(); ++row) {
        const ustring* stored =
            block ? block->getGrPrmValue(table.descriptor(static_cast<CustomGaugeWebBlockPrmDescs::Row>(row)))
                  : nullptr;
        fTexts[row] = stored ? vorlic_webblocks_customwebblocks::utf16ToUtf8(*stored) : params[row].defaultText;
    }
}

CustomGaugeWebBlockInfo::~CustomGaugeWebBlockInfo() = default;

WebBlockInfo* CustomGaugeWebBlockInfo::clone() const { return new CustomGaugeWebBlockInfo(*this); }

void CustomGaugeWebBlockInfo::getSerializedProps(Poco::JSON::Object::Ptr& props) const {
    vx_hmi::DashboardBlockInfo::getSerializedProps(props);
    if (props.isNull()) throw Poco::NullPointerException();
    const auto& params = CustomGaugeWebBlockPrmDescs::stringParams();
    for (std::size_t row = 0; row < fTexts.size(); ++row) props->set(params[row].jsonKey, fTexts[row]);
    for (const CustomGaugeStringParam& p : params)
        if (p.hasDefaultEntry) props->set(std::string(p.jsonKey) + "Default", std::string(p.defaultText));
}
