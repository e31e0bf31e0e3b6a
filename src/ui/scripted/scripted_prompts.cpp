#include "ui/scripted/scripted_prompts.h"

#include "ui/models/confirmation_model.h"
#include "ui/models/keypad_model.h"
#include "ui/models/reader_prompt_model.h"

namespace qvl {

std::vector<ScriptStep> ScriptedPrompts::NextScript() {
  if (scripts_.empty()) return {};
  std::vector<ScriptStep> steps = std::move(scripts_.front());
  scripts_.pop_front();
  return steps;
}

void ScriptedPrompts::MoveCard(UserAction action) {
  if (card_hook_) card_hook_(action);
}

template <typename Dialog, typename Act>
int32_t ScriptedPrompts::Drive(Dialog& dialog, const std::vector<ScriptStep>& steps, Act act) {
  auto act_after = [&](int32_t tick) {
    for (const ScriptStep& step : steps) {
      if (step.tick == tick && !dialog.closed()) act(step);
    }
  };
  int32_t ticks = 0;
  act_after(0);
  while (!dialog.closed() && ticks < max_ticks_) {
    dialog.Tick();
    ++ticks;
    act_after(ticks);
  }
  return ticks;
}

int32_t ScriptedPrompts::RunKeypad(CInputDlg& dialog) {
  std::vector<ScriptStep> steps = NextScript();
  if (!display_) return dialog.NotShown();
  for (const ScriptStep& step : steps) {
    switch (step.action) {
      case UserAction::kClickPosition:
        dialog.ClickPosition(step.arg);
        break;
      case UserAction::kClickDigit:
        dialog.ClickPosition(dialog.PositionOf(step.arg));
        break;
      case UserAction::kClear:
        dialog.Clear();
        break;
      case UserAction::kOk:
        dialog.Ok();
        break;
      case UserAction::kEscape:
        dialog.Cancel();
        break;
      case UserAction::kPullCard:
      case UserAction::kInsertCard:
        MoveCard(step.action);
        break;
    }
  }
  dialog.Cancel();  // a script that ends with the keypad open closes it
  shown_.push_back({kKeypadDialog, "", "", {}, 0, 0, dialog.outcome()});
  return dialog.outcome();
}

int32_t ScriptedPrompts::RunReaderPrompt(ReaderPrompt& prompt) {
  std::vector<ScriptStep> steps = NextScript();
  if (!display_) return prompt.NotShown();
  prompt.Open();
  const int32_t ticks = Drive(prompt, steps, [&](const ScriptStep& step) {
    switch (step.action) {
      case UserAction::kOk:
        prompt.Enter();
        break;
      case UserAction::kEscape:
        prompt.Escape();
        break;
      case UserAction::kPullCard:
      case UserAction::kInsertCard:
        MoveCard(step.action);
        break;
      default:
        break;
    }
  });
  prompt.Escape();
  ShownPrompt record{static_cast<int32_t>(prompt.kind()),
                     prompt.title,
                     prompt.instruction,
                     {},
                     prompt.reader_type,
                     ticks,
                     prompt.result()};
  if (auto* detailed = dynamic_cast<CTwoReaderShowN*>(&prompt)) record.texts = detailed->texts;
  shown_.push_back(std::move(record));
  return prompt.result();
}

int32_t ScriptedPrompts::RunConfirmation(CTransferDlg& dialog) {
  std::vector<ScriptStep> steps = NextScript();
  if (!display_) return dialog.NotShown();
  int32_t ticks = 0;
  if (dialog.Open()) {
    ticks = Drive(dialog, steps, [&](const ScriptStep& step) {
      switch (step.action) {
        case UserAction::kOk:
          dialog.Ok();
          break;
        case UserAction::kEscape:
          dialog.Cancel();
          break;
        case UserAction::kPullCard:
        case UserAction::kInsertCard:
          MoveCard(step.action);
          break;
        default:
          break;
      }
    });
    dialog.Cancel();
  }
  shown_.push_back({kTransferDialog, dialog.title, "", dialog.texts, 0, ticks, dialog.result()});
  return dialog.result();
}

int32_t ScriptedPrompts::ShowMessageBox(std::string_view text, std::string_view caption) {
  if (!display_) return 0;
  shown_.push_back(
      {kMessageBoxDialog, std::string(caption), std::string(text), {}, 0, 0, kMessageBoxOk});
  return kMessageBoxOk;
}

}  // namespace qvl
