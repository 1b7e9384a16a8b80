/*
 * Turns a web block's identity and, for dashboard blocks, its binding and colors into JSON text.
 * The text getters create an empty object, have getSerializedProps fill it and return it as a
 * string. The dashboard version runs the base version first and then adds its own keys. Values are
 * read from the block at each call, so the block must still exist then.
 */
#include "host/block_info.hpp"

#include "host/dashboard_block.hpp"
#include "host/json_helper.hpp"

#include <Poco/Exception.h>

// ---- WebBlockInfo -------------------------------------------------------------

WebBlockInfo::WebBlockInfo(const WebBlock* block) : fBlock(block) {}

WebBlockInfo::~WebBlockInfo() = default;

std::string WebBlockInfo::getExtendedWebBlockConfigParams() const {
    Poco::JSON::Object::Ptr props = new Poco::JSON::Object;
    getSerializedProps(props);
    return WebBlockPocoHelper::stringifyJsonObj(props);
}

ustring WebBlockInfo::getExtendedWebBlockConfigParamsUString() const {
    return fl::i18n::to_utf16(getExtendedWebBlockConfigParams());
}

// The copy refers to the same block; the caller receives a new object to delete.
WebBlockInfo* WebBlockInfo::clone() const { return new WebBlockInfo(*this); }

// Both checks come before the first set, so a failed call leaves the object untouched.
void WebBlockInfo::getSerializedProps(Poco::JSON::Object::Ptr& props) const {
    if (props.isNull()) throw Poco::NullPointerException("WebBlockInfo::getSerializedProps: no object");
    if (!fBlock) throw Poco::NullPointerException("WebBlockInfo::getSerializedProps: no block");
    props->set("blockId", fBlock->getWebBlockId());
    props->set("instanceId", fBlock->getWebBlockInstanceId());
    props->set("handle", fBlock->getHandle());
    props->set("webBlockType", fBlock->getWebBlockType());
    props->set("typeName", fBlock->getTypeName());
}

// ---- vx_hmi::DashboardBlockInfo ---------------------------------------------------------

namespace vx_hmi {

namespace {

const char* bindingKindName(BindingKind kind) {
    switch (kind) {
        case BindingKind::Signal:
            return "signal";
        case BindingKind::Parameter:
            return "parameter";
        case BindingKind::Variable:
            return "variable";
        default:
            return "none";
    }
}

Poco::JSON::Array::Ptr colorArray(const vxColor& c) {
    Poco::JSON::Array::Ptr a = new Poco::JSON::Array;
    a->add(c.r);
    a->add(c.g);
    a->add(c.b);
    return a;
}

}  // namespace

DashboardBlockInfo::DashboardBlockInfo(const WebBlock* block) : WebBlockInfo(block) {}

DashboardBlockInfo::~DashboardBlockInfo() = default;

// Repeated here so that the copy keeps the dashboard type and with it the extra keys.
WebBlockInfo* DashboardBlockInfo::clone() const { return new DashboardBlockInfo(*this); }

void DashboardBlockInfo::getSerializedProps(Poco::JSON::Object::Ptr& props) const {
    WebBlockInfo::getSerializedProps(props);
    // A null block has already thrown in the base call, so a null here means a block of another
    // type.
    const auto* block = dynamic_cast<const DashboardBlock*>(getBlock());
    if (!block) return;  // a plain web block: the web-block properties only
    props->set("bindingMode", block->getBindingMode());
    Poco::JSON::Object::Ptr binding = new Poco::JSON::Object;
    binding->set("kind", std::string(bindingKindName(block->getBinding().kind)));
    binding->set("target", block->getBinding().target);
    props->set("binding", binding);
    // If the block has no such parameter, prmId gives -1 and the value becomes empty text.
    props->set("BindingVariant", block->getGrParamValue(block->prmId("BindingVariant")));
    props->set("ForegroundColor", colorArray(block->getCurrentForegroundColor()));
    // The key is left out when there is no background color, so readers must treat it as optional.
    if (const vxColor* background = block->getBackgroundColor()) props->set("BackgroundColor", colorArray(*background));
}

}  // namespace vx_hmi
