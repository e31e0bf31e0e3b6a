/*
 * Converts between bytes and uppercase hex text, and reads the status word off the end of a
 * response APDU.
 */
#include "sim_bytes.h"

namespace fisc_sim {

namespace {

int NibbleValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string ToHex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0x0F]);
  }
  return text;
}

std::optional<Bytes> FromHex(std::string_view text) {
  Bytes bytes;
  int high = -1;
  for (char c : text) {
    if (c == ' ' || c == '\t') continue;
    int value = NibbleValue(c);
    if (value < 0) return std::nullopt;
    // high holds the first nibble of a pair until its partner arrives. Blanks may fall between the
    // two, so "9 0" gives 0x90.
    if (high < 0) {
      high = value;
    } else {
      bytes.push_back(static_cast<uint8_t>(high << 4 | value));
      high = -1;
    }
  }
  if (high >= 0) return std::nullopt;
  return bytes;
}

uint16_t StatusWord(std::span<const uint8_t> response) {
  // For a response ending 6A 82 this gives 0x6A82. The 0 returned for short input matches none of
  // the card's status words.
  if (response.size() < 2) return 0;
  return static_cast<uint16_t>(response[response.size() - 2] << 8 | response.back());
}

}  // namespace fisc_sim
