#include "engine/keypad_input.h"

#include <optional>
#include <string>

#include "crypto/protected_store.h"
#include "engine/result_codes.h"
#include "ui/models/digit_generator.h"
#include "ui/models/keypad_model.h"
#include "ui/prompts.h"

namespace qvl {

int32_t DoInput(CardSession& session) {
  const int32_t opened = session.RecordResult(OpenSessionKeyByNono(session));
  if (opened != 0) return opened;

  PromptPort* port = session.ports().prompts;
  std::optional<SystemDigitGenerator> system_digits;
  DigitGenerator* digits = port != nullptr ? port->KeypadDigits() : nullptr;
  if (digits == nullptr) digits = &system_digits.emplace();

  CInputDlg keypad(*digits);
  switch (keypad.DoModal(port)) {
    case kKeypadOk: {
      std::string entry(keypad.EntryText());
      session.ValueTAC = entry.empty() ? std::string() : EncryptText(session, entry);
      session.Value = std::move(entry);
      return 0;
    }
    case kKeypadCancel:
      return session.RecordResult(kUserCancel);
    case kKeypadIntegrityFailure:
      return session.RecordResult(kInputIntegrity);
    default:
      return 0;  // not shown: nothing was asked
  }
}

}  // namespace qvl
