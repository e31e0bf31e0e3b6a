/*
 * Ends every dialog without a window. Each method builds the model only to take its NotShown
 * result, so no model is ever driven by ticks or user actions.
 */
#include "ui/models/no_window_prompts.h"

#include "ui/models/confirmation_model.h"
#include "ui/models/digit_generator.h"
#include "ui/models/keypad_model.h"
#include "ui/models/reader_prompt_model.h"

namespace qvl {

KeypadResult NoWindowPrompts::RunKeypad() {
  SystemDigitGenerator digits;
  CInputDlg keypad(digits);
  return {keypad.NotShown(), std::string()};
}

int32_t NoWindowPrompts::RunReaderPrompt(const ReaderPromptRequest& request) {
  ReaderPrompt prompt(request);
  return prompt.NotShown();
}

int32_t NoWindowPrompts::RunConfirmation(const ConfirmationRequest& request) {
  CTransferDlg dialog(request);
  return dialog.NotShown();
}

// The message box returns 0 here, not kMessageBoxOk.
int32_t NoWindowPrompts::ShowMessageBox(std::string_view, std::string_view) {
  return 0;
}

}  // namespace qvl
