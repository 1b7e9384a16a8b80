// The parameter table of the tuning and standalone custom web blocks: the
// common table followed by 19 parameters (scale limits and tick interval, the
// limits as an engine array, scale type, states and state editing, selected
// state index, button settings, enumerated data type).
//
// One object per process (getInstance), owned by LibraryOwner and shared by
// every tuning and standalone block. Block thread only.
#pragma once

#include "main/CustomWebBlockParamDescs.hpp"

namespace vorlic_webblocks_customwebblocks {

class CustomParameterTuningWebBlockParamDescs : public CustomWebBlockParamDescs {
public:
    /// The table of the process, created on the first call (not locked).
    static CustomParameterTuningWebBlockParamDescs* getInstance();

    CustomParameterTuningWebBlockParamDescs();
    ~CustomParameterTuningWebBlockParamDescs() override;
    /// "param" (for the standalone variant too).
    std::string getBindingType() const override;

    static constexpr int kOwnParameterCount = 19;

    VXPrmDesc* ScaleMin = nullptr;
    VXPrmDesc* ScaleMax = nullptr;
    VXPrmDesc* TickInterval = nullptr;
    VXPrmDesc* Limits = nullptr;
    VXPrmDesc* ScaleType = nullptr;
    VXPrmDesc* States = nullptr;
    VXPrmDesc* AddState = nullptr;
    VXPrmDesc* RemoveState = nullptr;
    VXPrmDesc* UpdateState = nullptr;
    VXPrmDesc* SelectedStateIndex = nullptr;
    VXPrmDesc* ButtonType = nullptr;
    VXPrmDesc* ButtonText = nullptr;
    VXPrmDesc* OnValue = nullptr;
    VXPrmDesc* ClickFcn = nullptr;
    VXPrmDesc* PressFcn = nullptr;
    VXPrmDesc* PressDelay = nullptr;
    VXPrmDesc* RepeatInterval = nullptr;
    VXPrmDesc* UseEnumeratedDataType = nullptr;
    VXPrmDesc* EnumeratedDataType = nullptr;
};

}  // namespace vorlic_webblocks_customwebblocks
