// What the control shows: its caption centred in its rectangle.
#pragma once

#include <cairo.h>

#include "hosts/activex/com/com_types.h"

namespace qvl::activex {

inline constexpr const char kCaption[] = "ATL 9.00";

// Draws the caption horizontally centred on its baseline, which runs
// through the middle of bounds. False when the context is unusable.
bool DrawCaption(cairo_t* cr, const com::RECTL& bounds);

}  // namespace qvl::activex
