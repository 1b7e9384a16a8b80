/*
 * Copies a gauge's parameter texts out of the block and writes them, with their default entries,
 * into the JSON properties for the front end. The constructor does all the reading from the block,
 * so serialising and cloning work from the stored texts alone. Texts and names are matched by row
 * number, which ties both to the order of the parameter table.
 */
#include "gauge/CustomGaugeWebBlockInfo.hpp"

#include "main/Utils.hpp"

#include "host/web_block.hpp"

#include <Poco/Exception.h>

#include <string>
#include <utility>
#include <vector>

CustomGaugeWebBlockInfo::CustomGaugeWebBlockInfo(const WebBlock* block) : vx_hmi::DashboardBlockInfo(block) {
    const CustomGaugeWebBlockPrmDescs& table = CustomGaugeWebBlockPrmDescs::getInstance();
    const auto& params = CustomGaugeWebBlockPrmDescs::stringParams();
    for (std::size_t row = 0; row < fTexts.size(); ++row) {
        const ustring* stored =
            block ? block->getGrPrmValue(table.descriptor(static_cast<CustomGaugeWebBlockPrmDescs::Row>(row)))
                  : nullptr;
        // Only a missing text falls back to the default: an unset needleHeight gives "0.125", but
        // one stored as empty text stays empty. A null block gives the defaults for all rows.
        fTexts[row] = stored ? vorlic_webblocks_customwebblocks::utf16ToUtf8(*stored) : params[row].defaultText;
    }
}

CustomGaugeWebBlockInfo::~CustomGaugeWebBlockInfo() = default;

WebBlockInfo* CustomGaugeWebBlockInfo::clone() const { return new CustomGaugeWebBlockInfo(*this); }

namespace {

/// The member names and default entries, made once: the information is
/// serialised whenever a front end loads a gauge.
struct SerializedNames {
    std::vector<std::string> keys;                                       ///< per row
    std::vector<std::pair<std::string, Poco::Dynamic::Var>> defaults;  ///< "<key>Default", its text
};

const SerializedNames& serializedNames() {
    static const SerializedNames names = [] {
        SerializedNames made;
        for (const CustomGaugeStringParam& p : CustomGaugeWebBlockPrmDescs::stringParams()) {
            made.keys.emplace_back(p.jsonKey);
            // For example, "needleXLoc" adds "needleXLocDefault" with "0.45", while "gaugeMin"
            // adds nothing.
            if (p.hasDefaultEntry)
                made.defaults.emplace_back(std::string(p.jsonKey) + "Default", std::string(p.defaultText));
        }
        return made;
    }();
    return names;
}

}  // namespace

void CustomGaugeWebBlockInfo::getSerializedProps(Poco::JSON::Object::Ptr& props) const {
    // The host's properties go in first; set() replaces a member of the same name, so a gauge key
    // written below wins over an equal one from this call.
    vx_hmi::DashboardBlockInfo::getSerializedProps(props);
    if (props.isNull()) throw Poco::NullPointerException();
    const SerializedNames& names = serializedNames();
    for (std::size_t row = 0; row < fTexts.size(); ++row) props->set(names.keys[row], fTexts[row]);
    for (const auto& entry : names.defaults) props->set(entry.first, entry.second);
}
