// Per-block state of a rotary switch that takes its states from an
// enumerated data type: the last definition applied and the error status.
// Owned by its block; block thread only.
#pragma once

#include "EnumDefinition.hpp"

#include "host/ustring.hpp"

#include <vector>

namespace vorlic_webblocks_customwebblocks {

class CustomWebBlock;

class EnumDataTypeState {
public:
    /// Status values.
    static constexpr int kInvalidType = 0;  ///< the named type is not a valid enumerated type
    static constexpr int kTypeNotSet = 1;   ///< an enumerated type is used but none is named
    static constexpr int kValid = 2;        ///< no error

    EnumDataTypeState() = default;

    /// Copies the definition; when the block uses an enumerated type and the
    /// name is not empty, sends "States" (and records it as the cached
    /// "States") and then "Value".
    void applyDefinition(CustomWebBlock* block, const EnumDefinition& definition);
    /// Re-derives the status from the block's settings, asking the engine
    /// when a name is set (blocks until it answers). Engine and JSON errors
    /// propagate and leave the status as it was.
    void reevaluate(CustomWebBlock* block);
    /// Catalog text of the status's message; empty for kValid.
    ustring getErrorMessage() const;

    ustring typeName;
    std::vector<double> values;
    std::vector<ustring> labels;
    int status = kValid;
};

}  // namespace vorlic_webblocks_customwebblocks
