/*
 * Runs the keypad step of an input. The session key is opened first, so the cipher is keyed by
 * WorkKey before the digits are encrypted into ValueTAC.
 */
#include "engine/keypad_input.h"

#include <string>

#include "engine/prompt_port.h"
#include "engine/protected_store.h"
#include "engine/result_codes.h"

namespace qvl {

int32_t DoInput(CardSession& session) {
  const int32_t opened = session.RecordResult(OpenSessionKeyByNono(session));
  if (opened != 0) return opened;

  PromptPort* port = session.ports().prompts;
  KeypadResult entry = port != nullptr ? port->RunKeypad() : KeypadResult{};
  switch (entry.outcome) {
    case kKeypadOk:
      // An empty entry skips encryption and clears ValueTAC.
      session.ValueTAC = entry.digits.empty() ? std::string() : EncryptText(session, entry.digits);
      session.Value = entry.digits;
      return 0;
    case kKeypadCancel:
      return session.RecordResult(kUserCancel);
    case kKeypadIntegrityFailure:
      return session.RecordResult(kInputIntegrity);
    default:
      return 0;  // not shown: nothing was asked
  }
}

}  // namespace qvl
