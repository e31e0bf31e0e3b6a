/*
 * Handles 16-byte key material for CRijndael. KeyCipher keys the cipher from text, and
 * NonoKeyFromTable picks key characters out of a table. OpenSealedKey decrypts a one-block session
 * key, and EncryptToHex pads and encrypts output; both use the cipher as it was last keyed. Local
 * buffers that held key or plain bytes are wiped before they go out of scope.
 */
#include "crypto/key_material.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "base/text_helpers.h"

namespace qvl {
namespace {

constexpr int kCipherBytes = 16;  // key and block length of every use here
using Block = std::array<uint8_t, kCipherBytes>;

Block KeyBytes(std::string_view text) {
  Block bytes{};
  std::memcpy(bytes.data(), text.data(), std::min(text.size(), bytes.size()));
  return bytes;
}

bool IsSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// A group read the way strtol reads a decimal number: leading white space,
// an optional sign, then digits; no digits reads as 0. Three characters
// keep the value within -99 to 999.
int ReadGroup(std::string_view group) {
  size_t i = 0;
  while (i < group.size() && IsSpace(group[i])) ++i;
  bool negative = false;
  // The sign is consumed before the digits, so "-5" reads as -5, which TablePosition then maps to
  // position 0.
  if (i < group.size() && (group[i] == '+' || group[i] == '-')) negative = group[i++] == '-';
  int value = 0;
  for (; i < group.size() && group[i] >= '0' && group[i] <= '9'; ++i) {
    value = value * 10 + (group[i] - '0');
  }
  return negative ? -value : value;
}

// A group that reads below 0 (only "-1" to "-99" can) selects position 0:
// the table is never read outside its 1,000 positions.
size_t TablePosition(int group_value) {
  return static_cast<size_t>(std::clamp(group_value, 0, static_cast<int>(kKeyCharTableSize) - 1));
}

constexpr char kBankMarker[] = "ATM";

}  // namespace

void KeyCipher(CRijndael& cipher, std::string_view key, std::string_view chain) {
  Block key_bytes = KeyBytes(key);
  const Block chain_bytes = KeyBytes(chain);
  cipher.Setup(key_bytes.data(), chain_bytes.data(), kCipherBytes, kCipherBytes);
  SecureWipe(key_bytes.data(), key_bytes.size());
}

std::string NonoKeyFromTable(std::string_view table, std::string_view nono) {
  std::string key(kNonoGroups, '\0');
  for (size_t k = 0; k < kNonoGroups; ++k) {
    // Clamping start to nono's length keeps substr from throwing: with a nono shorter than 48
    // characters, the groups past its end are empty, read as 0, and pick position 0.
    const size_t start = std::min(k * kNonoGroupWidth, nono.size());
    key[k] = table[TablePosition(ReadGroup(nono.substr(start, kNonoGroupWidth)))];
  }
  return key;
}

SealedKeyOutcome OpenSealedKey(CRijndael& cipher, std::string_view sealed_hex,
                               std::string& work_key) {
  if (sealed_hex.size() != kSessionKeyHexLength) return SealedKeyOutcome::kMalformed;
  Block sealed{};
  HexToBytes(sealed_hex, kCipherBytes, sealed.data());
  Block plain{};
  cipher.DecryptBuffer(sealed.data(), plain.data(), plain.size(), CRijndael::ECB);
  // Only the first three bytes are compared, leaving out the marker text's terminating zero.
  if (std::memcmp(plain.data(), kBankMarker, sizeof kBankMarker - 1) != 0) {
    SecureWipe(plain.data(), plain.size());
    return SealedKeyOutcome::kNotFromBank;
  }
  const auto end = std::find(plain.begin(), plain.end(), uint8_t{0});
  // The old key is overwritten before the assign, and work_key is replaced even when the length
  // check below then reports kMalformed.
  SecureWipe(work_key);
  work_key.assign(plain.begin(), end);
  SecureWipe(plain.data(), plain.size());
  // The length comes to 16 only when the opened block holds no zero byte, since find then returns
  // end.
  return work_key.size() == kWorkKeyLength ? SealedKeyOutcome::kOpened
                                           : SealedKeyOutcome::kMalformed;
}

std::string EncryptToHex(CRijndael& cipher, std::string_view text) {
  if (text.empty() || text.size() > kEncryptTextMax) return {};
  // Rounds up to whole blocks: 20 characters give (20 + 15) / 16 * 16 = 32 bytes, the last 12 of
  // them '0', and 64 hex characters out.
  const size_t padded = (text.size() + kCipherBytes - 1) / kCipherBytes * kCipherBytes;
  std::vector<uint8_t> plain(padded, '0');
  std::memcpy(plain.data(), text.data(), text.size());
  std::vector<uint8_t> sealed(padded);
  cipher.EncryptBuffer(plain.data(), sealed.data(), padded, CRijndael::ECB);
  SecureWipe(plain.data(), plain.size());
  return BytesToHex(sealed);
}

}  // namespace qvl
