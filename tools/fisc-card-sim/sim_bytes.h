// Byte strings and their hexadecimal form, shared by the virtual card, its
// control client and the tests that drive it. Kept apart from the engine's
// helpers on purpose: the card must not agree with the engine by sharing
// its code.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fisc_sim {

using Bytes = std::vector<uint8_t>;

// Uppercase, two characters per byte, no separators.
std::string ToHex(std::span<const uint8_t> bytes);

// Accepts upper or lower case and ignores blanks; anything else, or an odd
// number of digits, gives nullopt.
std::optional<Bytes> FromHex(std::string_view text);

// Status word of a response APDU (its last two bytes); 0 when shorter.
uint16_t StatusWord(std::span<const uint8_t> response);

}  // namespace fisc_sim
