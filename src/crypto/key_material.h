// The session-free half of the protected values: the nono key picked from
// the key character table, opening a sealed session key block, and the
// padded ECB encryption that protects every output. The card session's
// glue (which values feed these, what is published) is the engine's.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "crypto/rijndael.h"

namespace qvl {

inline constexpr size_t kNonoGroups = 16;           // one key character per group
inline constexpr size_t kNonoGroupWidth = 3;        // characters per group
inline constexpr size_t kKeyCharTableSize = 1000;   // positions 0 to 999
inline constexpr size_t kSessionKeyHexLength = 32;  // one 16-byte block
inline constexpr size_t kWorkKeyLength = 16;
// EncryptToHex works in 10,240-byte buffers: the padded text plus a
// terminating zero must fit, so 10,224 characters at most.
inline constexpr size_t kEncryptTextMax = 10224;

// Keys the cipher (16-byte key and block) with the first 16 bytes of key
// and of chain; a shorter text is followed by zero bytes.
void KeyCipher(CRijndael& cipher, std::string_view key, std::string_view chain);

// The 16 characters of the nono key: group k of nono (three characters,
// read as strtol reads a decimal number) selects a position of the table.
// The table must hold kKeyCharTableSize characters.
std::string NonoKeyFromTable(std::string_view table, std::string_view nono);

enum class SealedKeyOutcome {
  kOpened,      // work_key holds the opened key
  kMalformed,   // not one block of hexadecimal digits, or the key inside has the wrong length
  kNotFromBank  // the block does not open to the bank's marker
};

// Decrypts the sealed session key block (kSessionKeyHexLength hexadecimal
// digits) with the cipher as keyed; the opened text (up to its first zero
// byte) replaces work_key when the block carries the marker.
SealedKeyOutcome OpenSealedKey(CRijndael& cipher, std::string_view sealed_hex,
                               std::string& work_key);

// Pads text with '0' characters to a multiple of 16, encrypts it with the
// cipher as keyed (ECB), returns uppercase hex. An empty text or one over
// kEncryptTextMax characters yields the empty text.
std::string EncryptToHex(CRijndael& cipher, std::string_view text);

}  // namespace qvl
