/*
 * Gives dashboard blocks their shared behaviour: it turns stored parameter texts into colours,
 * orientation and font, and carries values between the web content and the bound workspace target.
 * Front-end input enters through handleTuningUpdate and leaves through setTuningValue, while
 * publishValue sends numbers the other way as JSON messages. The block owns fBackgroundColor, and
 * fLatestValue is read and written under fLatestValueMutex. The virtual operations return neutral
 * defaults for derived blocks to replace.
 */
#include "host/dashboard_block.hpp"

#include "host/block_info.hpp"
#include "host/json_helper.hpp"
#include "host/message_service.hpp"
#include "host/prm_desc.hpp"
#include "number_text.hpp"

#include <cmath>
#include <utility>

namespace vx_hmi {

namespace {

/// A copy that vxuReleaseColor can free: made by the host parser itself from
/// an exact text form of the components.
vxColor* duplicateColor(const vxColor* color) {
    if (!color) return nullptr;
    using host::detail::formatShortest;
    const std::string text =
        "[" + formatShortest(color->r) + "," + formatShortest(color->g) + "," + formatShortest(color->b) + "]";
    return vxuStringToColor(fl::i18n::to_utf16(text), false);
}

}  // namespace

DashboardBlock::DashboardBlock(const char* typeName, VxBlockContext* context) : WebBlock(typeName, context) {}

// The copy gets its own background colour, since both destructors release theirs. The latest value
// and the prepared host message are not taken over: that message holds the source block's instance
// id. A null source gives plain defaults.
DashboardBlock::DashboardBlock(const DashboardBlock* source)
    : WebBlock(source),
      fBinding(source ? source->fBinding : Binding()),
      fForeground(source ? source->fForeground : vxColor()),
      fBackgroundColor(source ? duplicateColor(source->fBackgroundColor) : nullptr),
      fOrientation(source ? source->fOrientation : 0),
      fFont(source ? source->fFont : FontProperties()) {}

DashboardBlock::~DashboardBlock() {
    if (fBackgroundColor) vxuReleaseColor(fBackgroundColor);
}

// ---- virtual operations: host defaults ---------------------------------------------------

bool DashboardBlock::useLatestValueForValueParam() const { return false; }

void DashboardBlock::handleParamChange(const VXPrmDesc* desc) {
    WebBlock::handleParamChange(desc);
    if (!desc) return;
    const std::string& name = desc->getName();
    // A change to one of the three re-reads them all; a text that does not parse leaves the
    // current state as it was.
    if (name == "ForegroundColor" || name == "BackgroundColor" || name == "Orientation") applyBaseParameterTexts();
}

// Returns true only when the value was handed to setTuningValue. With a parameter binding,
// ValueChanged with "2.5" stores the text and calls setTuningValue(2.5); the text "abc" is still
// stored as the parameter, but the result is false.
bool DashboardBlock::handleTuningUpdate(const std::string& eventName, const ustring& value) {
    if (eventName != "ValueChanging" && eventName != "ValueChanged") return false;
    const int valueId = prmId("Value");
    if (valueId > 0) setGrParamValue(valueId, value);
    if (!isBoundToParamSource()) return false;
    double number = 0;
    if (!host::detail::parseClassicDouble(fl::i18n::to_utf8(value), number)) return false;
    setTuningValue(number);
    return true;
}

// Sends the stored Value text rather than the number passed in, so the parameter must be up to
// date before this runs.
void DashboardBlock::handleSourceValueUpdate(double /*value*/) {
    notifyWebContentOfParamUpdate("Value", getGrParamUValue(prmId("Value")), false);
}

void DashboardBlock::onSetParamValue(const ustring& /*value*/) {}

void DashboardBlock::publishValue(double value) {
    const std::string text = host::detail::formatFixed6(value);
    {
        // The text is formatted before the lock is taken, so copyLatestValueText waits only for
        // the assignment.
        std::lock_guard<std::mutex> lock(fLatestValueMutex);
        fLatestValue = text;
    }
    // The message is built at the first call and reused; later calls replace just the value, so
    // Model and id stay as they were then. A NaN or infinity is written as null by the JSON
    // helper.
    if (fHostValueMessage.isNull()) {
        Poco::JSON::Object::Ptr params = new Poco::JSON::Object;
        params->set("Model", getModelHandleAsFormatedString());
        params->set("id", getWebBlockInstanceId());
        params->set("value", value);
        fHostValueMessage = new Poco::JSON::Object;
        fHostValueMessage->set("action", "update");
        fHostValueMessage->set("params", params);
    } else {
        fHostValueMessage->getObject("params")->set("value", value);
    }
    vx_observer::msgservice::publish("/vx_hmi", WebBlockPocoHelper::stringifyJsonObj(fHostValueMessage));
}

// Uses fForeground as it stands, so applyBaseParameterTexts has to run first for a stored colour
// to reach the font.
void DashboardBlock::initializeFontPropertiesForBlock() {
    updateFontProperties(getFontPropertiesForBlock(getCurrentForegroundColor()));
}

void DashboardBlock::updateFontProperties(const FontProperties& props) { fFont = props; }

void DashboardBlock::applyRebindingRulesInternal() {}

bool DashboardBlock::isBlockInErrorStateInternal() const { return false; }

ustring DashboardBlock::getRebindingErrorMessage() const { return ustring(); }

bool DashboardBlock::shouldRenderBorderAndShadow() const { return true; }

int DashboardBlock::getBindingMode() const { return 0; }

WebBlockInfo* DashboardBlock::createBlockInfo() const { return new DashboardBlockInfo(this); }

// ---- dashboard services ---------------------------------------------------------------

bool DashboardBlock::isBoundToParamSource() const {
    return fBinding.kind == BindingKind::Parameter || fBinding.kind == BindingKind::Variable;
}

bool DashboardBlock::isBoundToVariable() const { return fBinding.kind == BindingKind::Variable; }

void DashboardBlock::setTuningValue(double value) {
    VxBlockContext* context = getContext();
    if (!context || !context->workspace || fBinding.target.empty()) return;
    if (fBinding.kind == BindingKind::Parameter) {
        context->workspace->setParameter(fBinding.target, value);
    } else if (fBinding.kind == BindingKind::Variable) {
        context->workspace->setVariable(fBinding.target, value);
    }
}

std::string DashboardBlock::getModelHandleAsFormatedString() const {
    const VxBlockContext* context = getContext();
    return context ? host::detail::formatGeneral(context->modelHandle, 10) : std::string("0");
}

vxColor DashboardBlock::getCurrentForegroundColor() const { return fForeground; }

Poco::JSON::Array::Ptr DashboardBlock::getCurrentForegroundColorJSONArray() const {
    Poco::JSON::Array::Ptr array = new Poco::JSON::Array;
    array->add(fForeground.r);
    array->add(fForeground.g);
    array->add(fForeground.b);
    return array;
}

FontProperties DashboardBlock::getFontPropertiesForBlock(const vxColor& foreground) const {
    FontProperties props;
    const ustring family = getGrParamUValue(prmId("FontName"));
    if (!family.empty()) props.family = fl::i18n::to_utf8(family);
    double size = 0;
    // Text that fails to parse, infinity, zero and negative sizes keep the default size from
    // FontProperties.
    if (host::detail::parseClassicDouble(getGrParamValue(prmId("FontSize")), size) && std::isfinite(size) &&
        size > 0)
        props.size = size;
    props.color = foreground;
    return props;
}

std::string DashboardBlock::getOrientationAsString() const {
    switch (fOrientation) {
        case 1:
            return "horizontal";
        case 2:
            return "vertical";
        default:
            return "auto";
    }
}

void DashboardBlock::applyBaseParameterTexts() {
    if (const int id = prmId("ForegroundColor"); hasGrParamValue(id)) {
        if (vxColor* c = vxuStringToColor(getGrParamUValue(id), false)) {
            // The components are copied, so the parsed colour is released here; the background
            // colour below is handed over instead and must not be released.
            fForeground = *c;
            vxuReleaseColor(c);
        }
    }
    if (const int id = prmId("BackgroundColor"); hasGrParamValue(id)) {
        if (vxColor* c = vxuStringToColor(getGrParamUValue(id), false)) setBackgroundColor(c);
    }
    if (const int id = prmId("Orientation"); hasGrParamValue(id)) {
        const std::string stored = getGrParamValue(id);
        // Only these exact texts count: "2" gives '2' - '0' = 2, while "3" or "01" leaves the
        // orientation unchanged.
        if (stored == "0" || stored == "1" || stored == "2") fOrientation = stored[0] - '0';
    }
}

bool DashboardBlock::getIsModelLoading() const {
    const VxBlockContext* context = getContext();
    return context && context->modelLoading;
}

void DashboardBlock::updateBlockAffordance() {
    // State is refreshed before the listener runs, so the listener sees the current error state
    // and message.
    fLastInError = isBlockInErrorStateInternal();
    fLastErrorMessage = getRebindingErrorMessage();
    ++fAffordanceUpdates;
    VxBlockContext* context = getContext();
    if (context && context->affordanceListener) context->affordanceListener(this);
}

// Takes ownership of color; null clears the background. The identity test keeps a colour that is
// passed back in from being released and then stored as a dangling pointer.
void DashboardBlock::setBackgroundColor(vxColor* color) {
    if (color == fBackgroundColor) return;
    if (fBackgroundColor) vxuReleaseColor(fBackgroundColor);
    fBackgroundColor = color;
}

std::string DashboardBlock::copyLatestValueText() const {
    std::lock_guard<std::mutex> lock(fLatestValueMutex);
    return fLatestValue;
}

}  // namespace vx_hmi
