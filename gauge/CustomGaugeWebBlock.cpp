/*
 * Builds the custom gauge block and carries values between the host's parameters and the web front
 * end. A prototype takes the shared parameter table and the default texts; blocks in use come from
 * cloneBlock, whose copy constructor also fills the map from JSON keys to parameter names. Text
 * from the front end arrives in paramUpdated, which stores it by table row and echoes it, while
 * numbers leave through publishValue, which keeps one JSON message per block and reuses it.
 */
#include "gauge/CustomGaugeWebBlock.hpp"

#include "gauge/CustomGaugeWebBlockInfo.hpp"
#include "gauge/CustomGaugeWebBlockPrmDescs.hpp"
#include "main/Utils.hpp"
#include "main/ValueMessage.hpp"

#include "host/message_service.hpp"
#include "host/prm_desc_list.hpp"


#include <memory>
#include <mutex>

namespace vorlic_webblocks_customwebblocks {

namespace {

const char* const kTypeName = "CustomGaugeWebBlock";
const char* const kWebBlockType = "customGaugeWebBlock";
const char* const kDialogCreatorName = "createCustomGaugeWebBlockDDGDialog";
const char* const kChannel = "/vx_hmi";

// Host strings: made once, on first use (thread-safe), kept until unload.
const ustring& typeNameText() {
    static const ustring text = u"CustomGaugeWebBlock";
    return text;
}
const ustring& labelText() {
    static const ustring text = u"Custom Gauge";
    return text;
}
const ustring& iconKeyText() {
    static const ustring text = u"CustomDashboardBlocks.CustomGaugeBlock";
    return text;
}

using Table = CustomGaugeWebBlockPrmDescs;

// Turns the table's rows into a lookup such as "needleXLoc" to "NeedleXPos"; emplace would keep
// the first row if two shared a key.
std::map<std::string, std::string> makeKeyMap() {
    std::map<std::string, std::string> keys;
    for (const CustomGaugeStringParam& p : Table::stringParams()) keys.emplace(p.jsonKey, p.name);
    return keys;
}

/// Id of the host base parameter at a position of the block's list.
int basePrmId(const VXBlock& block, int position) {
    const VXPrmDescList* list = block.getParameterList();
    const VXPrmDesc* desc = list ? list->at(position) : nullptr;
    return desc ? desc->getID() : -1;
}

}  // namespace

CustomGaugeWebBlock* CustomGaugeWebBlock::createPrototype(VxBlockContext* context) {
    const ustring& label = labelText();
    const std::string typeName = utf16ToUtf8(typeNameText());
    // Held by a unique_ptr so that an exception in one of the steps below frees the half-made
    // block; release() hands it to the caller at the end.
    std::unique_ptr<CustomGaugeWebBlock> block(new CustomGaugeWebBlock(typeName.c_str(), context));

    WebBlock::initCoreDefaultBaseWebBlock(block.get(), kTypeName, label, nullptr, false);
    Table& table = Table::getInstance();
    block->getDialogInfo()->setParameterList(&table);
    WebBlock::initBaseWebBlockPrmDescs(block.get());

    const auto& params = Table::stringParams();
    // The index doubles as the Row value, so the order of stringParams() must match the enum:
    // index 6 writes "0.125" to NeedleHeight.
    for (std::size_t row = 0; row < params.size(); ++row)
        block->setGrParamValue(table.paramId(static_cast<Table::Row>(row)), std::string(params[row].defaultText));

    // These four go by position in the host's list, not by name, so a change in that order would
    // send the values to other parameters.
    block->setGrParamValue(basePrmId(*block, 5), ustring(u"nan"));
    block->setGrBooleanParamValue(basePrmId(*block, 9), true);
    block->setGrEnumParamValue(basePrmId(*block, 4), 0);
    block->setGrParamValue(basePrmId(*block, 3), ustring());
    return block.release();
}

CustomGaugeWebBlock::CustomGaugeWebBlock(const char* typeName, VxBlockContext* context)
    : vx_hmi::DashboardBlock(typeName, context), valueMessage(new Poco::JSON::Object) {}

// The message is not shared with the source: publishValue changes it in place, so a shared one
// would mix the values of two blocks.
CustomGaugeWebBlock::CustomGaugeWebBlock(const CustomGaugeWebBlock* source)
    : vx_hmi::DashboardBlock(source), valueMessage(new Poco::JSON::Object), jsParamNames(makeKeyMap()) {}

CustomGaugeWebBlock::~CustomGaugeWebBlock() {
    jsParamNames.clear();
    valueMessage = nullptr;
}

VXBlock* CustomGaugeWebBlock::cloneBlock() const { return new CustomGaugeWebBlock(this); }

const char* CustomGaugeWebBlock::getDialogCreatorName() const { return kDialogCreatorName; }

ustring CustomGaugeWebBlock::getBlockIconKey() const { return iconKeyText(); }

std::string CustomGaugeWebBlock::getWebBlockType() const { return kWebBlockType; }

WebBlockInfo* CustomGaugeWebBlock::createBlockInfo() const { return new CustomGaugeWebBlockInfo(this); }

void CustomGaugeWebBlock::paramUpdated(const std::string& name, const ustring& value) {
    // The web-block layer only; the dashboard layer's handling is not wanted here.
    WebBlock::paramUpdated(name, value);
    // Only an exact JSON key goes further: "needleHeight" gives row 6 and is stored and echoed,
    // while the parameter name "NeedleHeight" gives -1 and stops here.
    const int row = Table::rowOfJsonKey(name);
    if (row < 0) return;
    setGrParamValue(Table::getInstance().paramId(static_cast<Table::Row>(row)), value);
    notifyWebContentOfParamUpdate(name, value, false);
}

// "gaugeMin" becomes "GaugeMin"; a key without an entry comes back unchanged, which on a prototype
// means every key, as its map is empty.
std::string CustomGaugeWebBlock::mapJsParamToBlockParam(const std::string& key) const {
    const auto it = jsParamNames.find(key);
    return it == jsParamNames.end() ? key : it->second;
}

int CustomGaugeWebBlock::getBindingMode() const { return 0; }

bool CustomGaugeWebBlock::shouldRenderBorderAndShadow() const { return false; }

void CustomGaugeWebBlock::publishValue(double value) {
    const std::string text = doubleToFixedText(value);
    {
        // The text is formatted before the lock is taken and the message is sent after it is
        // released, so the mutex covers just the assignment.
        std::lock_guard<std::mutex> lock(latestValueMutex());
        latestValueText() = text;
    }

    // A non-finite value goes out as null so that the message stays valid JSON.
    if (valueMessage->has("action")) {
        // An "action" member marks a message that is already built, so just the number is
        // replaced. getObject returns a pointer to the nested object itself, so the change shows
        // in valueMessage; a message with "action" must therefore hold "params" too.
        valueMessage->getObject("params")->set("value", jsonNumber(value));
    } else {
        fillValueMessage(*valueMessage, *this, value);
    }
    vx_observer::JavaInterfaceToWeb::publish(kChannel, toCompactJson(valueMessage), "");
}

}  // namespace vorlic_webblocks_customwebblocks
