// A prompt backend that can show no window (a Windows host before its
// dialogs are built in): every dialog ends as one that could not be shown,
// exactly as the GTK backend ends without a display. The keypad reports
// that it was not shown and a reader prompt or the confirmation counts as
// cancelled, so no card command is sent without the user having seen the
// prompt.
#pragma once

#include "engine/prompt_port.h"

namespace qvl {

class NoWindowPrompts : public PromptPort {
 public:
  KeypadResult RunKeypad() override;
  int32_t RunReaderPrompt(const ReaderPromptRequest& request) override;
  int32_t RunConfirmation(const ConfirmationRequest& request) override;
  int32_t ShowMessageBox(std::string_view text, std::string_view caption) override;
  // Nothing is ever open: the host's cancel and resume have nothing to do.
  void CancelAll() {}
  void ResumeDialogs() {}
};

}  // namespace qvl
