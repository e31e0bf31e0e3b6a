// The protected values of the card session: the nono key, opening the
// page's session key block into the work key, and the encryption that
// protects every output. The cipher work is crypto/key_material; this is
// which session values feed it and what is published. None of these throw:
// they only give the cipher sizes it accepts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/key_material.h"

namespace qvl {

class CardSession;

inline constexpr size_t kNonoMaxLength = 255;  // longer nono texts are ignored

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

// EncryptToHex under the session's cipher as currently keyed.
std::string EncryptText(CardSession& session, std::string_view text);

// Keys the cipher from NonoKey and ChainText, as the session's construction
// does: only to make it ready, no output is made under this key.
void KeyCipherAtConstruction(CardSession& session);

}  // namespace qvl
