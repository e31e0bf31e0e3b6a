// The engine's UTF-8 texts as the wide-character strings of the Windows
// APIs (wchar_t is 16 bits there) and back.
#pragma once

#include <string>
#include <string_view>

#include "base/utf16_text.h"

namespace qvl {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "the Windows APIs' wide characters");

inline std::wstring WideFromUtf8(std::string_view text) {
  const std::u16string wide = Utf16FromUtf8(text);
  return {wide.begin(), wide.end()};
}

inline std::string Utf8FromWide(std::wstring_view text) {
  return Utf8FromUtf16({reinterpret_cast<const char16_t*>(text.data()), text.size()});
}

}  // namespace qvl
