// The caption on a GDI device context, as Internet Explorer asks a
// windowless control to draw itself.
#include "hosts/activex/drawing.h"

#include <cstring>

namespace qvl::activex {

bool DrawCaption(com::HDC context, const com::RECTL& bounds) {
  if (context == nullptr) return false;
  const int length = static_cast<int>(std::strlen(kCaption));
  SIZE size{};
  if (!GetTextExtentPoint32A(context, kCaption, length, &size)) return false;
  const int saved = SaveDC(context);
  if (saved == 0) return false;
  // The reference point is the middle of the rectangle: half the advance to
  // its left, the baseline through it.
  SetTextAlign(context, TA_BASELINE | TA_LEFT | TA_NOUPDATECP);
  SetBkMode(context, TRANSPARENT);
  SetTextColor(context, RGB(0, 0, 0));
  const LONG centre_x = bounds.left + (bounds.right - bounds.left) / 2;
  const LONG centre_y = bounds.top + (bounds.bottom - bounds.top) / 2;
  const bool drawn = TextOutA(context, centre_x - size.cx / 2, centre_y, kCaption, length) != 0;
  RestoreDC(context, saved);
  return drawn;
}

}  // namespace qvl::activex
