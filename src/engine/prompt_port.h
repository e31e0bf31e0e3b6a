// The prompt port: how card operations ask the user. The engine says what a
// prompt shows and hands it the card work it may need (a job to run, a
// presence query) as callbacks; a backend (ui/gtk for the product,
// ui/scripted for tests) shows it, counts its ticks in its own models and
// returns the outcome. Nothing behind this port sends a card command of its
// own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/transaction_texts.h"

namespace qvl {

// Keypad outcomes.
enum KeypadOutcome : int32_t {
  kKeypadNotShown = 0,  // no window could be shown; nothing was asked
  kKeypadOk = 1,
  kKeypadCancel = 2,
  kKeypadIntegrityFailure = 3,  // the stored entry no longer matched its running sum
};

// What the keypad gives back: the outcome and, with kKeypadOk, the digits.
struct KeypadResult {
  int32_t outcome = kKeypadNotShown;
  std::string digits;

  KeypadResult() = default;
  KeypadResult(int32_t outcome_, std::string digits_);
  KeypadResult(KeypadResult&&) noexcept = default;
  KeypadResult& operator=(KeypadResult&&) noexcept = default;
  ~KeypadResult();
};

// The three reader prompts, numbered as their dialog templates.
enum class ReaderPromptKind : int32_t {
  kPin = 103,       // CTwoReaderShow: PIN verification and change
  kShort = 105,     // CTWOREADERSHOW1: title and instruction line
  kDetailed = 106,  // CTwoReaderShowN: with the transaction's values
};

// Reader prompt results other than card status words, PC/SC codes and 5037.
inline constexpr int32_t kPromptOk = 1;      // Enter
inline constexpr int32_t kPromptCancel = 2;  // Escape

// The card work a reader prompt runs on its third tick, while the user
// works the reader; its return value is the prompt's result. It may block
// for as long as the reader waits for the user (up to a minute), so a
// backend with a main loop runs it off that loop. It touches no session
// value: what it learns, it keeps for the code that built it.
using ReaderPadJob = std::function<int32_t()>;

struct ReaderPromptRequest {
  ReaderPromptKind kind = ReaderPromptKind::kPin;
  std::string title;
  std::string instruction;
  int32_t reader_type = 0;
  TransactionTexts texts;  // kDetailed only
  ReaderPadJob job;        // none: only Enter or Escape ends the prompt
};

// Confirmation dialog results.
enum TransferDlgResult : int32_t {
  kTransferDlgOk = 1,        // OK, possible only after the card went out and came back
  kTransferDlgCancel = 2,    // Cancel or Escape
  kTransferDlgTimedOut = 3,  // the countdown reached 0
  kTransferDlgNoCard = 4,    // no card in the reader at opening
};

// One look at the reader: true when no card is in it, nothing when the
// reader could not be asked.
using PresenceQuery = std::function<std::optional<bool>()>;

struct ConfirmationRequest {
  std::string title;
  TransactionTexts texts;
  PresenceQuery card_absent;
};

// The one-button message box's result.
inline constexpr int32_t kMessageBoxOk = 1;

class PromptPort {
 public:
  virtual ~PromptPort() = default;

  // Each runs its dialog modally until it closes and returns its result. A
  // backend that cannot show a window asks nothing and runs no job: the
  // keypad then reports kKeypadNotShown, a reader prompt gives kPromptCancel
  // and the confirmation kTransferDlgCancel.
  virtual KeypadResult RunKeypad() = 0;
  virtual int32_t RunReaderPrompt(const ReaderPromptRequest& request) = 0;
  virtual int32_t RunConfirmation(const ConfirmationRequest& request) = 0;
  // A modal notice with one OK button.
  virtual int32_t ShowMessageBox(std::string_view text, std::string_view caption) = 0;
};

}  // namespace qvl
