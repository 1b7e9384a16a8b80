/*
 * Defines the tuning parameters as one constant table, which pairs each descriptor pointer of the
 * class with the name, kind, prompt and two access modes of its parameter. The constructor and
 * destructor both pass this table to the base class helpers, so the parameters are set up and
 * removed from the same list. Callers get the shared object through getInstance.
 */
#include "main/CustomParameterTuningWebBlockParamDescs.hpp"

#include "main/ParamDescFactory.hpp"

#include <iterator>
#include <memory>

namespace vorlic_webblocks_customwebblocks {

namespace {

using Table = CustomParameterTuningWebBlockParamDescs;
using K = ParamKind;
using A = ParamAccess;

using Entry = CustomWebBlockParamDescs::OwnedEntry<Table>;

// The parameters in table order; every prompt is the parameter's name.
const Entry kEntries[] = {
    {&Table::ScaleMin, {"ScaleMin", K::String, "ScaleMin", A::Notifying, A::Cached}},
    {&Table::ScaleMax, {"ScaleMax", K::String, "ScaleMax", A::Notifying, A::Cached}},
    {&Table::TickInterval, {"TickInterval", K::String, "TickInterval", A::Notifying, A::Cached}},
    {&Table::Limits, {"Limits", K::EngineArray, "Limits", A::EngineArray, A::EngineArray}},
    {&Table::ScaleType, {"ScaleType", K::String, "ScaleType", A::Notifying, A::Cached}},
    {&Table::States, {"States", K::String, "States", A::Notifying, A::Cached}},
    {&Table::AddState, {"AddState", K::String, "AddState", A::Notifying, A::Stored}},
    {&Table::RemoveState, {"RemoveState", K::String, "RemoveState", A::Notifying, A::Stored}},
    {&Table::UpdateState, {"UpdateState", K::String, "UpdateState", A::Notifying, A::Stored}},
    {&Table::SelectedStateIndex, {"SelectedStateIndex", K::StringA7, "SelectedStateIndex", A::Notifying, A::Stored}},
    {&Table::ButtonType, {"ButtonType", K::String, "ButtonType", A::Notifying, A::Cached}},
    {&Table::ButtonText, {"ButtonText", K::String, "ButtonText", A::Notifying, A::Cached}},
    {&Table::OnValue, {"OnValue", K::String, "OnValue", A::Notifying, A::Cached}},
    {&Table::ClickFcn, {"ClickFcn", K::String, "ClickFcn", A::Notifying, A::Cached}},
    {&Table::PressFcn, {"PressFcn", K::String, "PressFcn", A::Notifying, A::Cached}},
    {&Table::PressDelay, {"PressDelay", K::String, "PressDelay", A::Notifying, A::Cached}},
    {&Table::RepeatInterval, {"RepeatInterval", K::String, "RepeatInterval", A::Notifying, A::Cached}},
    {&Table::UseEnumeratedDataType,
     {"UseEnumeratedDataType", K::Boolean, "UseEnumeratedDataType", A::EnumFlag, A::EnumFlag}},
    {&Table::EnumeratedDataType,
     {"EnumeratedDataType", K::BackedString, "EnumeratedDataType", A::EnumType, A::EnumType}},
};

// A new parameter needs a member, an entry above and a higher kOwnParameterCount; this stops the
// build when the entries and the count differ. It can't notice two entries that name the same
// member.
static_assert(std::size(kEntries) == Table::kOwnParameterCount, "one entry per parameter");

}  // namespace

CustomParameterTuningWebBlockParamDescs* CustomParameterTuningWebBlockParamDescs::getInstance() {
    return sharedInstance<CustomParameterTuningWebBlockParamDescs>();
}

// The base class constructor has already run at this point, so the common parameters come before
// these.
CustomParameterTuningWebBlockParamDescs::CustomParameterTuningWebBlockParamDescs() {
    addOwnedEntries(this, kEntries);
}

// Must use the same table as the constructor. This body runs before the base class destructor,
// while the descriptor members and the base part still exist.
CustomParameterTuningWebBlockParamDescs::~CustomParameterTuningWebBlockParamDescs() {
    deleteOwnedEntries(this, kEntries);
}

// A fixed text, so all blocks that share this table report the same binding type.
std::string CustomParameterTuningWebBlockParamDescs::getBindingType() const { return "param"; }

}  // namespace vorlic_webblocks_customwebblocks
