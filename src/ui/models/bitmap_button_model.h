// An owner-drawn push button with a normal, a pressed and a hover image:
// which image to draw and when a press and release make a click. The view
// forwards the pointer and focus events and draws ImageToDraw().
#pragma once

#include <cstdint>

namespace qvl {

class CAtlBitmapButton {
 public:
  static constexpr int kNoImage = 0;  // fill with the button-face colour

  CAtlBitmapButton() = default;
  CAtlBitmapButton(int normal_image, int pressed_image, int hover_image, int32_t value)
      : normal_image_(normal_image),
        pressed_image_(pressed_image),
        hover_image_(hover_image),
        value_(value) {}

  // The pointer moved; inside says whether it is over the button. While the
  // button holds the pointer (tracking), moving out and back in switches the
  // pressed look off and on.
  void PointerMoved(bool inside);
  void PointerLeft();
  // Left button down on the button.
  void Pressed();
  // Left button up; true when this completes a click (released inside).
  bool Released(bool inside);
  // Losing the focus drops the pointer hold without a click.
  void FocusLost();

  int ImageToDraw() const;
  int32_t value() const { return value_; }
  bool hover() const { return hover_; }
  bool tracking() const { return tracking_; }
  bool pressed_look() const { return pressed_look_; }

 private:
  int normal_image_ = kNoImage;
  int pressed_image_ = kNoImage;
  int hover_image_ = kNoImage;
  int32_t value_ = 0;
  bool hover_ = false;
  bool tracking_ = false;
  bool pressed_look_ = false;
};

}  // namespace qvl
