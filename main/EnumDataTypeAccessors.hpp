// Parameter accessors of UseEnumeratedDataType and EnumeratedDataType.
// Each views the block as a CustomWebBlock (any other block reads false /
// empty and ignores writes); setters return success (null). Block thread only;
// a setter may wait for the engine, whose errors propagate.
#pragma once

#include "host/block.hpp"
#include "host/diagnostic.hpp"

namespace vorlic_webblocks_customwebblocks {

bool UseEnumDataTypeGetter(VXBlock* block);
vxsvDiagnostic UseEnumDataTypeSetter(VXBlock* block, bool flag);
ustring EnumDataTypeGetter(VXBlock* block);
vxsvDiagnostic EnumDataTypeSetter(VXBlock* block, const ustring& name);

}  // namespace vorlic_webblocks_customwebblocks
