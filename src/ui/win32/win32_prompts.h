// The product's prompt backend on Windows: Win32 modal dialogs (wide-
// character APIs, per-monitor DPI aware) over the toolkit-free models,
// driven by one-second timers on the calling thread's message loop.
//
// A reader prompt's card job runs on a worker thread and posts its result
// back to the dialog, so the window keeps painting and answering the
// desktop while the reader waits for the user.
//
// When no window can be created, nothing is shown and nothing is sent: the
// keypad reports that it could not be shown, and a reader prompt or the
// confirmation dialog counts as cancelled.
//
// Use: construct one Win32PromptPort per thread that runs card calls and
// hand it to the card session as its PromptPort; the dialogs are modal to
// that thread's active window. A program (not a DLL inside a browser) may
// call EnablePerMonitorDpiAwareness() at the start of main; the dialogs
// are per-monitor aware either way (they set their thread's awareness
// while they exist).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>

#include "engine/prompt_port.h"

namespace qvl {

struct Win32PromptOptions {
  // Period of the dialogs' timers. Only tests shorten it; a shorter period
  // never confirms anything by itself.
  uint32_t tick_ms = 1000;
  // Runs with each dialog window once it is on screen, with the dialog's
  // number (731 keypad, 103/104/105/106, 0 message box): tests and the
  // screenshot tool find the window through it.
  std::function<void(HWND, int32_t dialog)> shown;
};

class Win32PromptPort : public PromptPort {
 public:
  Win32PromptPort();
  explicit Win32PromptPort(Win32PromptOptions options);

  KeypadResult RunKeypad() override;
  int32_t RunReaderPrompt(const ReaderPromptRequest& request) override;
  int32_t RunConfirmation(const ConfirmationRequest& request) override;
  int32_t ShowMessageBox(std::string_view text, std::string_view caption) override;

  // Ends the open dialog as cancelled, and every later one before it shows
  // (the host's caller went away). Call it on the thread that runs the
  // dialogs (from its message loop). A reader prompt whose card job runs
  // ends with the job.
  void CancelAll();
  // Lets dialogs show again after CancelAll.
  void ResumeDialogs() { cancelled_ = false; }

 private:
  template <typename Model, typename Show>
  int32_t Showing(Model& model, std::function<void()> cancel, Show show);

  Win32PromptOptions options_;
  bool cancelled_ = false;
  std::function<void()> cancel_open_;
};

// Makes the whole process per-monitor DPI aware (V2 where the system has
// it, else system aware). For a program's main; a DLL leaves its host's
// setting alone.
void EnablePerMonitorDpiAwareness();

}  // namespace qvl
