// The members of an enumerated data type, as the engine reports them.
#pragma once

#include "host/ustring.hpp"

#include <vector>

namespace vorlic_webblocks_customwebblocks {

struct EnumDefinition {
    ustring typeName;
    std::vector<double> values;
    std::vector<ustring> labels;  ///< paired with values by position
};

}  // namespace vorlic_webblocks_customwebblocks
