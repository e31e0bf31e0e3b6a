/*
 * Pads a PIN to 16 characters with 'F' and cuts longer ones: "1234" gives 1234FFFFFFFFFFFF.
 */
#include "engine/pin_block.h"

#include <algorithm>

namespace qvl {

std::string PinBlockText(std::string_view pin) {
  std::string block(kPinBlockChars, 'F');
  block.replace(0, std::min(pin.size(), kPinBlockChars), pin.substr(0, kPinBlockChars));
  return block;
}

}  // namespace qvl
