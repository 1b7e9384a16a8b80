// Host colours and the host colour parser.
#pragma once

#include "host/ustring.hpp"

/// An RGB colour with components from 0 to 1.
struct vxColor {
    double r = 0, g = 0, b = 0;
};

/// Parses a colour text: a JSON array of three numbers from 0 to 1
/// ("[0,0.5,1]") or "#rrggbb" (hex digits, either case). Anything else gives
/// null. The result is new and owned by the caller: release it with
/// vxuReleaseColor. `allowAlpha` is accepted for compatibility and ignored.
vxColor* vxuStringToColor(const ustring& text, bool allowAlpha);
void vxuReleaseColor(vxColor* color);
