/*
 * Reads and writes the two enumerated-type settings of a custom web block, the flag and the type
 * name. The settings themselves live behind the block; the setters also keep its EnumDataTypeState
 * in step by fetching the type's definition and applying it or marking the name invalid. While a
 * model is loading, a setter stores its setting and does nothing more: no definition is fetched
 * and the block's affordance is not updated.
 */
#include "EnumDataTypeAccessors.hpp"

#include "CustomWebBlock.hpp"
#include "EnumDataTypeState.hpp"
#include "Utils.hpp"

namespace vorlic_webblocks_customwebblocks {

namespace {

/// The block as a custom web block; null for any other kind of block.
CustomWebBlock* asCustomWebBlock(VXBlock* block) { return dynamic_cast<CustomWebBlock*>(block); }

}  // namespace

bool UseEnumDataTypeGetter(VXBlock* block) {
    CustomWebBlock* custom = asCustomWebBlock(block);
    return custom != nullptr && custom->getUseEnumDataType();
}

vxsvDiagnostic UseEnumDataTypeSetter(VXBlock* block, bool flag) {
    CustomWebBlock* custom = asCustomWebBlock(block);
    if (custom == nullptr) return nullptr;
    EnumDataTypeState* state = custom->getEnumTypeState();

    // The flag reaches the configuration first, so that applyDefinition sees it.
    custom->setUseEnumDataType(flag);
    const bool loading = custom->getIsModelLoading();
    if (flag) {
        if (loading) return nullptr;
        // The name may have been set while the flag was off, when its definition was not applied,
        // so it is looked up now. An empty name leaves the state untouched.
        const ustring name = custom->getEnumDataType();
        if (!name.empty() && state != nullptr) {
            EnumDefinition definition;
            if (getEnumDefinition(name, definition)) {
                state->applyDefinition(custom, definition);
            } else {
                state->status = EnumDataTypeState::kInvalidType;
            }
        }
        custom->updateBlockAffordance();
        return nullptr;
    }

    // Switching off without an error keeps the type name, so switching on again can pick it up.
    if (state == nullptr || state->status == EnumDataTypeState::kValid) {
        if (!loading) custom->updateBlockAffordance();
        return nullptr;
    }
    if (loading) return nullptr;
    // Switching off with an error discards the name that caused it. For example, an unknown name
    // with status kInvalidType ends as an empty name with status kValid.
    custom->setEnumDataType(ustring());
    state->status = EnumDataTypeState::kValid;
    custom->updateBlockAffordance();
    return nullptr;
}

ustring EnumDataTypeGetter(VXBlock* block) {
    CustomWebBlock* custom = asCustomWebBlock(block);
    return custom != nullptr ? custom->getEnumDataType() : ustring();
}

vxsvDiagnostic EnumDataTypeSetter(VXBlock* block, const ustring& name) {
    CustomWebBlock* custom = asCustomWebBlock(block);
    if (custom == nullptr) return nullptr;
    EnumDataTypeState* state = custom->getEnumTypeState();
    const bool loading = custom->getIsModelLoading();

    // The definition is applied (and "States" sent) before the new name
    // reaches the configuration.
    if (custom->getUseEnumDataType() && !loading && state != nullptr) {
        // Reached only with the flag on, a state present and no model loading; in other cases the
        // name is just stored below.
        if (!name.empty()) {
            EnumDefinition definition;
            if (getEnumDefinition(name, definition)) {
                state->status = EnumDataTypeState::kValid;
                state->applyDefinition(custom, definition);
            } else {
                state->status = EnumDataTypeState::kInvalidType;
            }
        } else {
            // Applying an empty definition clears the stored name, values and labels. Nothing is
            // sent, because applyDefinition stops at an empty type name.
            state->applyDefinition(custom, EnumDefinition());
        }
    }
    // Runs for an unknown name too, so the setting keeps what was entered while the status reports
    // the error.
    custom->setEnumDataType(name);
    if (!loading) custom->updateBlockAffordance();
    return nullptr;
}

}  // namespace vorlic_webblocks_customwebblocks
