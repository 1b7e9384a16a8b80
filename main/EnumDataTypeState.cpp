/*
 * Keeps the enumerated type last applied to a block and tells the front end about it. reevaluate
 * derives the status from the flag, the type name and the engine's answer, and passes a definition
 * it finds to applyDefinition, which turns it into the "States" JSON. getErrorMessage translates
 * the status into catalog text.
 */
#include "EnumDataTypeState.hpp"

#include "ConfigurationInterface.hpp"
#include "CustomWebBlock.hpp"
#include "Utils.hpp"

#include "host/message_catalog.hpp"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <algorithm>

namespace vorlic_webblocks_customwebblocks {

void EnumDataTypeState::applyDefinition(CustomWebBlock* block, const EnumDefinition& definition) {
    // Copied before the test below, so the state holds the latest definition even when nothing is
    // sent.
    typeName = definition.typeName;
    values = definition.values;
    labels = definition.labels;
    if (!block->getUseEnumDataType() || typeName.empty()) return;

    // Paired by position; a longer list's tail has no partner and is left out.
    const std::size_t count = std::min(values.size(), labels.size());
    // Values 0, 1, 2 with labels "Off" and "On" give two entries, Off with 0 and On with 1; the 2
    // is dropped. If either list is empty, an empty array is sent.
    Poco::JSON::Array::Ptr states = new Poco::JSON::Array;
    for (std::size_t i = 0; i < count; ++i) {
        Poco::JSON::Object::Ptr state = new Poco::JSON::Object;
        state->set("Label", utf16ToUtf8(labels[i]));
        state->set("Value", jsonNumber(values[i]));
        states->add(state);
    }
    const ustring text = utf8ToUtf16(toCompactJson(states));

    if (ConfigurationInterface* configuration = block->getConfigurationInterface()) {
        configuration->setCachedValue("States", text);
    }
    // "States" goes out first, so the front end knows the new states when "Value" arrives to be
    // matched with them.
    block->notifyWebContentOfParamUpdate("States", text, false);
    block->notifyWebContentOfParamUpdate("Value", block->getParamText("Value"), false);
}

void EnumDataTypeState::reevaluate(CustomWebBlock* block) {
    // With the flag off, the name is not looked at, and an earlier error is cleared.
    if (!block->getUseEnumDataType()) {
        status = kValid;
        return;
    }
    const ustring name = block->getEnumDataType();
    if (name.empty()) {
        status = kTypeNotSet;
        return;
    }
    EnumDefinition definition;
    if (!getEnumDefinition(name, definition)) {
        status = kInvalidType;
        return;
    }
    status = kValid;
    applyDefinition(block, definition);
}

ustring EnumDataTypeState::getErrorMessage() const {
    switch (status) {
        case kInvalidType: return host::messageText("VorlicHMI:dialogs", "InvalidEnumDataType");
        case kTypeNotSet: return host::messageText("VorlicHMI:dialogs", "EnumDataTypeNotSet");
        default: return ustring();
    }
}

}  // namespace vorlic_webblocks_customwebblocks
