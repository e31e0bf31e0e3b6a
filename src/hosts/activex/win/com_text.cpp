// The text helpers the control code shares with the Linux stand-in, over
// the system's BSTRs and the base layer's UTF-16 conversions.
#include <cstdio>
#include <string>

#include "base/utf16_text.h"
#include "hosts/activex/com_api.h"

namespace qvl::com {

// The reinterpret_casts below between OLECHAR and char16_t rely on this size match.
static_assert(sizeof(OLECHAR) == sizeof(char16_t), "OLE characters are UTF-16 units");

std::string GuidText(const GUID& guid) {
  char text[40];
  // The braced form has 38 characters and its NUL, so it fits in 40.
  std::snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  return text;
}

// length counts UTF-16 units. A null pointer gives empty text whatever the length.
std::string Utf8FromOle(const OLECHAR* text, size_t length) {
  if (text == nullptr) return {};
  return Utf8FromUtf16({reinterpret_cast<const char16_t*>(text), length});
}

std::string Utf8FromOle(const OLECHAR* text) {
  return text == nullptr ? std::string()
                         : Utf8FromOle(text, std::char_traits<OLECHAR>::length(text));
}

BSTR BstrFromUtf8(std::string_view text) {
  const std::u16string wide = Utf16FromUtf8(text);
  // The explicit length keeps embedded NULs. SysAllocStringLen returns null when allocation fails,
  // and the caller owns the result, to be freed with SysFreeString.
  return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(wide.data()),
                           static_cast<UINT>(wide.size()));
}

std::string Utf8FromBstr(BSTR text) {
  // SysStringLen gives the stored length, so text after an embedded NUL is kept.
  return text == nullptr ? std::string() : Utf8FromOle(text, SysStringLen(text));
}

}  // namespace qvl::com
