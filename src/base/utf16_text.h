// UTF-8 (the engine's texts) to and from UTF-16 (the wide-character texts
// of the Windows APIs). Portable, so both platforms test it. Malformed
// input never stops a conversion: each bad sequence becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace qvl {

std::u16string Utf16FromUtf8(std::string_view text);
std::string Utf8FromUtf16(std::u16string_view text);

}  // namespace qvl
