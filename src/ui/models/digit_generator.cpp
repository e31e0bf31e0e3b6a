/*
 * Advances the LCG state one step and reduces it to a digit.
 */
#include "ui/models/digit_generator.h"

namespace qvl {

int LcgDigitGenerator::NextDigit() {
  state_ = state_ * 214013u + 2531011u;
  return static_cast<int>(((state_ >> 16) & 0x7FFFu) % 10u);
}

}  // namespace qvl
