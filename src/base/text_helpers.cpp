/*
 * Converts between hexadecimal text and bytes, and cuts fixed-width fields out of byte buffers. A
 * cut past the buffer's end reads zero bytes instead of failing. SubText does the cutting,
 * TextField and HexField build on it, and HexToBytes and BytesToHex handle the two directions of
 * hex.
 */
#include "base/text_helpers.h"

#include <algorithm>
#include <cstring>

namespace qvl {
namespace {

int NibbleValue(char c) {
  const auto code = static_cast<unsigned char>(c);
  // Digits map by subtracting '0' and uppercase letters by subtracting '7', so 'A' (65) minus '7'
  // (55) gives 10.
  return code < ':' ? code - '0' : code - '7';
}

}  // namespace

int HexToBytes(std::string_view text, int count, uint8_t* out) {
  if (count < 1) return 0;
  for (int i = 0; i < count; ++i) {
    const size_t at = static_cast<size_t>(i) * 2;
    // Missing characters read as '0', so text "A" with count 1 gives the byte 0xA0.
    const char high = at < text.size() ? text[at] : '0';
    const char low = at + 1 < text.size() ? text[at + 1] : '0';
    out[i] = static_cast<uint8_t>((NibbleValue(high) << 4) + NibbleValue(low));
  }
  return count;
}

std::string BytesToHex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0x0F]);
  }
  return text;
}

std::string SubText(std::span<const uint8_t> buffer, size_t start, size_t length) {
  std::string text(length, '\0');
  for (size_t i = 0; i < length; ++i) {
    const size_t at = start + i;
    if (at < buffer.size()) text[i] = static_cast<char>(buffer[at]);
  }
  return text;
}

std::string TextField(std::span<const uint8_t> buffer, size_t start, size_t length) {
  std::string text = SubText(buffer, start, length);
  // Cuts at the first zero byte, whether it came from the buffer or from SubText's padding; when
  // there is none, the terminator of c_str bounds strlen at length.
  text.resize(std::strlen(text.c_str()));
  return text;
}

std::string HexField(std::span<const uint8_t> buffer, size_t start, size_t length) {
  const std::string bytes = SubText(buffer, start, length);
  return BytesToHex({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

bool IsBlank16(std::string_view text) {
  int spaces = 0, nuls = 0, zeros = 0;
  for (size_t i = 0; i < 16; ++i) {
    const char c = i < text.size() ? text[i] : '\0';
    if (c == ' ') {
      ++spaces;
    } else if (c == '\0') {
      ++nuls;
    } else if (c == '0') {
      ++zeros;
    } else {
      // Any other character ends the scan, and each case needs a full count of 16, so a mix such
      // as spaces followed by NULs is not blank.
      break;
    }
  }
  return spaces == 16 || nuls == 16 || zeros == 16;
}

std::string_view UpToNul(std::string_view text) {
  const size_t nul = text.find('\0');
  return nul == std::string_view::npos ? text : text.substr(0, nul);
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace qvl
