/*
 * Gives web blocks their identity, their default answers and the route by which parameter changes
 * reach the front end. Text and boolean notifications both end in deliverToFrontEnd, while updates
 * coming from the client are merely remembered by paramUpdated. Two static initialisers, both
 * ignoring a null block, set the type information and the starting parameter values.
 */
#include "host/web_block.hpp"

#include "host/block_info.hpp"
#include "host/dashboard_block.hpp"
#include "host/prm_desc_list.hpp"
#include "number_text.hpp"

#include <atomic>

namespace {

// The atomic counter keeps ids distinct within the process even when blocks are created on several
// threads; the first is wbi-1.
std::string newInstanceId() {
    static std::atomic<unsigned long long> next{1};
    return "wbi-" + std::to_string(next.fetch_add(1));
}

}  // namespace

WebBlock::WebBlock(const char* typeName, VxBlockContext* context)
    : VXBlock(typeName, context), fInstanceId(newInstanceId()) {}

// A copy shares the icon pointer and the hidden flag but draws an instance id of its own. The last
// client update is not carried over. A null source gives no icon and a visible block.
WebBlock::WebBlock(const WebBlock* source)
    : VXBlock(source),
      fInstanceId(newInstanceId()),
      fIcon(source ? source->fIcon : nullptr),
      fHidden(source ? source->fHidden : false) {}

WebBlock::~WebBlock() = default;

std::string WebBlock::getWebBlockType() const { return "webBlock"; }

ustring WebBlock::getCustomBlockType() const { return ustring(); }

WebBlockInfo* WebBlock::createBlockInfo() const { return new WebBlockInfo(this); }

// Keeps just the latest update, overwriting the one before. The parameter itself is not changed
// here, and nothing is sent back to the front end.
void WebBlock::paramUpdated(const std::string& name, const ustring& value) { fLastClientUpdate = {name, value}; }

int WebBlock::getBindingMode() const { return 3; }

std::string WebBlock::mapJsParamToBlockParam(const std::string& key) const { return key; }

bool WebBlock::handleBlockMsgFromClient(const std::string& /*messageType*/,
                                        const Poco::JSON::Object::Ptr& /*message*/) {
    return false;
}

bool WebBlock::customMessageHandler(const std::string& /*messageType*/, const ustring& /*payload*/) { return false; }

// The JSON flag is not used: the text is delivered unchanged either way.
void WebBlock::notifyWebContentOfParamUpdate(const std::string& name, const ustring& text, bool /*isJson*/) {
    host::deliverToFrontEnd(this, name, host::FrontEndValue(text));
}

void WebBlock::notifyWebContentOfParamUpdate(const std::string& name, bool value) {
    host::deliverToFrontEnd(this, name, host::FrontEndValue(value));
}

void WebBlock::notifyWebContentOfParamUpdate(WebBlock* block, const std::string& name, const ustring& text,
                                             bool isJson) {
    if (block) block->notifyWebContentOfParamUpdate(name, text, isJson);
}

// Derived from the block's handle, unlike the instance id, which is drawn from the counter at
// construction.
std::string WebBlock::getWebBlockId() const { return "wb-" + host::detail::formatShortest(getHandle()); }

std::string WebBlock::getWebBlockInstanceId() const { return fInstanceId; }

void WebBlock::initCoreDefaultBaseWebBlock(WebBlock* block, const char* typeName, const ustring& label,
                                           const void* icon, bool hidden) {
    if (!block) return;
    // A null type name keeps the name the block already has and changes only the label.
    block->setBlockTypeInfo(typeName ? std::string(typeName) : block->getTypeName(), label);
    block->fIcon = icon;
    block->fHidden = hidden;
}

void WebBlock::initBaseWebBlockPrmDescs(WebBlock* block) {
    if (!block) return;
    auto setText = [block](const char* name, const char16_t* text) {
        // A parameter the block does not offer has no positive id and is skipped, so blocks with
        // only some of the base parameters can be initialised too.
        const int id = block->prmId(name);
        if (id > 0) block->setGrParamValue(id, ustring(text));
    };
    setText("ForegroundColor", u"[0,0,0]");
    setText("BackgroundColor", u"[1,1,1]");
    if (const int id = block->prmId("Orientation"); id > 0) block->setGrEnumParamValue(id, 0);
    setText("Value", u"0");
    setText("FontName", u"Helvetica");
    setText("FontSize", u"10");
    if (const int id = block->prmId("ShowLabel"); id > 0) block->setGrBooleanParamValue(id, true);
    // The raw stores run no handleParamChange: bring the block's own state in line.
    if (auto* dashboard = dynamic_cast<vx_hmi::DashboardBlock*>(block)) dashboard->applyBaseParameterTexts();
}
