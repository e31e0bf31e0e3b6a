// Small text and hexadecimal helpers shared by every card operation (and
// SecureWipe, which most of their users need too).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/secure_wipe.h"

namespace qvl {

// Converts the first 2*count characters of text, two per byte, high nibble
// first: a character below ':' counts as its value minus '0', any other as
// its value minus '7'. Characters past the end of text read as '0'. Returns
// the number of bytes written (0 when count < 1).
int HexToBytes(std::string_view text, int count, uint8_t* out);

// Uppercase hexadecimal, two characters per byte, high nibble first.
std::string BytesToHex(std::span<const uint8_t> bytes);

// The length bytes of buffer starting at start, as single-byte text; bytes
// beyond the buffer read as zero bytes, so a cut never reads past the end.
std::string SubText(std::span<const uint8_t> buffer, size_t start, size_t length);

// Bytes of buffer [start, start+length) as text up to the first zero byte;
// bytes beyond the buffer count as zero bytes.
std::string TextField(std::span<const uint8_t> buffer, size_t start, size_t length);

// Hexadecimal form of buffer [start, start+length), bytes beyond the buffer
// reading as zero.
std::string HexField(std::span<const uint8_t> buffer, size_t start, size_t length);

// True when the first 16 characters are all spaces, all NULs or all '0'.
// Characters past the end of text count as NULs.
bool IsBlank16(std::string_view text);

// The characters of text up to its first NUL: what a property write stores.
std::string_view UpToNul(std::string_view text);

// Equal when letter case of ASCII letters is ignored (automation names,
// registry paths); other bytes compare as they are.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace qvl
