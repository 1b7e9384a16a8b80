/*
 * Implements a dashboard block that takes its type and settings from a JSON configuration text and
 * passes values between host parameters, web content and a message channel. Changes from outside
 * enter through paramUpdated and handleTuningUpdate; handleParamChange, handleSourceValueUpdate
 * and publishValue send changes out. Ids of often used parameters are kept together with the list
 * they came from, and a derived custom type is kept together with its text, so both can be checked
 * before reuse. The configuration interface and the value message are created by the copying
 * constructor, so methods that a prototype may also run have to cope without them.
 */
#include "main/CustomWebBlock.hpp"

#include "main/ConfigurationInterface.hpp"
#include "main/CustomWebBlockInfo.hpp"
#include "main/CustomWebBlockParamDescs.hpp"
#include "main/EnumDataTypeState.hpp"
#include "main/ParamAccessors.hpp"
#include "main/Utils.hpp"
#include "main/ValueMessage.hpp"

#include "host/engine.hpp"
#include "host/json_helper.hpp"
#include "host/kx_array.hpp"
#include "host/message_service.hpp"
#include "host/prm_desc.hpp"

#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>

#include <cstring>
#include <exception>
#include <mutex>
#include <string_view>
#include <typeinfo>

namespace vorlic_webblocks_customwebblocks {

namespace {

const std::string kValueChannel = "/vx_hmi";

// Reads the id from the descriptor that the table holds in the given member, which avoids a
// look-up by name. A null list, a list of another class or a member that is still null falls back
// to prmId.
int tableId(const VXBlock* block, VXPrmDesc* CustomWebBlockParamDescs::*member, const char* name) {
    const auto* table = dynamic_cast<const CustomWebBlockParamDescs*>(block->getParameterList());
    if (table && table->*member) return (table->*member)->getID();
    return block->prmId(name);
}

KxArrayPtr characterArray(const std::string& utf8) {
    kxArray* array = matrix::create(utf8);
    // The engine takes an empty double array where no character array results.
    if (!array) array = kxCreateDoubleMatrix(0, 0, kxREAL);
    return KxArrayPtr(array);
}

/// set_param(handle, name, text) through the no-throw evaluation; whatever
/// goes wrong is dropped, as a failed dialog edit would be.
void runSetParam(double handle, const std::string& name, const std::string& utf8Text) {
    try {
        KxArrayPtr owned[3] = {KxArrayPtr(kxCreateDoubleScalar(handle)), characterArray(name),
                               characterArray(utf8Text)};
        // These are borrowed pointers in the order handle, name, text. The array owned keeps the
        // engine arrays alive until the call has returned and releases them on an exception too.
        kxArray* inputs[3] = {owned[0].get(), owned[1].get(), owned[2].get()};
        const vxsvDiagnostic ignored = vxsvFEVAL_NoThrow(0, nullptr, 3, inputs, "set_param", nullptr, true, nullptr);
        (void)ignored;
    } catch (const std::exception&) {
        const vxsvDiagnostic ignored = vxsvCreateDiagnosticFromCatchClause();
        (void)ignored;
    }
}

}  // namespace

// ---- construction -----------------------------------------------------------------

CustomWebBlock::CustomWebBlock(const char* typeName, VxBlockContext* context)
    : vx_hmi::DashboardBlock(typeName, context), enumTypeState(std::make_unique<EnumDataTypeState>()) {}

// Makes a working block from a prototype or from another block. The configuration interface,
// message and enumeration state are new, because the interface points back to its own block; only
// the publication flag and the last value are taken over. The message starts empty and is filled
// by publishValue.
CustomWebBlock::CustomWebBlock(const CustomWebBlock* source)
    : vx_hmi::DashboardBlock(source),
      configurationInterface(std::make_unique<ConfigurationInterface>(this)),
      valueMessage(new Poco::JSON::Object),
      suppressSourceUpdates(false),
      valuePublished(source->valuePublished),
      lastPublishedValue(source->lastPublishedValue),
      enumTypeState(std::make_unique<EnumDataTypeState>()),
      ids(lookUpParamIds()) {}

// Releases the three objects in a fixed order, whatever the order of the member declarations. The
// configuration interface holds a plain pointer to this block, so it must not outlive it.
CustomWebBlock::~CustomWebBlock() {
    enumTypeState.reset();
    valueMessage = nullptr;
    configurationInterface.reset();
}

// A clone goes through the copying constructor and so has its own interface and message, even when
// this block is a prototype without them.
VXBlock* CustomWebBlock::cloneBlock() const { return new CustomWebBlock(this); }

const char* CustomWebBlock::getDialogCreatorName() const { return "createCustomGaugeWebBlockDDGDialog"; }

std::string CustomWebBlock::getWebBlockType() const { return "customWebBlock"; }

ustring CustomWebBlock::getCustomBlockType() const { return getCustomType(this); }

WebBlockInfo* CustomWebBlock::createBlockInfo() const { return new CustomWebBlockInfo(this); }

// ---- custom type ------------------------------------------------------------------

namespace {

/// The custom type of a Configuration text (the whole decision, uncached).
ustring customTypeOf(const ustring& text) {
    const Poco::JSON::Object::Ptr document = WebBlockPocoHelper::getJsonObj(text);
    // Poco's pointers throw NullPointerException for a missing object, and a
    // missing member fails the conversion with "Can not convert empty value.".
    const Poco::JSON::Object::Ptr settings = document->getObject("settings");
    // Read before the type is looked at, so a document without BindingType fails for every type,
    // even for a Lamp, whose result does not depend on it.
    const std::string bindingType = settings->get("BindingType").convert<std::string>();
    const std::string type = document->get("type").convert<std::string>();
    const bool signal = bindingType == "signal";

    // Any orientation other than "horizontal" counts as vertical, and any binding other than
    // "signal" as the parameter side. For example, BindingType "param" with orientation "vertical"
    // gives "Vertical Slider".
    if (type == "LinearGauge") {
        const bool horizontal = settings->get("orientation").convert<std::string>() == "horizontal";
        if (signal) return horizontal ? u"Horizontal Gauge" : u"Vertical Gauge";
        return horizontal ? u"Horizontal Slider" : u"Vertical Slider";
    }
    if (type == "CircularGauge") return signal ? u"Circular Gauge" : u"Knob";
    if (type == "Switch" || type == "RotarySwitch") return u"Switch";
    if (type == "Button")
        return settings->get("variant").convert<std::string>() == "callback" ? u"Callback Button" : u"Push Button";
    if (type == "Lamp") return u"Lamp";
    // Raised, not fatal: the host's callers catch and report it.
    throw VxInternalError("CustomWebBlock::getCustomType failed to determine the custom block's type.",
                          "main/CustomWebBlock", 313,
                          "static const ustring vorlic_webblocks_customwebblocks::CustomWebBlock::getCustomType("
                          "const VXBlock*)");
}

}  // namespace

// Throws for a null block and for a text from which no type can be derived. A block of another
// class has no place to keep the result, so its type is derived again on each call.
const ustring CustomWebBlock::getCustomType(const VXBlock* block) {
    if (!block) throw Poco::NullPointerException();
    const auto* custom = dynamic_cast<const CustomWebBlock*>(block);
    if (!custom) return customTypeOf(block->getGrParamUValue(tableId(block, &CustomWebBlockParamDescs::Configuration,
                                                                       "Configuration")));
    // The host reads CustomType often and the text rarely changes: an equal
    // text gives the result derived from it before.
    const ustring& text = custom->configurationText();
    // memcmp: char16_t's character traits compare unit by unit.
    if (custom->customTypeKnown && custom->customTypeText.size() == text.size() &&
        std::memcmp(custom->customTypeText.data(), text.data(), text.size() * sizeof(char16_t)) == 0)
        return custom->customTypeResult;
    // Cleared before the work and set again only after both assignments: an exception in between,
    // even from copying a string, must not leave a flag that vouches for a text and a result that
    // do not belong together.
    custom->customTypeKnown = false;
    ustring result = customTypeOf(text);  // a failure leaves nothing cached
    custom->customTypeText = text;
    custom->customTypeResult = result;
    custom->customTypeKnown = true;
    return result;
}

// ---- small overrides --------------------------------------------------------------

namespace {

/// The stored text of `id` without a copy (empty when unset).
const ustring& storedText(const VXBlock& block, const VXPrmDesc* desc) {
    static const ustring empty;
    const ustring* text = block.getGrPrmValue(desc);
    return text ? *text : empty;
}

}  // namespace

// The kept ids hold only for the list they were read from. With another list, or after an
// incomplete look-up, each call looks the ids up again and returns them without storing them,
// since a write here would race with the readers.
CustomWebBlock::ParamIds CustomWebBlock::paramIds() const {
    // Read only: host threads call useLatestValueForValueParam concurrently.
    if (ids.list && ids.list == getParameterList()) return ids;
    return lookUpParamIds();
}

CustomWebBlock::ParamIds CustomWebBlock::lookUpParamIds() const {
    const VXPrmDescList* list = getParameterList();
    ParamIds found;
    found.configuration = tableId(this, &CustomWebBlockParamDescs::Configuration, "Configuration");
    found.customBackgroundColor = tableId(this, &CustomWebBlockParamDescs::CustomBackgroundColor,
                                          "CustomBackgroundColor");
    found.fixedAspectRatio = tableId(this, &CustomWebBlockParamDescs::fixedAspectRatio, "fixedAspectRatio");
    found.bindingVariant = dashboardPrmId("BindingVariant");
    found.value = dashboardPrmId("Value");
    // An id below 1 means not found. If four ids are found and the one for "Value" is 0, list
    // stays null and paramIds never trusts the kept set.
    const bool complete = found.configuration > 0 && found.customBackgroundColor > 0 && found.fixedAspectRatio > 0 &&
                          found.bindingVariant > 0 && found.value > 0;
    found.list = complete ? list : nullptr;  // an incomplete table is asked again next time
    return found;
}

// Returns a reference so that getCustomType can compare the text without copying it. The empty
// fallback is static for that reason: it has to outlive the call.
const ustring& CustomWebBlock::configurationText() const {
    static const ustring empty;
    const int id = paramIds().configuration;
    const VXPrmDescList* list = getParameterList();
    if (id < 1 || !list) return empty;
    // The descriptor of that id: the stored text is found through it.
    const auto* table = dynamic_cast<const CustomWebBlockParamDescs*>(list);
    if (table && table->Configuration) return storedText(*this, table->Configuration);
    return storedText(*this, findPrmDesc("Configuration"));
}

void CustomWebBlock::setConfigurationText(const ustring& text) { setGrParamValue(paramIds().configuration, text); }

int CustomWebBlock::getBindingMode() const {
    const ustring variant = getGrParamUValue(paramIds().bindingVariant);
    if (variant == u"SingleSignal") return 0;
    if (variant == u"ParameterOrVariable") return 2;
    // The comparisons are exact, so any other text, an empty one included, ends here.
    return 3;
}

bool CustomWebBlock::useLatestValueForValueParam() const {
    if (getGrParamUValue(paramIds().bindingVariant) != u"SingleSignal") return false;
    // publishValue stores this text, so a single-signal block without a value yet answers false.
    return !copyLatestValueText().empty();
}

void CustomWebBlock::initializeFontPropertiesForBlock() {
    updateFontProperties(getFontPropertiesForBlock(getCurrentForegroundColor()));
}

// isBlockInErrorStateInternal reads the status left by this evaluation and does not evaluate
// again.
void CustomWebBlock::applyRebindingRulesInternal() { enumTypeState->reevaluate(this); }

bool CustomWebBlock::isBlockInErrorStateInternal() const {
    return enumTypeState->status != EnumDataTypeState::kValid;
}

ustring CustomWebBlock::getRebindingErrorMessage() const { return enumTypeState->getErrorMessage(); }

bool CustomWebBlock::getUseEnumDataType() const {
    // Without a configuration interface, the getters for enumerated types answer false or empty
    // and the setters drop the write.
    return configurationInterface && configurationInterface->getUseEnumDataType();
}

void CustomWebBlock::setUseEnumDataType(bool flag) {
    if (configurationInterface) configurationInterface->setUseEnumDataType(flag);
}

ustring CustomWebBlock::getEnumDataType() const {
    return configurationInterface ? configurationInterface->getEnumDataType() : ustring();
}

void CustomWebBlock::setEnumDataType(const ustring& name) {
    if (configurationInterface) configurationInterface->setEnumDataType(name);
}

ustring CustomWebBlock::getParamText(const std::string& name) const { return getGrParamUValue(prmId(name)); }

void CustomWebBlock::setParamText(const std::string& name, const ustring& text) { setGrParamValue(prmId(name), text); }

int CustomWebBlock::configurationId() const { return paramIds().configuration; }

int CustomWebBlock::customBackgroundColorId() const { return paramIds().customBackgroundColor; }

// ---- value traffic ----------------------------------------------------------------

bool CustomWebBlock::handleTuningUpdate(const std::string& eventName, const ustring& value) {
    const std::string_view event(eventName);
    const bool changing = event == std::string_view("ValueChanging");
    if (!changing && event != std::string_view("ValueChanged")) return false;
    // Stored before the binding is checked: a block without a parameter source keeps the value
    // although the call returns false.
    setGrParamValue(paramIds().value, value);
    if (!isBoundToParamSource()) return false;
    // While the user drags a control bound to a variable, the variable's own
    // change notifications would fight the drag.
    suppressSourceUpdates = changing && isBoundToVariable();
    // The flag must be set before this write, because the write can set off the very notifications
    // it filters. During a drag, "ValueChanging" keeps them out; the closing "ValueChanged" clears
    // the flag first, so they pass again.
    setTuningValue(textToDoubleStrict(value));
    return true;
}

void CustomWebBlock::onSetParamValue(const ustring& value) {
    // None of the names handled in this class's paramUpdated is "ValueChanged", so the base class
    // alone acts on it.
    if (isBoundToParamSource()) paramUpdated("ValueChanged", value);
}

void CustomWebBlock::handleSourceValueUpdate(double /*value*/) {
    if (suppressSourceUpdates) return;
    // Sends the stored text of the Value parameter, not the number passed in. Updates that arrive
    // while suppressed are dropped, not queued.
    notifyWebContentOfParamUpdate("Value", getGrParamUValue(paramIds().value), false);
}

void CustomWebBlock::publishValue(double value) {
    // An equal value is skipped only if a latest text exists, because lastPublishedValue may come
    // from the source block or its initial state and does not prove that this block has stored
    // one. NaN never equals itself, so it is published each time.
    if (value == lastPublishedValue) {
        bool haveLatest;
        {
            std::lock_guard<std::mutex> lock(latestValueMutex());
            haveLatest = !latestValueText().empty();
        }
        if (haveLatest) return;
    }
    valuePublished = true;
    lastPublishedValue = value;

    char fixed[kFixedTextCapacity];
    const std::size_t fixedLength = formatFixedText(value, fixed);
    {
        // The text is stored before publishing, and the lock covers only the copy. Subscribers run
        // inside the publish call below; one that asks for the latest value finds the new text and
        // does not meet a mutex held by this method.
        std::lock_guard<std::mutex> lock(latestValueMutex());
        latestValueText().assign(fixed, fixedLength);
    }

    if (valueSlot && isFiniteNumber(value)) {
        *valueSlot = value;  // the message exists and "value" holds a number
    } else if (valueMessage->has("action")) {  // a prototype has no message: NullPointerException
        setMessageValue(value);
    } else {
        // A message without "action" counts as not yet filled, so its whole content is built here;
        // later values change only the "value" member.
        fillValueMessage(*valueMessage, *this, value);
        findValueSlot();
    }
    // Subscribers are called on this thread before publish returns. The text is built first, even
    // when nobody listens.
    vx_observer::msgservice::publish(kValueChannel, valueMessageText(value));
}

void CustomWebBlock::setMessageValue(double value) {
    // This replaces the holder that valueSlot may point into, so the pointer must not be used
    // until findValueSlot has run.
    valueMessage->getObject("params")->set("value", jsonNumber(value));
    findValueSlot();
}

void CustomWebBlock::findValueSlot() {
    // Reset first: if no suitable member is found, the null pointer sends publishValue through
    // setMessageValue instead.
    valueSlot = nullptr;
    Poco::JSON::Object::Ptr params = valueMessage->getObject("params");
    if (params.isNull()) return;
    // Walks the members because Object::get returns a copy, and a pointer into a copy would not
    // reach the message. The type must be exactly double, as extract throws for any other.
    for (auto it = params->begin(); it != params->end(); ++it) {
        if (it->first == "value" && it->second.type() == typeid(double)) {
            // Assigning a Var allocates a new holder every time: the number
            // that the holder keeps is rewritten in place instead. Only
            // setMessageValue replaces the holder, and it finds the slot anew.
            valueSlot = &const_cast<double&>(it->second.extract<double>());
            return;
        }
    }
}

const std::string& CustomWebBlock::valueMessageText(double value) {
    char number[kJsonNumberTextCapacity];
    const std::size_t numberLength = jsonNumberText(value, number);
    // This path relies on everything before the number being the same as when the prefix was
    // measured. Code that changes another member of the message must set valueTextPrefixLength
    // back to 0.
    if (valueTextPrefixLength > 0) {
        // "value" is the last member of "params", itself the last member: the
        // writer's text is the prefix, the number and "}}".
        valueText.resize(valueTextPrefixLength);
        valueText.append(number, numberLength).append("}}");
        return valueText;
    }
    valueText = toCompactJson(valueMessage);
    // For the number text "12.5" the tail is 4 + 2 = 6 characters. In a text of 60 characters the
    // number must then start at 54, which becomes the prefix length.
    const std::size_t tailLength = numberLength + 2;
    // The layout is checked against the writer's real output. If the number is not last or is
    // written in another form, the prefix length stays 0 and each call writes the whole message.
    if (valueText.size() > tailLength &&
        valueText.compare(valueText.size() - tailLength, numberLength, number, numberLength) == 0 &&
        valueText.compare(valueText.size() - 2, 2, "}}") == 0)
        valueTextPrefixLength = valueText.size() - tailLength;
    return valueText;
}

// ---- named values and parameter changes -----------------------------------------

void CustomWebBlock::paramUpdated(const std::string& name, const ustring& value) {
    vx_hmi::DashboardBlock::paramUpdated(name, value);

    if (name == "cachedValues") {
        if (!configurationInterface) return;  // a prototype keeps its fixedAspectRatio
        // Must come before the next step, which reads the ratio back from the values stored here.
        configurationInterface->setCachedValues(value);
        setGrParamValue(paramIds().fixedAspectRatio, configurationInterface->getCachedValue("fixedAspectRatio"));
        return;
    }
    if (name == "Configuration") {
        // Stays false for a text that does not parse, a missing member or one that cannot be
        // converted, so all of these take the set_param way. Only a true silentUpdate calls the
        // setter directly.
        bool silent = false;
        const Poco::JSON::Object::Ptr object = WebBlockPocoHelper::getJsonObj(value);
        if (!object.isNull() && object->has("silentUpdate")) {
            try {
                silent = object->get("silentUpdate").convert<bool>();
            } catch (const Poco::Exception&) {
                silent = false;
            }
        }
        if (silent) {
            const vxsvDiagnostic ignored = ConfigurationSetter("Configuration", this, value, configurationId());
            (void)ignored;
        } else {
            runSetParam(getHandle(), "Configuration", utf16ToUtf8(value));
        }
        return;
    }
    if (name == "Orientation") {
        runSetParam(getHandle(), "Orientation", utf16ToUtf8(value));
        return;
    }
    if (name == "SelectedStateIndex") {
        const auto* table = dynamic_cast<const CustomWebBlockParamDescs*>(getParameterList());
        // The parameter is stored only with a table of the "param" kind, since the "signal" table
        // has no SelectedStateIndex. The web content is notified in either case.
        if (table && table->getBindingType() == "param") setGrParamValue(prmId("SelectedStateIndex"), value);
        notifyWebContentOfParamUpdate("SelectedStateIndex", value, false);
    }
}

void CustomWebBlock::handleParamChange(const VXPrmDesc* desc) {
    vx_hmi::DashboardBlock::handleParamChange(desc);
    // Without this stop, a change that came from the web content would be sent straight back to
    // it. The base class has already handled the change by then.
    if (isUpdatingFromWebContent() || isSuppressingParamNotifications()) return;
    if (!desc) return;

    if (desc->getName() == "ForegroundColor") {
        Poco::JSON::Object::Ptr message = new Poco::JSON::Object;
        message->set("ForegroundColor", getCurrentForegroundColorJSONArray());
        message->set("WidgetID", getWebBlockId());
        notifyWebContentOfParamUpdate("ForegroundColor", utf8ToUtf16(toCompactJson(message)), false);
    } else if (desc->getName() == "BackgroundColor") {
        const vxColor* background = getBackgroundColor();
        if (!background) return;  // nothing to forward
        Poco::JSON::Array::Ptr color = new Poco::JSON::Array;
        color->add(jsonNumber(background->r));
        color->add(jsonNumber(background->g));
        color->add(jsonNumber(background->b));
        Poco::JSON::Object::Ptr message = new Poco::JSON::Object;
        message->set("color", color);
        message->set("show", true);
        const ustring text = utf8ToUtf16(toCompactJson(message));
        // The same text is stored and sent, so the parameter and the web content agree. If this
        // write leads back into handleParamChange, its name matches neither branch and the chain
        // ends there.
        setGrParamValue(customBackgroundColorId(), text);
        notifyWebContentOfParamUpdate("CustomBackgroundColor", text, false);
    }
}

}  // namespace vorlic_webblocks_customwebblocks
