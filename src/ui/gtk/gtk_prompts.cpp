#include "ui/gtk/gtk_prompts.h"

#include "ui/gtk/views.h"
#include "ui/models/confirmation_model.h"
#include "ui/models/digit_generator.h"
#include "ui/models/keypad_model.h"
#include "ui/models/reader_prompt_model.h"

namespace qvl {

// The module that carries this port is never unloaded (it is linked with
// -z nodelete), so the toolkit, which registers its types with GObject for
// the life of the process, stays loaded with it.
GtkPromptPort::GtkPromptPort() = default;

GtkPromptPort::GtkPromptPort(GtkPromptOptions options) : options_(std::move(options)) {}

KeypadResult GtkPromptPort::RunKeypad() {
  if (!gtkui::OpenDisplay()) return {};
  SystemDigitGenerator digits;
  CInputDlg keypad(digits);
  const int32_t outcome = gtkui::RunKeypadView(keypad, options_);
  return {outcome, outcome == kKeypadOk ? std::string(keypad.EntryText()) : std::string()};
}

int32_t GtkPromptPort::RunReaderPrompt(const ReaderPromptRequest& request) {
  ReaderPrompt prompt(request);
  if (!gtkui::OpenDisplay()) return prompt.NotShown();
  return gtkui::RunReaderPromptView(prompt, options_);
}

int32_t GtkPromptPort::RunConfirmation(const ConfirmationRequest& request) {
  CTransferDlg dialog(request);
  if (!gtkui::OpenDisplay()) return dialog.NotShown();
  return gtkui::RunConfirmationView(dialog, options_);
}

int32_t GtkPromptPort::ShowMessageBox(std::string_view text, std::string_view caption) {
  if (!gtkui::OpenDisplay()) return 0;
  return gtkui::RunMessageBoxView(text, caption, options_);
}

GtkWidget* FindDialogControl(GtkWindow* dialog, int id) {
  return gtkui::FindControl(GTK_WIDGET(dialog), id);
}

namespace gtkui {

std::function<void(GtkWindow*)> ShownHook(const GtkPromptOptions& options, int32_t dialog) {
  if (!options.shown) return {};
  return [&options, dialog](GtkWindow* window) { options.shown(window, dialog); };
}

}  // namespace gtkui
}  // namespace qvl
