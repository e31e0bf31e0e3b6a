/*
 * Adapts the prompt port to GTK. Each Run method builds its model, and Showing runs the matching
 * view only while the port is not cancelled and a display opens; otherwise it returns the model's
 * NotShown result. While a view runs, cancel_open_ holds a closure that ends that model, so
 * CancelAll can close it from the main loop. Post and RunPending move work onto the default main
 * context that the dialogs run on.
 */
#include "ui/gtk/gtk_prompts.h"

#include "ui/gtk/views.h"
#include "ui/models/confirmation_model.h"
#include "ui/models/digit_generator.h"
#include "ui/models/keypad_model.h"
#include "ui/models/reader_prompt_model.h"

namespace qvl {

// The function is moved to the heap and handed to the idle source with a destroy notify, so it is
// deleted after its single run or when the source is destroyed unrun.
void GtkPromptPort::Post(std::function<void()> fn) {
  GSource* source = g_idle_source_new();
  g_source_set_callback(
      source,
      [](gpointer data) {
        (*static_cast<std::function<void()>*>(data))();
        // Removing the source after the first call makes each posted function run exactly once.
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, g_main_context_default());
  // The attached context keeps its own reference, so dropping ours leaves the source alive until
  // it fires.
  g_source_unref(source);
}

void GtkPromptPort::RunPending() {
  // With may_block FALSE the loop never waits; it stops at the first iteration that dispatches
  // nothing.
  while (g_main_context_iteration(g_main_context_default(), FALSE)) {
  }
}

// The module that carries this port is never unloaded (it is linked with
// -z nodelete), so the toolkit, which registers its types with GObject for
// the life of the process, stays loaded with it.
GtkPromptPort::GtkPromptPort() = default;

GtkPromptPort::GtkPromptPort(GtkPromptOptions options) : options_(std::move(options)) {}

template <typename Model, typename Show>
int32_t GtkPromptPort::Showing(Model& model, std::function<void()> cancel, Show show) {
  // cancelled_ is checked first, so after CancelAll every later dialog gets the model's NotShown
  // result without touching the display.
  if (cancelled_ || !gtkui::OpenDisplay()) return model.NotShown();
  cancel_open_ = std::move(cancel);
  const int32_t result = show();
  // Cleared before returning, because the closure refers to a model that is a local of the calling
  // Run method and dies with it.
  cancel_open_ = nullptr;
  return result;
}

KeypadResult GtkPromptPort::RunKeypad() {
  SystemDigitGenerator digits;
  CInputDlg keypad(digits);
  const int32_t outcome = Showing(
      keypad, [&keypad] { keypad.Cancel(); },
      [&] { return gtkui::RunKeypadView(keypad, options_); });
  // The entry text is returned only with kKeypadOk; any other outcome carries an empty string.
  return {outcome, outcome == kKeypadOk ? std::string(keypad.EntryText()) : std::string()};
}

int32_t GtkPromptPort::RunReaderPrompt(const ReaderPromptRequest& request) {
  ReaderPrompt prompt(request);
  return Showing(
      prompt, [&prompt] { prompt.Escape(); },
      [&] { return gtkui::RunReaderPromptView(prompt, options_); });
}

int32_t GtkPromptPort::RunConfirmation(const ConfirmationRequest& request) {
  CTransferDlg dialog(request);
  return Showing(
      dialog, [&dialog] { dialog.Cancel(); },
      [&] { return gtkui::RunConfirmationView(dialog, options_); });
}

void GtkPromptPort::CancelAll() {
  cancelled_ = true;
  // cancel_open_ is set only while a view runs, so CancelAll between dialogs just sets the flag.
  if (cancel_open_) cancel_open_();
}

int32_t GtkPromptPort::ShowMessageBox(std::string_view text, std::string_view caption) {
  if (cancelled_ || !gtkui::OpenDisplay()) return 0;
  return gtkui::RunMessageBoxView(text, caption, options_);
}

GtkWidget* FindDialogControl(GtkWindow* dialog, int id) {
  return gtkui::FindControl(GTK_WIDGET(dialog), id);
}

namespace gtkui {

std::function<void(GtkWindow*)> ShownHook(const GtkPromptOptions& options, int32_t dialog) {
  if (!options.shown) return {};
  // The hook captures options by reference, so it is valid only while the options live; the port's
  // options_ outlive every view it runs.
  return [&options, dialog](GtkWindow* window) { options.shown(window, dialog); };
}

}  // namespace gtkui
}  // namespace qvl
