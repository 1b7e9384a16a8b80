// ParamDescFactory: builds the descriptors of the custom web block tables
// from a row (name, kind, prompt, accessors). The caller owns the result.
// Called while a table is constructed, on the host's block thread.
#pragma once

#include "host/prm_desc.hpp"

namespace vorlic_webblocks_customwebblocks {

/// Descriptor kinds of the variant tables.
enum class ParamKind {
    String,          ///< VXStringPrmDesc, attribute set A
    StringA7,        ///< VXStringPrmDesc, attribute set A7
    EngineArray,     ///< DashboardBlockKxArrayParameter (flags true, true, false)
    Boolean,         ///< DashboardBlockBooleanParameter (flags true, true, true)
    BackedString     ///< DashboardBlockStringParameter (flags true, true, true; trailing false)
};

/// Accessors a row can attach; each is bound with the parameter's own name.
enum class ParamAccess {
    Notifying,     ///< setter: store and send to the front end under the name
    Stored,        ///< getter: the stored text
    Cached,        ///< getter: stored text once changed by the user, else the cached value
    Legacy,        ///< setter: store and record under "legacySettings"
    EngineArray,   ///< engine-array setter / getter
    EnumFlag,      ///< UseEnumDataTypeSetter / Getter
    EnumType       ///< EnumDataTypeSetter / Getter
};

struct ParamDescRow {
    const char* name;
    ParamKind kind;
    const char* prompt;
    ParamAccess setter;
    ParamAccess getter;
};

/// The common string descriptor shape: category 14, prompt-only options,
/// default view of view type 2.
constexpr int kParamCategory = 14;
constexpr int kParamViewType = 2;

/// Attribute set A: 0, 4, 6, 12, 15, 25, 30, 31, 32.
const VXPrmAttributes& attributeSetA();
/// Attribute set A7: A and bit 7.
const VXPrmAttributes& attributeSetA7();

/// A string descriptor of the common shape.
VXPrmDesc* makeStringParamDesc(const char* name, const char* prompt, const VXPrmAttributes& attributes,
                               const prmdesc::VXStringPrmBridge<VXBlock>& bridge);

/// The descriptor of a variant-table row. Throws std::logic_error for a row
/// whose kind and accessors do not fit together.
VXPrmDesc* makeParamDesc(const ParamDescRow& row);

}  // namespace vorlic_webblocks_customwebblocks
