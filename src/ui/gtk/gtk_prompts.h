// The product's prompt backend: GTK 3 modal dialogs driven by one-second
// GLib timers on the calling thread's main context.
//
// A reader prompt's card job runs on a worker thread and its result comes
// back to the main loop, so the window keeps painting and answering the
// desktop while the reader waits for the user.
//
// When no display can be opened, nothing is shown and nothing is sent: the
// keypad reports that it could not be shown (DoInput then returns 0 and
// keeps Value and ValueTAC), and a reader prompt or the confirmation dialog
// counts as cancelled (its caller reports 5036), so no card command is ever
// sent without the user having seen the prompt.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>

#include "engine/prompt_port.h"

namespace qvl {

struct GtkPromptOptions {
  // Period of the dialogs' timers. Only tests shorten it; a shorter period
  // never confirms anything by itself.
  uint32_t tick_ms = 1000;
  // Runs with each dialog window once it is on screen, with the dialog's
  // number (731 keypad, 103/104/105/106, 0 message box): tests and the
  // screenshot tool find the window through it.
  std::function<void(GtkWindow*, int32_t dialog)> shown;
};

class GtkPromptPort : public PromptPort {
 public:
  // Runs fn on the thread that shows the dialogs (the default main
  // context): from the loop of a dialog that shows, else at the next
  // RunPending. Callable from any thread.
  static void Post(std::function<void()> fn);
  // Runs what was posted and what the toolkit has due, without waiting.
  static void RunPending();

  GtkPromptPort();
  explicit GtkPromptPort(GtkPromptOptions options);

  KeypadResult RunKeypad() override;
  int32_t RunReaderPrompt(const ReaderPromptRequest& request) override;
  int32_t RunConfirmation(const ConfirmationRequest& request) override;
  int32_t ShowMessageBox(std::string_view text, std::string_view caption) override;

  // Ends the open dialog as cancelled, and every later one before it shows
  // (the host's caller went away). Call it on the thread that runs the
  // dialogs, from its main loop. A reader prompt whose card job runs ends
  // with the job.
  void CancelAll();
  // Lets dialogs show again after CancelAll (the page whose call was
  // cancelled went away; the host serves other pages on).
  void ResumeDialogs() { cancelled_ = false; }

 private:
  // Runs a dialog's view with its cancel reachable by CancelAll.
  template <typename Model, typename Show>
  int32_t Showing(Model& model, std::function<void()> cancel, Show show);

  GtkPromptOptions options_;
  bool cancelled_ = false;
  std::function<void()> cancel_open_;
};

// The widget of a dialog's control, by its id (tests).
GtkWidget* FindDialogControl(GtkWindow* dialog, int id);

}  // namespace qvl
