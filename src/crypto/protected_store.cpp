#include "crypto/protected_store.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "crypto/rijndael.h"
#include "engine/card_session.h"
#include "engine/result_codes.h"
#include "engine/text_helpers.h"

namespace qvl {
namespace {

constexpr int kCipherBytes = 16;  // key and block length of every use here
using Block = std::array<uint8_t, kCipherBytes>;

// The first 16 bytes of a key text; a shorter text is followed by zero
// bytes (the empty nono key at construction, or a nono never set).
Block KeyBytes(std::string_view text) {
  Block bytes{};
  std::memcpy(bytes.data(), text.data(), std::min(text.size(), bytes.size()));
  return bytes;
}

void KeyCipher(CardSession& session, std::string_view key) {
  Block key_bytes = KeyBytes(key);
  const Block chain = KeyBytes(session.ChainText);
  session.Cipher.Setup(key_bytes.data(), chain.data(), kCipherBytes, kCipherBytes);
  SecureWipe(key_bytes.data(), key_bytes.size());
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

bool HasKeyCharTable(const CardSession& session) {
  return session.KeyCharTable.size() == kKeyCharTableSize;
}

int32_t OpenSessionKey(CardSession& session, std::string_view first_key) {
  KeyCipher(session, first_key);
  if (session.SessionKey.size() != kSessionKeyHexLength) return kSessionKeyInvalid;
  Block sealed{};
  HexToBytes(session.SessionKey, kCipherBytes, sealed.data());
  Block plain{};
  session.Cipher.DecryptBuffer(sealed.data(), plain.data(), plain.size(), CRijndael::ECB);
  if (std::memcmp(plain.data(), "ATM", 3) != 0) {
    SecureWipe(plain.data(), plain.size());
    return kNotBankServer;
  }
  const auto end = std::find(plain.begin(), plain.end(), uint8_t{0});
  SecureWipe(session.WorkKey);
  session.WorkKey.assign(plain.begin(), end);
  SecureWipe(plain.data(), plain.size());
  if (session.WorkKey.size() != kWorkKeyLength) return kSessionKeyInvalid;
  KeyCipher(session, session.WorkKey);
  session.PublishSharedRecord();
  return kOk;
}

}  // namespace

void WriteNono(CardSession& session, std::optional<std::string_view> text) {
  if (!text) return;
  const std::string_view nono = UpToNul(*text);
  if (nono.size() > kNonoMaxLength || !HasKeyCharTable(session)) return;
  std::string key(kNonoGroups, '\0');
  for (size_t k = 0; k < kNonoGroups; ++k) {
    const size_t start = std::min(k * kNonoGroupWidth, nono.size());
    key[k] = session.KeyCharTable[TablePosition(ReadGroup(nono.substr(start, kNonoGroupWidth)))];
  }
  SecureWipe(session.NonoKey);
  session.NonoKey = std::move(key);
  session.PublishSharedRecord();
}

int32_t OpenSessionKeyByNono(CardSession& session) {
  // Without the deployment's table no nono key can be right: fail closed.
  if (!HasKeyCharTable(session)) return kSessionKeyInvalid;
  return OpenSessionKey(session, session.NonoKey);
}

int32_t OpenSessionKeyByFixedKey(CardSession& session) {
  if (session.FixedKey.empty()) return kSessionKeyInvalid;
  return OpenSessionKey(session, session.FixedKey);
}

std::string EncryptText(CardSession& session, std::string_view text) {
  if (text.empty() || text.size() > kEncryptTextMax) return {};
  const size_t padded = (text.size() + kCipherBytes - 1) / kCipherBytes * kCipherBytes;
  std::vector<uint8_t> plain(padded, '0');
  std::memcpy(plain.data(), text.data(), text.size());
  std::vector<uint8_t> sealed(padded);
  session.Cipher.EncryptBuffer(plain.data(), sealed.data(), padded, CRijndael::ECB);
  SecureWipe(plain.data(), plain.size());
  return BytesToHex(sealed);
}

void KeyCipherAtConstruction(CardSession& session) {
  KeyCipher(session, session.NonoKey);
}

}  // namespace qvl
