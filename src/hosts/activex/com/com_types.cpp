/*
 * Implements COM strings, task memory and variants on the C heap. A BSTR is one malloc block
 * holding a 32-bit byte length, the UTF-16 characters and a 16-bit NUL. SysAllocStringLen returns
 * the pointer just past the length, and LengthField steps back to it for SysStringByteLen and
 * SysFreeString, so those accept only pointers that came from SysAllocStringLen. BstrFromUtf8
 * decodes through NextCodePoint into UTF-16 before allocating. Utf8FromBstr reads the stored
 * length and re-encodes through AppendUtf8.
 */
#include "hosts/activex/com/com_types.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hosts/activex/com/interfaces.h"

namespace qvl::com {
namespace {

// The byte length sits in the four bytes before the characters.
constexpr size_t kPrefix = sizeof(uint32_t);
// Caps the length so the byte count fits the 32-bit length field, and adding the prefix and
// terminator to it cannot overflow.
constexpr UINT kMaxBstrChars = 0x7FFFFFF0u / sizeof(OLECHAR);

uint32_t* LengthField(BSTR text) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(text) - kPrefix);
}

// Picks one to four bytes by range; for U+00E9 the two-byte branch gives 0xC0|(0xE9>>6) = 0xC3 and
// 0x80|0x29 = 0xA9.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// One code point from UTF-8 at text[*pos]; nothing for a malformed,
// overlong or surrogate sequence (which then counts as one byte).
std::optional<char32_t> NextCodePoint(std::string_view text, size_t* pos) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(*pos);
  if (lead < 0x80) {
    ++*pos;
    return lead;
  }
  int extra = 0;
  char32_t c = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, c = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, c = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, c = lead & 0x07, minimum = 0x10000;
  } else {
    ++*pos;
    return std::nullopt;
  }
  // The last continuation byte sits at *pos + extra and must lie inside the text; on any failure
  // only one byte is consumed, so the following bytes are read again as leads.
  if (*pos + static_cast<size_t>(extra) >= text.size()) {
    ++*pos;
    return std::nullopt;
  }
  for (int i = 1; i <= extra; ++i) {
    const unsigned char next = byte(*pos + i);
    if ((next & 0xC0) != 0x80) {
      ++*pos;
      return std::nullopt;
    }
    c = (c << 6) | (next & 0x3F);
  }
  // The minimum rejects overlong forms: C0 80 assembles to 0, which is below 0x80.
  if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++*pos;
    return std::nullopt;
  }
  *pos += static_cast<size_t>(extra) + 1;
  return c;
}

}  // namespace

std::string GuidText(const GUID& g) {
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  if (length > kMaxBstrChars) return nullptr;
  const size_t bytes = size_t{length} * sizeof(OLECHAR);
  auto* block = static_cast<char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
  if (block == nullptr) return nullptr;
  const uint32_t byte_length = static_cast<uint32_t>(bytes);
  std::memcpy(block, &byte_length, kPrefix);
  auto* chars = reinterpret_cast<BSTR>(block + kPrefix);
  if (text != nullptr) {
    std::memcpy(chars, text, bytes);
  } else {
    // A null text gives a BSTR of length zeroed characters.
    std::memset(chars, 0, bytes);
  }
  // The terminator follows the stored length even when the characters contain NULs, so the string
  // also reads as NUL-terminated.
  chars[length] = u'\0';
  return chars;
}

BSTR SysAllocString(const OLECHAR* text) {
  // A null text gives a null BSTR, not an empty one.
  if (text == nullptr) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(std::char_traits<OLECHAR>::length(text)));
}

void SysFreeString(BSTR text) {
  if (text != nullptr) std::free(LengthField(text));
}

UINT SysStringByteLen(BSTR text) {
  if (text == nullptr) return 0;
  uint32_t bytes;
  std::memcpy(&bytes, LengthField(text), sizeof bytes);
  return bytes;
}

UINT SysStringLen(BSTR text) {
  return static_cast<UINT>(SysStringByteLen(text) / sizeof(OLECHAR));
}

void* CoTaskMemAlloc(size_t size) {
  // A zero-byte request still allocates one byte, so a successful call never gets the null that
  // malloc(0) may return.
  return std::malloc(size == 0 ? 1 : size);
}

void CoTaskMemFree(void* block) {
  std::free(block);
}

std::string Utf8FromOle(const OLECHAR* text, size_t length) {
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    const char16_t unit = text[i];
    // A high surrogate followed by a low one combines, and both units are consumed: D83D DE00
    // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      out.push_back('?');
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

std::string Utf8FromOle(const OLECHAR* text) {
  if (text == nullptr) return {};
  return Utf8FromOle(text, std::char_traits<OLECHAR>::length(text));
}

std::u16string OleFromUtf8(std::string_view text) {
  std::u16string out;
  // Each UTF-8 byte yields at most one UTF-16 unit, so this reserve covers the whole result.
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const std::optional<char32_t> c = NextCodePoint(text, &pos);
    if (!c) {
      out.push_back(u'?');
    } else if (*c >= 0x10000) {
      // Code points above 0xFFFF are split back into a surrogate pair, the inverse of
      // Utf8FromOle's combination.
      out.push_back(static_cast<char16_t>(0xD800 + ((*c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((*c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(*c));
    }
  }
  return out;
}

BSTR BstrFromUtf8(std::string_view text) {
  const std::u16string wide = OleFromUtf8(text);
  // Gives null when the text needs more than kMaxBstrChars units or when allocation fails.
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

std::string Utf8FromBstr(BSTR text) {
  if (text == nullptr) return {};
  // Uses the stored length rather than stopping at a NUL, so embedded NULs survive.
  return Utf8FromOle(text, SysStringLen(text));
}

void VariantInit(VARIANT* v) {
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v) {
  if (v == nullptr) return E_INVALIDARG;
  switch (v->vt) {
    case VT_BSTR:
      SysFreeString(v->bstrVal);
      break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      // Interface variants give up their one reference; by-reference and scalar types are only
      // reset.
      if (v->punkVal != nullptr) v->punkVal->Release();
      break;
    default:
      break;
  }
  // After the reset to VT_EMPTY, a second VariantClear frees nothing.
  VariantInit(v);
  return S_OK;
}

}  // namespace qvl::com
