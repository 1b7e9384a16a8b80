/*
 * Translates between engine arrays or text and the JSON that a custom block and its front end work
 * with. Two stores are involved: the configuration document, parsed from the block's text on each
 * use and written back whole, and the cached values, one parsed object kept here and replaced by
 * each report. Array setters check their input, then send a JSON message, and setDefaultColor and
 * setStates also update the cached values. Array getters read only the cached values, so they need
 * a report first. Variant, legacy and enumerated-type settings go through the document instead.
 */
#include "ConfigurationInterface.hpp"

#include "CustomWebBlock.hpp"
#include "DefaultConfiguration.hpp"
#include "Utils.hpp"

#include "host/json_helper.hpp"

#include <Poco/JSON/Array.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <typeinfo>
#include <vector>

namespace vorlic_webblocks_customwebblocks {

namespace {

using Poco::Dynamic::Var;
using Poco::JSON::Array;
using Poco::JSON::Object;

const char* const kDialogs = "VorlicHMI:dialogs";

/// The block's document: an empty pointer when its text holds no object.
Object::Ptr readDocument(const CustomWebBlock* block) {
    // The text is parsed afresh on every call, so a change to the returned object reaches the
    // block only when the writer passes the same document to storeDocument.
    return WebBlockPocoHelper::getJsonObj(block->configurationText());
}

/// "settings" of a document; the JSON library's null-pointer exception when
/// there is no document.
Object::Ptr settingsOf(const Object::Ptr& document) { return document->getObject("settings"); }

/// The document's text after a change by the enumerated-type writers.
void storeDocument(CustomWebBlock* block, const Object::Ptr& document) {
    block->setConfigurationText(utf8ToUtf16(toCompactJson(document)));
}

vxsvDiagnostic dialogsDiagnostic(const char* id) { return vxsvCreateDiagnosticFromMessageID(kDialogs, id); }
/// The library's own messages (shape errors that the host's catalog has no id for).
vxsvDiagnostic messagesDiagnostic(const char* id) {
    return vxsvCreateDiagnosticFromMessageID("CustomWebBlocks:messages", id);
}


// Turns a cached component, a fraction of 255, back to the 0 to 255 scale, dropping any part below
// one: 0.5 gives 127.5 and so 127. setScaleColors rounds instead and would make 128 of the same
// fraction.
double componentTimes255Floor(const Var& component) { return std::floor(component.convert<double>() * 255.0); }

}  // namespace

ConfigurationInterface::ConfigurationInterface(CustomWebBlock* owner) : block(owner) {}

// The block is borrowed and must not be deleted here. Clearing the cached pointer only drops this
// object's share of the JSON object.
ConfigurationInterface::~ConfigurationInterface() {
    block = nullptr;
    cachedValues = nullptr;
}

// ---- cached values -----------------------------------------------------------

void ConfigurationInterface::setCachedValues(const ustring& text) {
    // The whole object is replaced, not merged, so keys absent from the new text are gone. Text
    // that holds no object leaves the pointer empty, and the getters then behave as they did
    // before the first report.
    cachedValues = WebBlockPocoHelper::getJsonObj(text);
}

// Values of other types come back as their text, a cached number 5 as "5". A missing key, a null
// value and an absent cache all give an empty string, so the caller can't tell these cases apart.
ustring ConfigurationInterface::getCachedValue(const std::string& key) const {
    if (cachedValues.isNull()) return ustring();
    return utf8ToUtf16(cachedValues->optValue<std::string>(key, std::string()));
}

// Changes the cached copy alone, with no message and no change to the document. Before the first
// report the write is dropped. The value is stored as a JSON string even when it looks like a
// number, which suits getLimits, as that parses its three values from text.
void ConfigurationInterface::setCachedValue(const std::string& key, const ustring& text) {
    if (cachedValues.isNull()) return;
    cachedValues->set(key, utf16ToUtf8(text));
}

// ---- legacy settings ---------------------------------------------------------

void ConfigurationInterface::setLegacySetting(const std::string& key, const ustring& text) {
    // An empty configuration starts from the default document, so the first legacy write on such a
    // block stores the complete defaults with the new key, not a document that holds
    // legacySettings alone.
    const ustring& configuration = block->configurationText();
    // The default document is UTF-8 already: parsed as it is, it gives the
    // object its UTF-16 form would.
    Object::Ptr document = configuration.empty() ? WebBlockPocoHelper::getJsonObj(defaultConfigurationText())
                                                 : WebBlockPocoHelper::getJsonObj(configuration);

    Object::Ptr legacySettings;
    if (document->has("legacySettings")) {
        legacySettings = document->getObject("legacySettings");
    } else {
        legacySettings = makeInitialLegacySettings();
        // The document holds the same shared object as the local pointer, so the key set below
        // also appears in the text written at the end.
        document->set("legacySettings", legacySettings);
    }
    // Throws (before anything is stored) when "legacySettings" is not an object.
    legacySettings->set(key, utf16ToUtf8(text));

    block->setConfigurationText(WebBlockPocoHelper::stringifyJsonObjUString(document));
}

// ---- default colour ----------------------------------------------------------

vxsvDiagnostic ConfigurationInterface::setDefaultColor(const kxArray* value) {
    // Elements after the third are ignored, and the components aren't limited to 0 to 255. The
    // checks come before any change, so a rejected value leaves the cache as it was and sends
    // nothing.
    if (!isRealDoubleArray(value) || kxGetNumberOfElements(value) < 3) {
        return messagesDiagnostic("InvalidDefaultColorParam");
    }
    const double* data = kxGetPr(value);
    // The message writes a non-finite component as null; the cached copy keeps
    // the number itself so that getDefaultColor gives back what was set.
    Array::Ptr sent = new Array;
    Array::Ptr cached = new Array;
    for (int i = 0; i < 3; ++i) {
        // Components arrive on the 0 to 255 scale and are kept as fractions: 51 becomes 0.2.
        sent->add(jsonNumber(data[i] / 255.0));
        cached->add(data[i] / 255.0);
    }

    // Without a report there is no object to update. The message still goes out, but
    // getDefaultColor keeps returning null.
    if (!cachedValues.isNull()) cachedValues->set("DefaultColor", cached);
    block->notifyWebContentOfParamUpdate("DefaultColor", utf8ToUtf16(toCompactJson(sent)), false);
    return nullptr;
}

kxArray* ConfigurationInterface::getDefaultColor() const {
    if (cachedValues.isNull() || !cachedValues->has("DefaultColor")) return nullptr;
    const Array::Ptr color = cachedValues->getArray("DefaultColor");
    double components[3];
    // All three components are converted before the result is allocated. A conversion can throw,
    // and the raw result pointer would then be lost.
    for (unsigned i = 0; i < 3; ++i) components[i] = componentTimes255Floor(color->get(i));

    kxArray* result = kxCreateDoubleMatrix(1, 3, kxREAL);
    double* data = kxGetPr(result);
    for (int i = 0; i < 3; ++i) data[i] = components[i];
    return result;
}

// ---- limits ------------------------------------------------------------------

vxsvDiagnostic ConfigurationInterface::setLimits(const kxArray* value) {
    double minimum = 0, maximum = 0, tick = 0;
    if (!readLimits(value, minimum, maximum, tick)) return dialogsDiagnostic("InvalidLimitsParam");

    Object::Ptr limits = new Object;
    limits->set("Min", jsonNumber(minimum));
    limits->set("Max", jsonNumber(maximum));
    limits->set("Ticks", jsonNumber(tick));
    block->notifyWebContentOfParamUpdate("Limits", utf8ToUtf16(toCompactJson(limits)), false);
    return nullptr;
}

kxArray* ConfigurationInterface::getLimits() const {
    // ScaleMin stands for all three values. When it is present but ScaleMax or TickInterval is
    // missing, the conversion below throws instead of giving null.
    if (cachedValues.isNull() || !cachedValues->has("ScaleMin")) return nullptr;
    const std::string minimumText = cachedValues->getValue<std::string>("ScaleMin");
    const std::string maximumText = cachedValues->getValue<std::string>("ScaleMax");
    const std::string tickText = cachedValues->getValue<std::string>("TickInterval");

    const double minimum = textToDoubleLenient(minimumText);
    const double maximum = textToDoubleLenient(maximumText);
    // "auto" has no numeric form, so -1 takes its place in the returned array: texts "0", "100"
    // and "auto" give 0, 100 and -1.
    const double tick = tickText == "auto" ? -1.0 : textToDoubleLenient(tickText);
    return makeLimitsArray(minimum, maximum, tick);
}

// ---- scale colours -----------------------------------------------------------

vxsvDiagnostic ConfigurationInterface::setScaleColors(const kxArray* value) {
    const vxsvDiagnostic invalid = dialogsDiagnostic("GaugeScaleColorsPropertyType");
    if (value == nullptr || (kxGetClassID(value) != kxSTRUCT_CLASS && kxGetClassID(value) != kxOBJECT_CLASS)) {
        return invalid;
    }
    const std::size_t count = kxGetNumberOfElements(value);
    Array::Ptr bands = new Array;
    for (std::size_t i = 0; i < count; ++i) {
        double minimum = 0, maximum = 0;
        if (!readBandLimit(kxGetField(value, i, "Min"), minimum)) return invalid;
        if (!readBandLimit(kxGetField(value, i, "Max"), maximum)) return invalid;
        // Written as a negated comparison so that a NaN limit fails too; minimum > maximum would
        // be false for NaN and let it pass. Equal limits are accepted.
        if (!(maximum >= minimum)) return invalid;
        double color[3];
        if (!readColor(kxGetField(value, i, "Color"), 1.0, color)) return invalid;

        Object::Ptr band = new Object;
        band->set("Min", jsonNumber(minimum));
        band->set("Max", jsonNumber(maximum));
        // std::round rounds halves away from zero.
        band->set("Color", makeColorArray(std::round(color[0] * 255.0), std::round(color[1] * 255.0),
                                          std::round(color[2] * 255.0)));
        bands->add(band);
    }
    block->notifyWebContentOfParamUpdate("ScaleColors", utf8ToUtf16(toCompactJson(bands)), false);
    return nullptr;
}

// Reads the bands from the cached values, where the keys are lower case ("min", "max", "color"),
// unlike the capitalised ones in the message and in the returned struct. With nothing cached, the
// result is a struct array with no elements but with its three fields.
kxArray* ConfigurationInterface::getScaleColors() const {
    struct Band {
        double minimum, maximum, color[3];
    };
    // Every JSON read that can throw happens while filling this vector, before an engine array
    // exists.
    std::vector<Band> bands;
    if (!cachedValues.isNull() && cachedValues->has("ScaleColors")) {
        const Array::Ptr cached = cachedValues->getArray("ScaleColors");
        const std::size_t count = cached->size();
        bands.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const Object::Ptr entry = cached->getObject(static_cast<unsigned>(i));
            Band band;
            band.minimum = entry->get("min").convert<double>();
            band.maximum = entry->get("max").convert<double>();
            const Array::Ptr color = entry->getArray("color");
            for (unsigned j = 0; j < 3; ++j) band.color[j] = color->get(j).convert<double>();
            bands.push_back(band);
        }
    }

    const char* fields[] = {"Min", "Max", "Color"};
    KxArrayPtr result(kxCreateStructMatrix(bands.size(), 1, 3, fields));
    for (std::size_t i = 0; i < bands.size(); ++i) {
        Band& band = bands[i];
        // The front end reports colours from 0 to 1 or from 0 to 255.
        if (band.color[0] > 1 || band.color[1] > 1 || band.color[2] > 1) {
            for (double& c : band.color) c /= 255.0;
        }
        kxSetField(result.get(), i, "Min", kxCreateDoubleScalar(band.minimum));
        kxSetField(result.get(), i, "Max", kxCreateDoubleScalar(band.maximum));
        kxArray* color = kxCreateDoubleMatrix(1, 3, kxREAL);
        double* data = kxGetPr(color);
        for (int j = 0; j < 3; ++j) data[j] = band.color[j];
        kxSetField(result.get(), i, "Color", color);
    }
    return result.release();
}

// ---- states ------------------------------------------------------------------

vxsvDiagnostic ConfigurationInterface::setStates(const kxArray* value) {
    const auto invalid = [] { return messagesDiagnostic("InvalidStatesParam"); };
    // Expects a cell with the n state values first and an n by 3 colour matrix second; further
    // cells are ignored.
    if (value == nullptr || !kxIsCell(value) || kxGetNumberOfElements(value) < 2) return invalid();
    const kxArray* stateValues = kxGetCell(value, 0);
    const kxArray* stateColors = kxGetCell(value, 1);
    if (!isRealDoubleArray(stateValues) || !isRealDoubleArray(stateColors)) return invalid();
    // The values may have any shape, as only their number counts. With no states the colour array
    // just has to be empty, so a 0 by 0 matrix passes although it lacks three columns.
    const std::size_t count = kxGetNumberOfElements(stateValues);
    const bool shapeMatches = count == 0 ? kxIsEmpty(stateColors)
                                         : kxGetNumberOfDimensions(stateColors) == 2 &&
                                               kxGetM(stateColors) == count && kxGetN(stateColors) == 3;
    if (!shapeMatches) return invalid();

    const double* values = kxGetPr(stateValues);
    const double* colors = kxGetPr(stateColors);  // column by column: state i at i, n+i, 2n+i
    // With every number finite the message and the cached copy are the same
    // array (nothing changes either after this): built once.
    bool allFinite = true;
    for (std::size_t i = 0; i < count && allFinite; ++i) allFinite = isFiniteNumber(values[i]);
    // The quotient is tested, not the raw component, because the quotient is what gets written.
    for (std::size_t k = 0; k < 3 * count && allFinite; ++k) allFinite = isFiniteNumber(colors[k] / 255.0);
    if (allFinite) {
        Array::Ptr states = new Array;
        for (std::size_t i = 0; i < count; ++i) {
            Object::Ptr state = new Object;
            state->set("value", values[i]);
            Array::Ptr color = new Array;
            // With n = 2, the colour of state 1 is read from elements 1, 3 and 5.
            for (std::size_t j = 0; j < 3; ++j) color->add(colors[j * count + i] / 255.0);
            state->set("color", color);
            states->add(state);
        }
        if (!cachedValues.isNull()) cachedValues->set("States", states);
        block->notifyWebContentOfParamUpdate("States", utf8ToUtf16(toCompactJson(states)), false);
        return nullptr;
    }
    // As for the default colour: null in the message, the number in the cache.
    Array::Ptr sent = new Array;
    Array::Ptr cached = new Array;
    for (std::size_t i = 0; i < count; ++i) {
        Object::Ptr sentState = new Object;
        Object::Ptr cachedState = new Object;
        sentState->set("value", jsonNumber(values[i]));
        cachedState->set("value", values[i]);
        Array::Ptr sentColor = new Array;
        Array::Ptr cachedColor = new Array;
        for (std::size_t j = 0; j < 3; ++j) {
            const double component = colors[j * count + i] / 255.0;
            sentColor->add(jsonNumber(component));
            cachedColor->add(component);
        }
        sentState->set("color", sentColor);
        cachedState->set("color", cachedColor);
        sent->add(sentState);
        cached->add(cachedState);
    }

    if (!cachedValues.isNull()) cachedValues->set("States", cached);
    block->notifyWebContentOfParamUpdate("States", utf8ToUtf16(toCompactJson(sent)), false);
    return nullptr;
}

// Returns a 1 by 2 cell laid out as setStates takes it: an n by 1 column of values and an n by 3
// colour matrix. An empty cached list gives a cell with two empty arrays, whereas a missing one
// gives null.
kxArray* ConfigurationInterface::getStates() const {
    if (cachedValues.isNull() || !cachedValues->has("States")) return nullptr;
    const Array::Ptr cached = cachedValues->getArray("States");
    const std::size_t count = cached->size();
    // The numbers are collected in vectors first, so a state that can't be read throws before an
    // engine array is created.
    std::vector<double> values(count);
    std::vector<double> colors(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        const Object::Ptr state = cached->getObject(static_cast<unsigned>(i));
        values[i] = state->get("value").convert<double>();
        const Array::Ptr color = state->getArray("color");
        // Stored column by column, like the input of setStates, so that the vector can be copied
        // straight into the matrix below.
        for (unsigned j = 0; j < 3; ++j) colors[j * count + i] = componentTimes255Floor(color->get(j));
    }

    KxArrayPtr result(kxCreateCellMatrix(1, 2));
    kxArray* valueArray = kxCreateDoubleMatrix(count, 1, kxREAL);
    std::copy(values.begin(), values.end(), kxGetPr(valueArray));
    kxSetCell(result.get(), 0, valueArray);
    kxArray* colorArray = kxCreateDoubleMatrix(count, 3, kxREAL);
    std::copy(colors.begin(), colors.end(), kxGetPr(colorArray));
    kxSetCell(result.get(), 1, colorArray);
    return result.release();
}

// ---- variant -----------------------------------------------------------------

ustring ConfigurationInterface::getVariant() const {
    const Object::Ptr document = readDocument(block);
    // A missing variant gives an empty string, but a missing document or "settings" object throws.
    // The enumerated-type methods share this behaviour through the gate.
    return utf8ToUtf16(settingsOf(document)->optValue<std::string>("variant", std::string()));
}

// ---- enumerated data type settings -------------------------------------------

bool ConfigurationInterface::passesEnumGate() const {
    // The type is tested first, so a block of another type never parses its document here and
    // can't fail on an unreadable one.
    if (block->getCustomBlockType() != u"Switch") return false;
    return getVariant() == u"rotarySwitch";
}

bool ConfigurationInterface::getUseEnumDataType() const {
    if (!passesEnumGate()) return false;
    const Object::Ptr settings = settingsOf(readDocument(block));
    const Var flag = settings->get("useEnumDataType");
    // A missing key and a JSON null both arrive as an empty value, on which convert would throw;
    // they count as false.
    if (flag.isEmpty()) return false;
    if (flag.type() == typeid(bool)) return flag.extract<bool>();
    // Reached when the setting isn't stored as a JSON boolean; the text "false" still converts to
    // false.
    return flag.convert<bool>();
}

void ConfigurationInterface::setUseEnumDataType(bool flag) {
    if (!passesEnumGate()) return;
    const Object::Ptr document = readDocument(block);
    // settingsOf returns the object held inside the document, so this change is part of the text
    // stored next. Keep the one document pointer for both steps: another readDocument call would
    // parse the old text and lose the change.
    settingsOf(document)->set("useEnumDataType", flag);
    storeDocument(block, document);
    // Sent after the document is stored, so the block's own text already has the new flag when the
    // message goes out.
    block->notifyWebContentOfParamUpdate("useEnumDataType", flag);
}

ustring ConfigurationInterface::getEnumDataType() const {
    if (!passesEnumGate()) return ustring();
    const Object::Ptr settings = settingsOf(readDocument(block));
    return utf8ToUtf16(settings->optValue<std::string>("enumDataType", std::string()));
}

// Follows the same steps as setUseEnumDataType: gate, change, store, notify. The name isn't
// checked here, and an empty one is stored like any other.
void ConfigurationInterface::setEnumDataType(const ustring& name) {
    if (!passesEnumGate()) return;
    const Object::Ptr document = readDocument(block);
    settingsOf(document)->set("enumDataType", utf16ToUtf8(name));
    storeDocument(block, document);
    block->notifyWebContentOfParamUpdate("enumDataType", name, false);
}

}  // namespace vorlic_webblocks_customwebblocks
