#include "hosts/activex/drawing.h"

#include <cairo.h>

namespace qvl::activex {

bool DrawCaption(com::HDC context, const com::RECTL& bounds) {
  // Our containers pass a cairo context where Windows passes a device
  // context.
  cairo_t* cr = reinterpret_cast<cairo_t*>(context);
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) return false;
  cairo_save(cr);
  cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 13.0);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, kCaption, &extents);
  // The reference point is the middle of the rectangle: half the advance to
  // its left, the baseline through it.
  const double centre_x = (static_cast<double>(bounds.left) + bounds.right) / 2.0;
  const double centre_y = (static_cast<double>(bounds.top) + bounds.bottom) / 2.0;
  cairo_move_to(cr, centre_x - extents.x_advance / 2.0, centre_y);
  cairo_show_text(cr, kCaption);
  cairo_restore(cr);
  return cairo_status(cr) == CAIRO_STATUS_SUCCESS;
}

}  // namespace qvl::activex
