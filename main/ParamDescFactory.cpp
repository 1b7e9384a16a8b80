/*
 * Turns table rows into newly allocated parameter descriptors. The row's kind picks the descriptor
 * class: the two string kinds get a bridge made of a setter and a getter that the row selects,
 * while the other kinds take fixed accessor functions and the row is merely checked against them.
 * A row that does not fit ends in std::logic_error before a descriptor is allocated.
 */
#include "main/ParamDescFactory.hpp"

#include "main/EnumDataTypeAccessors.hpp"
#include "main/ParamAccessors.hpp"

#include "host/dashboard_params.hpp"
#include "host/prm_desc_list.hpp"

#include <functional>
#include <stdexcept>
#include <string>

namespace vorlic_webblocks_customwebblocks {

namespace {

using StringBridge = prmdesc::VXStringPrmBridge<VXBlock>;
using namespace std::placeholders;

StringBridge::Setter stringSetter(const ParamDescRow& row) {
    // The bound setter outlives this call, so it must own its text; binding a std::string copies
    // the name instead of keeping the row's pointer.
    const std::string name = row.name;
    switch (row.setter) {
    case ParamAccess::Notifying:
        return std::bind(&WebBlockPrmDescs::notifyingStringSetter, name, _1, _2, _3);
    case ParamAccess::Legacy:
        return std::bind(&LegacySettingSetter, name, _1, _2, _3);
    // Getter-only values such as Stored and the values of the non-string kinds end here, so a
    // wrong row fails while its table is built.
    default:
        throw std::logic_error(std::string("no text setter of this kind for ") + row.name);
    }
}

StringBridge::Getter stringGetter(const ParamDescRow& row) {
    switch (row.getter) {
    case ParamAccess::Stored:
        return &BlockPrmDescBridge::defaultUStringGetValue;
    case ParamAccess::Cached:
        // CachedValueGetter takes its key last, so the name follows the placeholders here, unlike
        // in the setters, where it comes first.
        return std::bind(&CachedValueGetter, _1, _2, std::string(row.name));
    default:
        throw std::logic_error(std::string("no text getter of this kind for ") + row.name);
    }
}

// The non-string kinds have their accessors wired in, so the row's setter and getter select
// nothing there; the check keeps the row from claiming something else.
void require(bool condition, const ParamDescRow& row) {
    if (!condition) throw std::logic_error(std::string("accessors do not fit the kind of ") + row.name);
}

}  // namespace

const VXPrmAttributes& attributeSetA() {
    static const VXPrmAttributes a = makePrmAttributes({0, 4, 6, 12, 15, 25, 30, 31, 32});
    return a;
}

const VXPrmAttributes& attributeSetA7() {
    static const VXPrmAttributes a = makePrmAttributes({0, 4, 6, 7, 12, 15, 25, 30, 31, 32});
    return a;
}

VXPrmDesc* makeStringParamDesc(const char* name, const char* prompt, const VXPrmAttributes& attributes,
                               const prmdesc::VXStringPrmBridge<VXBlock>& bridge) {
    return new VXStringPrmDesc(name, kParamCategory, attributes,
                               PrmDescOpts(PrmDescOpts::Prompt, vxsvStringOrID(prompt)), bridge,
                               VXPrmViewMgr::getDefaultView(kParamViewType));
}

VXPrmDesc* makeParamDesc(const ParamDescRow& row) {
    // There is no default case: a value outside the enumerators, or an enumerator without a case,
    // leaves the switch and reaches the throw below.
    switch (row.kind) {
    case ParamKind::String:
    case ParamKind::StringA7:
        return makeStringParamDesc(row.name, row.prompt,
                                   row.kind == ParamKind::String ? attributeSetA() : attributeSetA7(),
                                   StringBridge(stringSetter(row), stringGetter(row), {}));
    case ParamKind::EngineArray:
        require(row.setter == ParamAccess::EngineArray && row.getter == ParamAccess::EngineArray, row);
        return new vx_hmi::DashboardBlockKxArrayParameter(row.name, vxsvStringOrID(row.prompt), true, true, false,
                                                          &EngineArrayParamSetter, &EngineArrayParamGetter);
    case ParamKind::Boolean:
        require(row.setter == ParamAccess::EnumFlag && row.getter == ParamAccess::EnumFlag, row);
        return new vx_hmi::DashboardBlockBooleanParameter(row.name, vxsvStringOrID(row.prompt), true, true, true,
                                                          &UseEnumDataTypeSetter, &UseEnumDataTypeGetter);
    case ParamKind::BackedString:
        require(row.setter == ParamAccess::EnumType && row.getter == ParamAccess::EnumType, row);
        return new vx_hmi::DashboardBlockStringParameter(row.name, vxsvStringOrID(row.prompt), true, true, true,
                                                         &EnumDataTypeSetter, &EnumDataTypeGetter, false);
    }
    throw std::logic_error(std::string("unknown descriptor kind for ") + row.name);
}

}  // namespace vorlic_webblocks_customwebblocks
