// The prompt backend for tests: no window, ticks delivered at once, and
// user actions performed at given ticks. Each dialog shown (message boxes
// aside, which are acknowledged at once) takes the next script given with
// Expect (none: no user action), and every showing is recorded for the test
// to inspect. A dialog that ends as it opens (the confirmation without a
// card) takes its script but runs none of its steps.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "engine/prompt_port.h"

namespace qvl {

class DigitGenerator;

enum class UserAction {
  kClickPosition,  // keypad: click digit position arg (0 to 9)
  kClickDigit,     // keypad: click the position that shows digit arg
  kClear,          // keypad: the clear key
  kOk,             // OK button, or Enter on a reader prompt
  kEscape,         // Cancel button, or Escape
  kPullCard,       // take the card out of the reader (through the card hook)
  kInsertCard,     // put the card back in (through the card hook)
  kCorruptEntry,   // keypad: overwrite a stored digit behind the keypad's back
};

struct ScriptStep {
  int32_t tick = 0;  // the action follows this tick; 0: right after opening
  UserAction action = UserAction::kOk;
  int32_t arg = 0;
};

// Dialog numbers in ShownPrompt::dialog besides the reader prompts' kinds.
inline constexpr int32_t kKeypadDialog = 731;
inline constexpr int32_t kTransferDialog = 104;
inline constexpr int32_t kMessageBoxDialog = 0;

struct ShownPrompt {
  int32_t dialog = 0;
  std::string title;        // window title; the caption of a message box
  std::string instruction;  // a reader prompt's instruction line; a message box's text
  TransactionTexts texts;   // confirmation and detailed reader prompt
  int32_t reader_type = 0;  // reader prompts
  int32_t ticks = 0;        // ticks delivered before it closed
  int32_t result = 0;
  unsigned changes = 0;  // confirmation: the card presence changes it saw
};

class ScriptedPrompts : public PromptPort {
 public:
  // Performs a card move and returns once the reader shows it.
  using CardHook = std::function<void(UserAction)>;

  // The script of the next dialog to be shown.
  void Expect(std::vector<ScriptStep> steps) { scripts_.push_back(std::move(steps)); }
  void set_card_hook(CardHook hook) { card_hook_ = std::move(hook); }
  // The keypad's digit order; none: the system's generator.
  void set_digit_generator(DigitGenerator* generator) { digits_ = generator; }
  // Without a display every dialog reports that it could not be shown.
  void set_display(bool available) { display_ = available; }
  // A dialog that has not closed after this many ticks gets Escape.
  void set_max_ticks(int32_t ticks) { max_ticks_ = ticks; }
  // Back to a new backend's state: no scripts, showings or card hook. A
  // backend that outlives a test (the test variant of the plug-in module is
  // never unloaded) is handed to the next test this way.
  void Reset() {
    scripts_.clear();
    shown_.clear();
    card_hook_ = nullptr;
    digits_ = nullptr;
    display_ = true;
    max_ticks_ = kDefaultMaxTicks;
    message_box_moves_.clear();
    max_idle_message_boxes_ = kDefaultMaxIdleMessageBoxes;
    idle_message_boxes_ = 0;
  }
  // A card move (kPullCard, kInsertCard) made when the next message box
  // without a move of its own is acknowledged: the user reads the notice,
  // then puts the card in.
  void AfterNextMessageBox(UserAction move) { message_box_moves_.push_back(move); }
  // The scripted user walks away after this many message boxes in a row
  // with no move pending and no dialog driven in between: the display is
  // gone from then on, so every later dialog counts as not shown
  // (cancelled) and a loop of notices cannot hold a test forever.
  void set_max_idle_message_boxes(int32_t count) { max_idle_message_boxes_ = count; }

  const std::vector<ShownPrompt>& shown() const { return shown_; }
  size_t pending_scripts() const { return scripts_.size(); }

  KeypadResult RunKeypad() override;
  int32_t RunReaderPrompt(const ReaderPromptRequest& request) override;
  int32_t RunConfirmation(const ConfirmationRequest& request) override;
  int32_t ShowMessageBox(std::string_view text, std::string_view caption) override;

 private:
  std::vector<ScriptStep> NextScript();
  template <typename Dialog>
  void Perform(Dialog& dialog, const ScriptStep& step);
  // Delivers ticks until the dialog closes, performing the steps after
  // their ticks; returns the number of ticks delivered.
  template <typename Dialog>
  int32_t Drive(Dialog& dialog, const std::vector<ScriptStep>& steps);

  std::deque<std::vector<ScriptStep>> scripts_;
  std::deque<UserAction> message_box_moves_;
  std::vector<ShownPrompt> shown_;
  CardHook card_hook_;
  DigitGenerator* digits_ = nullptr;
  bool display_ = true;
  static constexpr int32_t kDefaultMaxTicks = 120;
  static constexpr int32_t kDefaultMaxIdleMessageBoxes = 3;
  int32_t max_ticks_ = kDefaultMaxTicks;
  int32_t max_idle_message_boxes_ = kDefaultMaxIdleMessageBoxes;
  int32_t idle_message_boxes_ = 0;
};

}  // namespace qvl
