// Accessors of the gauge's engine-array parameters ScaleColors and Limits,
// which present gauge texts to the engine as engine arrays:
// - ScaleColors: ScaleColorsJSON (a JSON list of bands {"Color","Max","Min"})
//   as an n-by-1 structure array with fields "Min", "Max", "Color";
// - Limits: GaugeMin, GaugeMax and TickInterval as [minimum tick maximum],
//   a tick of -1 meaning an automatic interval.
//
// Setters borrow the array; getters return a new array owned by the caller
// (or null). Threading: the host's block thread.
#pragma once

#include "host/diagnostic.hpp"
#include "host/kx_array.hpp"

class VXBlock;
class VXPrmDesc;

namespace vorlic_webblocks_customwebblocks {

/// Validates every band (finite "Min" and "Max" scalars with Max ≥ Min, a
/// "Color" of three components from 0 to 1), then stores the compact JSON
/// text in ScaleColorsJSON and sends it under "scaleColors". Any failure:
/// "VorlicHMI:errors" "InvalidConfiguration", nothing changes.
vxsvDiagnostic setGaugeScaleColors(VXBlock* block, const kxArray* value, const VXPrmDesc* desc);

/// The bands of ScaleColorsJSON (an array of bands or a single band object);
/// null when the text is empty or not JSON. A band lacking "Min"/"Max" (or a
/// "Color" with fewer than three members) raises the JSON library's
/// conversion error; a band without "Color" reads as [0 0 0].
kxArray* getGaugeScaleColors(VXBlock* block, const VXPrmDesc* desc);

/// Accepts [min max] or [min tick max] (see readLimits); stores the numbers
/// as "%.17g" texts in GaugeMin, GaugeMax and TickInterval (an automatic tick
/// as "-1") and sends them under "gaugeMin", "gaugeMax", "gaugeTickInterval".
/// Rejected arrays: "VorlicHMI:dialogs" "InvalidLimitsParam", nothing changes.
vxsvDiagnostic setGaugeLimits(VXBlock* block, const kxArray* value, const VXPrmDesc* desc);

/// A new 1-by-3 [minimum tick maximum]; unreadable limit texts give
/// not-a-number, a TickInterval of "auto" (or unreadable) gives -1.
kxArray* getGaugeLimits(VXBlock* block, const VXPrmDesc* desc);

}  // namespace vorlic_webblocks_customwebblocks
