// Shared parameter accessors of the custom web block tables. Each is bound
// (std::bind) with the parameter's name or key before it goes into a bridge.
// Block thread only.
#pragma once

#include "host/block.hpp"
#include "host/diagnostic.hpp"
#include "host/kx_array.hpp"

#include <string>

class VXPrmDesc;

namespace vorlic_webblocks_customwebblocks {

/// Strips "msgId", "isDialogUpdate" and "silentUpdate", stores the text and
/// echoes the received text to the front end under `name`. A non-empty text
/// that is no JSON object is refused with a diagnostic: nothing is stored or
/// sent, so the block keeps its configuration. An empty text is stored.
vxsvDiagnostic ConfigurationSetter(const std::string& name, VXBlock* block, const ustring& value, int id);
/// Validates the "color" of a background colour object, then stores and notifies.
vxsvDiagnostic BackgroundColorSetter(const std::string& name, VXBlock* block, const ustring& value, int id);
/// The stored text once the user changed the parameter, else the cached value of `key`.
ustring CachedValueGetter(VXBlock* block, int id, const std::string& key);
/// Stores the text and records it under `key` in "legacySettings".
vxsvDiagnostic LegacySettingSetter(const std::string& key, VXBlock* block, const ustring& value, int id);
/// Dispatch on the descriptor's name: ScaleColors, Limits, States, DefaultColor.
vxsvDiagnostic EngineArrayParamSetter(VXBlock* block, const kxArray* value, const VXPrmDesc* desc);
kxArray* EngineArrayParamGetter(VXBlock* block, const VXPrmDesc* desc);

}  // namespace vorlic_webblocks_customwebblocks
