/*
 * Decides which session values key the cipher. The nono key or fixed key keys it together with
 * ChainText, and the sealed session key is then opened into WorkKey. The cipher is rekeyed with
 * WorkKey for all later encryption. A successful open or a new nono key is published through the
 * shared record. EncryptText uses whichever key was set last, so the order of calls matters.
 */
#include "engine/protected_store.h"

#include "base/text_helpers.h"
#include "engine/card_session.h"
#include "engine/result_codes.h"

namespace qvl {
namespace {

bool HasKeyCharTable(const CardSession& session) {
  // Only a table of exactly the expected size counts; any other size is treated as no table.
  return session.KeyCharTable.size() == kKeyCharTableSize;
}

int32_t OpenSessionKey(CardSession& session, std::string_view first_key) {
  KeyCipher(session.Cipher, first_key, session.ChainText);
  switch (OpenSealedKey(session.Cipher, session.SessionKey, session.WorkKey)) {
    case SealedKeyOutcome::kMalformed:
      return kSessionKeyInvalid;
    case SealedKeyOutcome::kNotFromBank:
      return kNotBankServer;
    case SealedKeyOutcome::kOpened:
      break;
  }
  // This happens only after a successful open, so a failed open leaves the cipher under the first
  // key.
  KeyCipher(session.Cipher, session.WorkKey, session.ChainText);
  session.PublishSharedRecord();
  return kOk;
}

}  // namespace

void WriteNono(CardSession& session, std::optional<std::string_view> text) {
  if (!text) return;
  const std::string_view nono = UpToNul(*text);
  if (nono.size() > kNonoMaxLength || !HasKeyCharTable(session)) return;
  std::string key = NonoKeyFromTable(session.KeyCharTable, nono);
  // The old key is wiped before it is replaced, so no copy of it lingers.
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
  return EncryptToHex(session.Cipher, text);
}

void KeyCipherAtConstruction(CardSession& session) {
  KeyCipher(session.Cipher, session.NonoKey, session.ChainText);
}

}  // namespace qvl
