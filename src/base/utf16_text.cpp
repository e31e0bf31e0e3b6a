/*
 * Converts UTF-8 to UTF-16 and back one code point at a time. NextFromUtf8 decodes one sequence
 * and advances the caller's index, and AppendUtf8 encodes one code point. The two public functions
 * add the splitting and joining of surrogate pairs around them.
 */
#include "base/utf16_text.h"

#include <cstdint>

namespace qvl {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The code point starting at text[*at]; *at moves past what was read.
char32_t NextFromUtf8(std::string_view text, size_t* at) {
  const auto lead = static_cast<uint8_t>(text[*at]);
  // The lead byte is always consumed, so an invalid lead such as a stray continuation byte costs
  // one U+FFFD and the loop still advances.
  ++*at;
  if (lead < 0x80) return lead;
  int trail = 0;
  char32_t code = 0;
  char32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    trail = 1, code = lead & 0x1Fu, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    trail = 2, code = lead & 0x0Fu, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    trail = 3, code = lead & 0x07u, least = 0x10000;
  } else {
    return kReplacement;
  }
  for (int i = 0; i < trail; ++i) {
    if (*at >= text.size() || (static_cast<uint8_t>(text[*at]) & 0xC0) != 0x80) {
      // The offending byte is not consumed, so the next call reads it as a new lead.
      return kReplacement;
    }
    code = (code << 6) | (static_cast<uint8_t>(text[*at]) & 0x3Fu);
    ++*at;
  }
  // Rejects overlong forms (C0 80 decodes to 0, below the two-byte minimum of 0x80), values past
  // U+10FFFF, and surrogate code points.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return kReplacement;
  return code;
}

void AppendUtf8(char32_t code, std::string* out) {
  auto put = [out](char32_t byte) { out->push_back(static_cast<char>(byte)); };
  if (code < 0x80) {
    put(code);
  } else if (code < 0x800) {
    put(0xC0 | (code >> 6));
    put(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    put(0xE0 | (code >> 12));
    put(0x80 | ((code >> 6) & 0x3F));
    put(0x80 | (code & 0x3F));
  } else {
    put(0xF0 | (code >> 18));
    put(0x80 | ((code >> 12) & 0x3F));
    put(0x80 | ((code >> 6) & 0x3F));
    put(0x80 | (code & 0x3F));
  }
}

}  // namespace

std::u16string Utf16FromUtf8(std::string_view text) {
  std::u16string out;
  // Each code point takes no more UTF-16 units than it took UTF-8 bytes, so this reserve is always
  // enough.
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const char32_t code = NextFromUtf8(text, &at);
    if (code < 0x10000) {
      out.push_back(static_cast<char16_t>(code));
    } else {
      // U+1F600: 0x1F600 - 0x10000 = 0xF600; its top ten bits, 0x3D, give D83D, and its low ten
      // bits, 0x200, give DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    }
  }
  return out;
}

std::string Utf8FromUtf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size(); ++at) {
    const char32_t unit = text[at];
    if (unit >= 0xD800 && unit <= 0xDBFF && at + 1 < text.size() && text[at + 1] >= 0xDC00 &&
        text[at + 1] <= 0xDFFF) {
      AppendUtf8(0x10000 + ((unit - 0xD800) << 10) + (text[at + 1] - 0xDC00u), &out);
      ++at;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      AppendUtf8(kReplacement, &out);  // a lone surrogate
    } else {
      AppendUtf8(unit, &out);
    }
  }
  return out;
}

}  // namespace qvl
