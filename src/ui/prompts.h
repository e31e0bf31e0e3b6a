// The prompt port: how card operations show the user prompts and get their
// outcomes. Each prompt is a toolkit-free model (ui/models) that the caller
// fills with its inputs and shows with DoModal; a backend (ui/gtk for the
// product, ui/scripted for tests) draws it and drives it with ticks and
// user actions until the model closes.
#pragma once

#include <cstdint>
#include <string_view>

namespace qvl {

class CInputDlg;
class ReaderPrompt;
class CTransferDlg;
class DigitGenerator;

// Keypad outcomes.
enum KeypadOutcome : int32_t {
  kKeypadNotShown = 0,  // no window could be shown; nothing was asked
  kKeypadOk = 1,
  kKeypadCancel = 2,
  kKeypadIntegrityFailure = 3,  // the stored entry no longer matched its running sum
};

// Reader prompt results other than card status words, PC/SC codes and 5037.
inline constexpr int32_t kPromptOk = 1;      // Enter
inline constexpr int32_t kPromptCancel = 2;  // Escape

// Confirmation dialog results.
enum TransferDlgResult : int32_t {
  kTransferDlgOk = 1,        // OK, possible only after the card went out and came back
  kTransferDlgCancel = 2,    // Cancel or Escape
  kTransferDlgTimedOut = 3,  // the countdown reached 0
  kTransferDlgNoCard = 4,    // no card in the reader at opening
};

// The one-button message box's result.
inline constexpr int32_t kMessageBoxOk = 1;

class PromptPort {
 public:
  virtual ~PromptPort() = default;

  // Each runs its dialog modally until the model closes and returns the
  // model's result. A backend that cannot show a window returns the model's
  // NotShown() result without driving it: the keypad then reports
  // kKeypadNotShown, a reader prompt and the confirmation count as cancelled
  // and nothing is sent to the card.
  virtual int32_t RunKeypad(CInputDlg& dialog) = 0;
  virtual int32_t RunReaderPrompt(ReaderPrompt& prompt) = 0;
  virtual int32_t RunConfirmation(CTransferDlg& dialog) = 0;
  // A modal notice with one OK button.
  virtual int32_t ShowMessageBox(std::string_view text, std::string_view caption) = 0;

  // The generator of the keypad's digit order; null for the system's.
  virtual DigitGenerator* KeypadDigits() { return nullptr; }
};

}  // namespace qvl
