// What the control shows: its caption centred in its rectangle.
#pragma once

#include "hosts/activex/com_api.h"

namespace qvl::activex {

inline constexpr const char kCaption[] = "ATL 9.00";

// Draws the caption horizontally centred on its baseline, which runs
// through the middle of bounds, on the drawing context a container passes
// to IViewObject::Draw (a cairo context on Linux, a GDI one on Windows).
// False when the context is unusable.
bool DrawCaption(com::HDC context, const com::RECTL& bounds);

}  // namespace qvl::activex
