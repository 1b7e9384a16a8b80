// The parameter table of the single-signal custom web block: the common table
// followed by 38 parameters (scale limits and tick interval, four
// engine-array parameters, the 25 legacy gauge parameters, the linear-gauge
// flag and the five track parameters).
//
// One object per process (getInstance), owned by LibraryOwner and shared by
// every single-signal block. Block thread only.
#pragma once

#include "main/CustomWebBlockParamDescs.hpp"

namespace vorlic_webblocks_customwebblocks {

class CustomSignalVisualizationWebBlockParamDescs : public CustomWebBlockParamDescs {
public:
    /// The table of the process, created on the first call (not locked).
    static CustomSignalVisualizationWebBlockParamDescs* getInstance();

    CustomSignalVisualizationWebBlockParamDescs();
    ~CustomSignalVisualizationWebBlockParamDescs() override;
    /// "signal".
    std::string getBindingType() const override;

    static constexpr int kOwnParameterCount = 38;

    VXPrmDesc* ScaleMin = nullptr;
    VXPrmDesc* ScaleMax = nullptr;
    VXPrmDesc* TickInterval = nullptr;
    VXPrmDesc* ScaleColors = nullptr;
    VXPrmDesc* Limits = nullptr;
    VXPrmDesc* States = nullptr;
    VXPrmDesc* DefaultColor = nullptr;
    VXPrmDesc* GaugeValue = nullptr;
    VXPrmDesc* CenterOffsetX = nullptr;
    VXPrmDesc* CenterOffsetY = nullptr;
    VXPrmDesc* NeedleImage = nullptr;
    VXPrmDesc* NeedleXPos = nullptr;
    VXPrmDesc* NeedleYPos = nullptr;
    VXPrmDesc* NeedleHeight = nullptr;
    VXPrmDesc* NeedleWidth = nullptr;
    VXPrmDesc* NeedleInitialRotation = nullptr;
    VXPrmDesc* BackgroundImage = nullptr;
    VXPrmDesc* GaugeMin = nullptr;
    VXPrmDesc* GaugeMax = nullptr;
    VXPrmDesc* GaugeArcDefined = nullptr;
    VXPrmDesc* GaugeArcRadius = nullptr;
    VXPrmDesc* GaugeArcStrokeWidth = nullptr;
    VXPrmDesc* GaugeArcColor = nullptr;
    VXPrmDesc* GaugeArcRotation = nullptr;
    VXPrmDesc* GaugeArcRatio = nullptr;
    VXPrmDesc* GaugeArcTransparency = nullptr;
    VXPrmDesc* ValueArcTransparency = nullptr;
    VXPrmDesc* ValueArcColor = nullptr;
    VXPrmDesc* GaugeTickVisible = nullptr;
    VXPrmDesc* GaugeTickTransparency = nullptr;
    VXPrmDesc* GaugeTickColor = nullptr;
    VXPrmDesc* ScaleColorsJSON = nullptr;
    VXPrmDesc* isLinearGauge = nullptr;
    VXPrmDesc* gaugeTrackLeft = nullptr;
    VXPrmDesc* gaugeTrackTop = nullptr;
    VXPrmDesc* gaugeTrackHeight = nullptr;
    VXPrmDesc* gaugeTrackWidth = nullptr;
    VXPrmDesc* gaugeTrackRotation = nullptr;
};

}  // namespace vorlic_webblocks_customwebblocks
