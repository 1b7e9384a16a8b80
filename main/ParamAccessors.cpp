/*
 * Implements the getters and setters that the parameter descriptors bind. The text setters check
 * the new value where needed, store it in the block and pass it on to the front end or to the
 * legacy settings. The array accessors store nothing themselves: they choose a
 * ConfigurationInterface method by the descriptor's name. A setter returns null for success and a
 * diagnostic when it refuses a value.
 */
#include "main/ParamAccessors.hpp"

#include "main/ConfigurationInterface.hpp"
#include "main/CustomWebBlock.hpp"
#include "main/Utils.hpp"

#include "host/color.hpp"
#include "host/json_helper.hpp"
#include "host/prm_desc.hpp"
#include "host/prm_desc_list.hpp"

#include <Poco/Exception.h>

namespace vorlic_webblocks_customwebblocks {

namespace {

constexpr const char* kMessages = "CustomWebBlocks:messages";

// Null for a block of another kind as well as for a custom block without an interface, so each
// caller tests the result.
ConfigurationInterface* configurationInterfaceOf(VXBlock* block) {
    auto* custom = dynamic_cast<CustomWebBlock*>(block);
    return custom ? custom->getConfigurationInterface() : nullptr;
}

/// "color" as text: a text member unchanged, another kind converted by the
/// JSON library, an absent or unconvertible member empty.
std::string colorText(const Poco::JSON::Object::Ptr& object) {
    if (!object->has("color")) return std::string();
    try {
        // An array such as [0,0,0] becomes its JSON text. A JSON null cannot be converted, so it
        // ends in the handler and counts as absent.
        return object->get("color").convert<std::string>();
    } catch (const Poco::Exception&) {
        return std::string();
    }
}

}  // namespace

vxsvDiagnostic ConfigurationSetter(const std::string& name, VXBlock* block, const ustring& value, int id) {
    Poco::JSON::Object::Ptr object = WebBlockPocoHelper::getJsonObj(value);
    // A text that is not a JSON object would replace the whole document with
    // nothing: refuse it. The empty text stands for the default document.
    if (object.isNull() && !value.empty())
        return vxsvCreateDiagnosticFromMessageID(kMessages, "InvalidConfigurationText");
    // These three keys are kept out of the stored document. Given
    // {"msgId":7,"type":"CircularGauge"}, the block stores just the type, while the front end
    // still receives the msgId.
    if (!object.isNull()) {
        object->remove("msgId");
        object->remove("isDialogUpdate");
        object->remove("silentUpdate");
    }
    block->setGrParamValue(id, WebBlockPocoHelper::stringifyJsonObjUString(object));
    // The front end hears the text as it was given, transient keys included.
    WebBlock::notifyWebContentOfParamUpdate(dynamic_cast<WebBlock*>(block), name, value, false);
    return nullptr;
}

vxsvDiagnostic BackgroundColorSetter(const std::string& name, VXBlock* block, const ustring& value, int id) {
    // One diagnostic serves three cases: an empty value, a text that is not a JSON object, and an
    // object without a usable "color".
    const auto empty = [] { return vxsvCreateDiagnosticFromMessageID(kMessages, "EmptyCustomBackgroundColorError"); };
    if (value.empty()) return empty();
    const Poco::JSON::Object::Ptr object = WebBlockPocoHelper::getJsonObj(value);
    if (object.isNull()) return empty();
    const std::string color = colorText(object);
    if (color.empty()) return empty();
    // Parsing comes before any change, so a refused value leaves both the block's colour and the
    // stored parameter as they were.
    vxColor* parsed = vxuStringToColor(utf8ToUtf16(color), false);
    if (!parsed) return vxsvCreateDiagnosticFromMessageID(kMessages, "InvalidCustomBackgroundColorError");
    // The parsed colour must end up with exactly one owner: a dashboard block takes it over, and
    // for any other block it is released here.
    if (auto* dashboard = dynamic_cast<vx_hmi::DashboardBlock*>(block))
        dashboard->setBackgroundColor(parsed);  // releases the previous colour
    else
        vxuReleaseColor(parsed);
    // The parameter receives the whole JSON text as given, including members such as "show", and
    // not the extracted colour.
    return WebBlockPrmDescs::notifyingStringSetter(name, block, value, id);
}

ustring CachedValueGetter(VXBlock* block, int id, const std::string& key) {
    // A value the user has set wins over the configuration. Until then the text cached under the
    // key is returned, or an empty text when the block has no configuration interface.
    if (block->getGrPrmChangedByUser(id)) return block->getGrParamUValue(id);
    const ConfigurationInterface* configuration = configurationInterfaceOf(block);
    return configuration ? configuration->getCachedValue(key) : ustring();
}

vxsvDiagnostic LegacySettingSetter(const std::string& key, VXBlock* block, const ustring& value, int id) {
    // The text is kept twice, as the block's parameter and under its key in the legacy settings.
    // The first happens for every kind of block, the second only where there is a configuration
    // interface.
    block->setGrParamValue(id, value);
    if (ConfigurationInterface* configuration = configurationInterfaceOf(block))
        configuration->setLegacySetting(key, value);
    return nullptr;
}

vxsvDiagnostic EngineArrayParamSetter(VXBlock* block, const kxArray* value, const VXPrmDesc* desc) {
    ConfigurationInterface* configuration = configurationInterfaceOf(block);
    if (!configuration || !desc) return nullptr;
    // The comparison is exact and case-sensitive. An unlisted name changes nothing and still
    // returns null, which reads as success, so a new array parameter needs a branch here and in
    // EngineArrayParamGetter.
    const std::string& name = desc->getName();
    if (name == "ScaleColors") return configuration->setScaleColors(value);
    if (name == "Limits") return configuration->setLimits(value);
    if (name == "States") return configuration->setStates(value);
    if (name == "DefaultColor") return configuration->setDefaultColor(value);
    return nullptr;
}

kxArray* EngineArrayParamGetter(VXBlock* block, const VXPrmDesc* desc) {
    const ConfigurationInterface* configuration = configurationInterfaceOf(block);
    // Null stands for no value: the block has no configuration interface, the descriptor is
    // missing, or its name is not one of the four below.
    if (!configuration || !desc) return nullptr;
    const std::string& name = desc->getName();
    if (name == "ScaleColors") return configuration->getScaleColors();
    if (name == "Limits") return configuration->getLimits();
    if (name == "States") return configuration->getStates();
    if (name == "DefaultColor") return configuration->getDefaultColor();
    return nullptr;
}

}  // namespace vorlic_webblocks_customwebblocks
