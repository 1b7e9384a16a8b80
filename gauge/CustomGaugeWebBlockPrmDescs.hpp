// The parameter table of the custom gauge block: the host's dashboard
// parameters followed by the gauge's 37 parameters.
//
// Ownership: one table per process, made on first use by getInstance() and
// never destroyed (blocks and prototypes keep pointing at it until the
// library is unloaded). The table owns its descriptors.
// Threading: made and used on the host's block thread.
#pragma once

#include "host/diagnostic.hpp"
#include "host/prm_desc_list.hpp"
#include "host/ustring.hpp"

#include <array>
#include <cstddef>
#include <memory>
#include <string>

class VXBlock;

/// One of the gauge's 33 text parameters that the front end knows by a JSON key.
struct CustomGaugeStringParam {
    const char* name;         ///< block parameter name
    const char* prompt;       ///< dialog prompt, trailing blanks included
    const char* jsonKey;      ///< key under which the front end sends and receives it
    const char* defaultText;  ///< stored by the prototype; used by the block information when unset
    int attributeSet;         ///< 1..5: which attribute set the descriptor carries
    bool hasDefaultEntry;     ///< the block information also sends "<jsonKey>Default"
};

class CustomGaugeWebBlockPrmDescs : public vx_hmi::DashboardBlockPrmDescs {
public:
    /// Rows of the gauge's own parameters, in table order.
    enum Row : int {
        GaugeValue,
        CenterOffsetX,
        CenterOffsetY,
        NeedleImage,
        NeedleXPos,
        NeedleYPos,
        NeedleHeight,
        NeedleWidth,
        NeedleInitialRotation,
        BackgroundImage,
        GaugeMin,
        GaugeMax,
        GaugeArcDefined,
        GaugeArcRadius,
        GaugeArcStrokeWidth,
        GaugeArcColor,
        GaugeArcRotation,
        GaugeArcRatio,
        GaugeArcTransparency,
        ValueArcTransparency,
        ValueArcColor,
        GaugeTickVisible,
        GaugeTickTransparency,
        GaugeTickColor,
        TickInterval,
        ScaleColorsJSON,
        FixedAspectRatio,
        IsLinearGauge,
        GaugeTrackLeft,
        GaugeTrackTop,
        GaugeTrackHeight,
        GaugeTrackWidth,
        GaugeTrackRotation,
        ScaleMin,
        ScaleMax,
        ScaleColors,
        Limits,
        RowCount
    };
    static constexpr int kStringParamCount = ScaleMin;  ///< rows 0..32 have a JSON key
    static constexpr int kCategory = 14;
    static constexpr int kViewType = 2;

    /// The process-wide table, made on first use.
    static CustomGaugeWebBlockPrmDescs& getInstance();

    CustomGaugeWebBlockPrmDescs();
    ~CustomGaugeWebBlockPrmDescs() override;

    /// The 33 text parameters with a JSON key, in table order.
    static const std::array<CustomGaugeStringParam, kStringParamCount>& stringParams();
    /// The row of the text parameter whose JSON key is `key` (exact), or -1.
    static int rowOfJsonKey(const std::string& key);
    /// Attribute set S1..S5.
    static const VXPrmAttributes& attributeSet(int set);

    /// Descriptor of a gauge row (never null for a valid row).
    const VXPrmDesc* descriptor(Row row) const { return fDescs[static_cast<std::size_t>(row)].get(); }
    int paramId(Row row) const { return descriptor(row)->getID(); }

    // ---- ScaleMin / ScaleMax: views of GaugeMin / GaugeMax ----
    /// Stores the text unchanged in GaugeMin and sends it under "gaugeMin"
    /// when it reads as a finite number; otherwise "VorlicHMI:dialogs"
    /// "GaugeInvalidLimits" and nothing changes.
    static vxsvDiagnostic scaleMinSetter(VXBlock* block, const ustring& value, int id);
    static vxsvDiagnostic scaleMaxSetter(VXBlock* block, const ustring& value, int id);
    /// The text of GaugeMin / GaugeMax.
    static ustring scaleMinGetter(VXBlock* block, int id);
    static ustring scaleMaxGetter(VXBlock* block, int id);

private:
    std::array<std::shared_ptr<VXPrmDesc>, RowCount> fDescs;
};
