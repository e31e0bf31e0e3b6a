// The PIN block sent with VERIFY and with the write of a new PIN: the PIN's
// characters, one per nibble, then "F" up to 16 hexadecimal characters.
#pragma once

#include <string>
#include <string_view>

namespace qvl {

inline constexpr size_t kPinBlockChars = 16;

// The block as hexadecimal text (16 characters). A PIN longer than the
// block contributes only its first 16 characters: nothing is written past
// the block. Callers wipe the result after use.
std::string PinBlockText(std::string_view pin);

}  // namespace qvl
