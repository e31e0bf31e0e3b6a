/*
 * Runs each dialog model without a window. Each dialog takes the next queued script, is driven by
 * ticks with each step performed after its tick, and is then recorded in shown_. The keypad gets
 * no ticks: its steps run in list order. A reader prompt's job runs synchronously on its starting
 * tick. Message boxes take no script, may trigger a queued card move, and turn the display off
 * after a run of idle boxes.
 */
#include "ui/scripted/scripted_prompts.h"

#include <optional>

#include "ui/models/confirmation_model.h"
#include "ui/models/digit_generator.h"
#include "ui/models/keypad_model.h"
#include "ui/models/reader_prompt_model.h"

namespace qvl {

std::vector<ScriptStep> ScriptedPrompts::NextScript() {
  // With no script queued, the dialog gets no user action.
  if (scripts_.empty()) return {};
  std::vector<ScriptStep> steps = std::move(scripts_.front());
  scripts_.pop_front();
  return steps;
}

namespace {

// What OK and Escape mean on each dialog; clicks exist on the keypad only.
void PressOk(CInputDlg& keypad) {
  keypad.Ok();
}
void PressOk(ReaderPrompt& prompt) {
  prompt.Enter();
}
void PressOk(CTransferDlg& dialog) {
  dialog.Ok();
}
void PressEscape(CInputDlg& keypad) {
  keypad.Cancel();
}
void PressEscape(ReaderPrompt& prompt) {
  prompt.Escape();
}
void PressEscape(CTransferDlg& dialog) {
  dialog.Cancel();
}

void Click(CInputDlg& keypad, const ScriptStep& step) {
  if (step.action == UserAction::kClickPosition) keypad.ClickPosition(step.arg);
  // PositionOf returns -1 for a digit not in the order, and ClickPosition ignores it.
  if (step.action == UserAction::kClickDigit) keypad.ClickPosition(keypad.PositionOf(step.arg));
  if (step.action == UserAction::kClear) keypad.Clear();
  if (step.action == UserAction::kCorruptEntry) {
    // Changes the first stored digit without touching the sum, so the next OK closes with
    // kKeypadIntegrityFailure. A '9' wraps to '0' so the character stays a digit.
    char& first = keypad.entry().digits[0];
    first = first == '9' ? '0' : static_cast<char>(first + 1);
  }
}
// Click steps do nothing on the reader prompt and the confirmation.
template <typename Dialog>
void Click(Dialog&, const ScriptStep&) {}

// A tick; a reader prompt's job runs at once, on the tick that starts it.
template <typename Dialog>
void Tick(Dialog& dialog) {
  dialog.Tick();
}
void Tick(ReaderPrompt& prompt) {
  // The job's result closes the prompt within this same tick, before any step aimed at the tick
  // runs.
  if (prompt.Tick()) prompt.JobDone(prompt.request().job());
}

}  // namespace

template <typename Dialog>
void ScriptedPrompts::Perform(Dialog& dialog, const ScriptStep& step) {
  switch (step.action) {
    case UserAction::kOk:
      PressOk(dialog);
      break;
    case UserAction::kEscape:
      PressEscape(dialog);
      break;
    case UserAction::kPullCard:
    case UserAction::kInsertCard:
      // Without a card hook, card moves do nothing.
      if (card_hook_) card_hook_(step.action);
      break;
    default:
      Click(dialog, step);
      break;
  }
}

template <typename Dialog>
int32_t ScriptedPrompts::Drive(Dialog& dialog, const std::vector<ScriptStep>& steps) {
  auto act_after = [&](int32_t tick) {
    for (const ScriptStep& step : steps) {
      // Steps for one tick run in list order; once a step closes the dialog, the rest are skipped.
      if (step.tick == tick && !dialog.closed()) Perform(dialog, step);
    }
  };
  // Driving a dialog breaks any run of idle message boxes.
  idle_message_boxes_ = 0;  // the user is still there
  int32_t ticks = 0;
  act_after(0);
  // A dialog still open after max_ticks_ ticks (120 by default) leaves the loop open.
  while (!dialog.closed() && ticks < max_ticks_) {
    Tick(dialog);
    ++ticks;
    act_after(ticks);
  }
  // The keypad and reader prompt ignore Escape once closed, so for them this acts only on a dialog
  // that ran out of ticks.
  PressEscape(dialog);  // still open: the script is over
  return ticks;
}

KeypadResult ScriptedPrompts::RunKeypad() {
  std::vector<ScriptStep> steps = NextScript();
  // The script is consumed even without a display, so later dialogs still take their own scripts.
  if (!display_) return {};
  std::optional<SystemDigitGenerator> system_digits;
  // The system generator is built only when none was injected, and it lives until the call
  // returns.
  DigitGenerator* digits = digits_ != nullptr ? digits_ : &system_digits.emplace();
  CInputDlg dialog(*digits);
  idle_message_boxes_ = 0;
  // Step ticks are ignored here because the keypad has no timer.
  for (const ScriptStep& step : steps) Perform(dialog, step);
  PressEscape(dialog);  // still open: the script is over
  shown_.push_back({kKeypadDialog, "", "", {}, 0, 0, dialog.outcome()});
  // The entry text is returned only after OK; every other outcome gives an empty string.
  return {dialog.outcome(),
          dialog.outcome() == kKeypadOk ? std::string(dialog.EntryText()) : std::string()};
}

int32_t ScriptedPrompts::RunReaderPrompt(const ReaderPromptRequest& request) {
  std::vector<ScriptStep> steps = NextScript();
  ReaderPrompt prompt(request);
  // Without a display, the prompt ends cancelled after consuming its script.
  if (!display_) return prompt.NotShown();
  prompt.Open();
  ShownPrompt record{static_cast<int32_t>(prompt.kind()), request.title, request.instruction};
  record.reader_type = request.reader_type;
  // Only the detailed prompt shows the transaction rows, so only its record keeps them.
  if (prompt.kind() == ReaderPromptKind::kDetailed) record.texts = request.texts;
  record.ticks = Drive(prompt, steps);
  record.result = prompt.result();
  shown_.push_back(std::move(record));
  return prompt.result();
}

int32_t ScriptedPrompts::RunConfirmation(const ConfirmationRequest& request) {
  std::vector<ScriptStep> steps = NextScript();
  CTransferDlg dialog(request);
  if (!display_) return dialog.NotShown();
  ShownPrompt record{kTransferDialog, request.title, "", request.texts};
  // When Open returns false (no card), the dialog has already ended, its script goes unused and
  // the tick count stays 0.
  if (dialog.Open()) record.ticks = Drive(dialog, steps);
  record.result = dialog.result();
  record.changes = dialog.changes();
  shown_.push_back(std::move(record));
  return dialog.result();
}

int32_t ScriptedPrompts::ShowMessageBox(std::string_view text, std::string_view caption) {
  // Without a display, this returns 0 and records nothing.
  if (!display_) return 0;
  shown_.push_back(
      {kMessageBoxDialog, std::string(caption), std::string(text), {}, 0, 0, kMessageBoxOk});
  if (!message_box_moves_.empty()) {
    const UserAction move = message_box_moves_.front();
    message_box_moves_.pop_front();
    idle_message_boxes_ = 0;
    if (card_hook_) card_hook_(move);
  } else if (++idle_message_boxes_ >= max_idle_message_boxes_) {
    // Reached on the max_idle_message_boxes_-th box in a row with no pending move. With the
    // default 3, the third such box turns the display off until Reset or set_display.
    display_ = false;
  }
  return kMessageBoxOk;
}

}  // namespace qvl
