// The protected values of the card session: the nono key picked from the
// key character table, opening the page's session key block into the work
// key, and the encryption that protects every output. None of these throw:
// they only give the cipher sizes it accepts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qvl {

class CardSession;

inline constexpr size_t kNonoMaxLength = 255;       // longer nono texts are ignored
inline constexpr size_t kNonoGroups = 16;           // one key character per group
inline constexpr size_t kNonoGroupWidth = 3;        // characters per group
inline constexpr size_t kKeyCharTableSize = 1000;   // positions 0 to 999
inline constexpr size_t kSessionKeyHexLength = 32;  // one 16-byte block
inline constexpr size_t kWorkKeyLength = 16;
// EncryptText works in 10,240-byte buffers: the padded text plus a
// terminating zero must fit, so 10,224 characters at most.
inline constexpr size_t kEncryptTextMax = 10224;

// Property write of nono: derives NonoKey from the key character table and
// publishes it. An absent text, one over 255 characters, or a session
// without a usable table leaves NonoKey as it was.
void WriteNono(CardSession& session, std::optional<std::string_view> text);

// Opens SessionKey with NonoKey (or FixedKey) as the first key; on success
// the opened text becomes WorkKey and keys the cipher. Returns the raw code
// 0, kSessionKeyInvalid (5043) or kNotBankServer (5034); callers pass it
// through RecordResult.
int32_t OpenSessionKeyByNono(CardSession& session);
int32_t OpenSessionKeyByFixedKey(CardSession& session);

// Pads text with '0' characters to a multiple of 16, encrypts it with
// AES-128-ECB under the cipher's current key, returns uppercase hex. An
// empty text or one over kEncryptTextMax characters yields the empty text.
std::string EncryptText(CardSession& session, std::string_view text);

// Keys the cipher from NonoKey and ChainText, as the session's construction
// does: only to make it ready, no output is made under this key.
void KeyCipherAtConstruction(CardSession& session);

}  // namespace qvl
