#include "ui/gtk/gtk_prompts.h"

#include <dlfcn.h>

#include "ui/gtk/views.h"
#include "ui/models/confirmation_model.h"
#include "ui/models/keypad_model.h"
#include "ui/models/reader_prompt_model.h"

namespace qvl {
namespace {

// GTK registers its types with GObject, which is never unloaded: a browser
// that unloads the plug-in must not take GTK away under those types. The
// toolkit, already loaded with the module, is kept for the process.
void KeepToolkitLoaded() {
  static void* const toolkit = dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  (void)toolkit;
}

}  // namespace

GtkPromptPort::GtkPromptPort() {
  KeepToolkitLoaded();
}

GtkPromptPort::GtkPromptPort(GtkPromptOptions options) : options_(std::move(options)) {
  KeepToolkitLoaded();
}

int32_t GtkPromptPort::RunKeypad(CInputDlg& dialog) {
  if (!gtkui::OpenDisplay()) return dialog.NotShown();
  return gtkui::RunKeypadView(dialog, options_);
}

int32_t GtkPromptPort::RunReaderPrompt(ReaderPrompt& prompt) {
  if (!gtkui::OpenDisplay()) return prompt.NotShown();
  return gtkui::RunReaderPromptView(prompt, options_);
}

int32_t GtkPromptPort::RunConfirmation(CTransferDlg& dialog) {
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
