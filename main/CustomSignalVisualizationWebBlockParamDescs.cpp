/*
 * Declares, as one constant array, the parameters that a single-signal block has on top of the
 * common table. A row pairs a pointer to a descriptor member with the name, kind, prompt and two
 * access modes of that parameter. The constructor and the destructor hand the same array to
 * helpers of the base class, so a parameter is added by one row, one member in the header and a
 * higher count. Blocks reach the descriptors through the shared object, either by member or by
 * name.
 */
#include "main/CustomSignalVisualizationWebBlockParamDescs.hpp"

#include "main/ParamDescFactory.hpp"

#include <iterator>
#include <memory>

namespace vorlic_webblocks_customwebblocks {

namespace {

using Table = CustomSignalVisualizationWebBlockParamDescs;
using K = ParamKind;
using A = ParamAccess;

using Entry = CustomWebBlockParamDescs::OwnedEntry<Table>;

// The parameters in table order. Several prompts end with a blank on purpose.
const Entry kEntries[] = {
    {&Table::ScaleMin, {"ScaleMin", K::String, "ScaleMin", A::Notifying, A::Cached}},
    {&Table::ScaleMax, {"ScaleMax", K::String, "ScaleMax", A::Notifying, A::Cached}},
    {&Table::TickInterval, {"TickInterval", K::String, "TickInterval", A::Notifying, A::Cached}},
    {&Table::ScaleColors, {"ScaleColors", K::EngineArray, "ScaleColors", A::EngineArray, A::EngineArray}},
    {&Table::Limits, {"Limits", K::EngineArray, "Limits", A::EngineArray, A::EngineArray}},
    {&Table::States, {"States", K::EngineArray, "States", A::EngineArray, A::EngineArray}},
    {&Table::DefaultColor, {"DefaultColor", K::EngineArray, "DefaultColor", A::EngineArray, A::EngineArray}},
    {&Table::GaugeValue, {"GaugeValue", K::String, "GaugeValue:", A::Legacy, A::Cached}},
    {&Table::CenterOffsetX, {"CenterOffsetX", K::String, "Center Offset X: ", A::Legacy, A::Cached}},
    {&Table::CenterOffsetY, {"CenterOffsetY", K::String, "Center Offset Y: ", A::Legacy, A::Cached}},
    {&Table::NeedleImage, {"NeedleImage", K::String, "Needle Image: ", A::Legacy, A::Cached}},
    {&Table::NeedleXPos, {"NeedleXPos", K::String, "Needle X Position:", A::Legacy, A::Cached}},
    {&Table::NeedleYPos, {"NeedleYPos", K::String, "Needle Y Position:", A::Legacy, A::Cached}},
    {&Table::NeedleHeight, {"NeedleHeight", K::String, "Needle Height:", A::Legacy, A::Cached}},
    {&Table::NeedleWidth, {"NeedleWidth", K::String, "Needle Width:", A::Legacy, A::Cached}},
    {&Table::NeedleInitialRotation,
     {"NeedleInitialRotation", K::String, "Needle Initial Rotation:", A::Legacy, A::Cached}},
    {&Table::BackgroundImage, {"BackgroundImage", K::String, "Background Image: ", A::Legacy, A::Cached}},
    {&Table::GaugeMin, {"GaugeMin", K::String, "Gauge Minimum Value:", A::Legacy, A::Cached}},
    {&Table::GaugeMax, {"GaugeMax", K::String, "Gauge Maximum Value:", A::Legacy, A::Cached}},
    {&Table::GaugeArcDefined, {"GaugeArcDefined", K::String, "Gauge Arc Defined:", A::Legacy, A::Cached}},
    {&Table::GaugeArcRadius, {"GaugeArcRadius", K::String, "Gauge Arc Radius:", A::Legacy, A::Cached}},
    {&Table::GaugeArcStrokeWidth,
     {"GaugeArcStrokeWidth", K::String, "Gauge Arc Stroke Width:", A::Legacy, A::Cached}},
    {&Table::GaugeArcColor, {"GaugeArcColor", K::String, "Gauge Arc Color:", A::Legacy, A::Cached}},
    {&Table::GaugeArcRotation, {"GaugeArcRotation", K::String, "Gauge Arc Rotation:", A::Legacy, A::Cached}},
    {&Table::GaugeArcRatio, {"GaugeArcRatio", K::String, "Gauge Arc Ratio:", A::Legacy, A::Cached}},
    {&Table::GaugeArcTransparency,
     {"GaugeArcTransparency", K::String, "Gauge Arc Transparency: ", A::Legacy, A::Cached}},
    {&Table::ValueArcTransparency,
     {"ValueArcTransparency", K::String, "Value Arc Transparency: ", A::Legacy, A::Cached}},
    {&Table::ValueArcColor, {"ValueArcColor", K::String, "Value Arc Color: ", A::Legacy, A::Cached}},
    {&Table::GaugeTickVisible, {"GaugeTickVisible", K::String, "Gauge Tick Visible: ", A::Legacy, A::Cached}},
    {&Table::GaugeTickTransparency,
     {"GaugeTickTransparency", K::String, "Gauge Tick Transparency: ", A::Legacy, A::Cached}},
    {&Table::GaugeTickColor, {"GaugeTickColor", K::String, "Gauge Tick Color: ", A::Legacy, A::Cached}},
    {&Table::ScaleColorsJSON, {"ScaleColorsJSON", K::String, "Scale Colors:", A::Legacy, A::Cached}},
    {&Table::isLinearGauge, {"isLinearGauge", K::StringA7, "isLinearGauge:", A::Notifying, A::Stored}},
    {&Table::gaugeTrackLeft, {"gaugeTrackLeft", K::StringA7, "gaugeTrackLeft:", A::Notifying, A::Stored}},
    {&Table::gaugeTrackTop, {"gaugeTrackTop", K::StringA7, "gaugeTrackTop:", A::Notifying, A::Stored}},
    {&Table::gaugeTrackHeight, {"gaugeTrackHeight", K::StringA7, "gaugeTrackHeight:", A::Notifying, A::Stored}},
    {&Table::gaugeTrackWidth, {"gaugeTrackWidth", K::StringA7, "gaugeTrackWidth:", A::Notifying, A::Stored}},
    {&Table::gaugeTrackRotation,
     {"gaugeTrackRotation", K::StringA7, "gaugeTrackRotation:", A::Notifying, A::Stored}},
};

// Stops the build when a row is added or removed without the count: 39 rows against a count of 38
// do not compile. Only the number is compared, so a member listed twice in place of another, or a
// name that differs from its member, still compiles and has to be caught by reading the row.
static_assert(std::size(kEntries) == Table::kOwnParameterCount, "one entry per parameter");

}  // namespace

// Sharing one object matters to CustomWebBlock: a clone keeps its looked-up ids together with the
// address of the table they came from and uses them only while the block still reports that
// address.
CustomSignalVisualizationWebBlockParamDescs* CustomSignalVisualizationWebBlockParamDescs::getInstance() {
    return sharedInstance<CustomSignalVisualizationWebBlockParamDescs>();
}

CustomSignalVisualizationWebBlockParamDescs::CustomSignalVisualizationWebBlockParamDescs() {
    // The base constructor has already run here and the members hold their null initializers, so
    // these rows come after whatever the base class has set up.
    addOwnedEntries(this, kEntries);
}

CustomSignalVisualizationWebBlockParamDescs::~CustomSignalVisualizationWebBlockParamDescs() {
    // Runs before the base destructor, while the descriptor members still exist. It has to be
    // given the array that the constructor used, or the two would disagree about which members
    // this class owns.
    deleteOwnedEntries(this, kEntries);
}

// CustomWebBlock::paramUpdated compares this text with "param" before it stores
// SelectedStateIndex. With "signal" the index is passed on to the web content but not stored.
std::string CustomSignalVisualizationWebBlockParamDescs::getBindingType() const { return "signal"; }

}  // namespace vorlic_webblocks_customwebblocks
