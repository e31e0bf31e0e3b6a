/*
 * Keeps three flags: a press sets the hold and pressed look and clears hover; release or focus
 * loss clears both. ImageToDraw prefers pressed, then hover when an image exists, then normal.
 */
#include "ui/models/bitmap_button_model.h"

namespace qvl {

void CAtlBitmapButton::PointerMoved(bool inside) {
  if (tracking_) {
    pressed_look_ = inside;
  } else {
    hover_ = inside;
  }
}

void CAtlBitmapButton::PointerLeft() {
  hover_ = false;
}

void CAtlBitmapButton::Pressed() {
  hover_ = false;
  tracking_ = true;
  pressed_look_ = true;
}

bool CAtlBitmapButton::Released(bool inside) {
  const bool click = tracking_ && inside;
  tracking_ = false;
  pressed_look_ = false;
  return click;
}

void CAtlBitmapButton::FocusLost() {
  tracking_ = false;
  pressed_look_ = false;
}

int CAtlBitmapButton::ImageToDraw() const {
  if (pressed_look_) return pressed_image_;
  if (hover_ && hover_image_ != kNoImage) return hover_image_;
  return normal_image_;
}

}  // namespace qvl
