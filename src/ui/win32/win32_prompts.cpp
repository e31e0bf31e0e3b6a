/*
 * Implements the prompt port over the Win32 views. While a view runs, each dialog prompt keeps a
 * callback in cancel_open_ that cancels its model, and maps the view's result to the model's
 * result or NotShown. CancelAll sets cancelled_, so every later prompt returns without showing,
 * and it ends the open dialog through that callback. The file also holds the process DPI setup and
 * ShownHook.
 */
#include "ui/win32/win32_prompts.h"

#include "ui/models/confirmation_model.h"
#include "ui/models/digit_generator.h"
#include "ui/models/keypad_model.h"
#include "ui/models/reader_prompt_model.h"
#include "ui/win32/views.h"

namespace qvl {

Win32PromptPort::Win32PromptPort() = default;

Win32PromptPort::Win32PromptPort(Win32PromptOptions options) : options_(std::move(options)) {}

template <typename Model, typename Show>
int32_t Win32PromptPort::Showing(Model& model, std::function<void()> cancel, Show show) {
  // Once the port is cancelled the model is never shown.
  if (cancelled_) return model.NotShown();
  cancel_open_ = std::move(cancel);
  const bool shown = show();
  // Cleared right away because the callback refers to a model local to the caller, which is gone
  // after this call returns.
  cancel_open_ = nullptr;
  return shown ? model.result() : model.NotShown();
}

KeypadResult Win32PromptPort::RunKeypad() {
  SystemDigitGenerator digits;
  CInputDlg keypad(digits);
  if (cancelled_) return {keypad.NotShown(), {}};
  cancel_open_ = [&keypad] { keypad.Cancel(); };
  const bool shown = win32ui::RunKeypadView(keypad, options_);
  cancel_open_ = nullptr;
  const int32_t outcome = shown ? keypad.outcome() : keypad.NotShown();
  // The entered text is handed out only for kKeypadOk; any other outcome, including NotShown,
  // gives an empty string.
  return {outcome, outcome == kKeypadOk ? std::string(keypad.EntryText()) : std::string()};
}

int32_t Win32PromptPort::RunReaderPrompt(const ReaderPromptRequest& request) {
  ReaderPrompt prompt(request);
  return Showing(
      prompt, [&prompt] { prompt.Escape(); },
      [&] { return win32ui::RunReaderPromptView(prompt, options_); });
}

int32_t Win32PromptPort::RunConfirmation(const ConfirmationRequest& request) {
  CTransferDlg dialog(request);
  return Showing(
      dialog, [&dialog] { dialog.Cancel(); },
      [&] { return win32ui::RunConfirmationView(dialog, options_); });
}

int32_t Win32PromptPort::ShowMessageBox(std::string_view text, std::string_view caption) {
  if (cancelled_) return 0;
  // 0 stands both for a cancelled port and for a window that could not be created.
  return win32ui::RunMessageBoxView(text, caption, options_) ? kMessageBoxOk : 0;
}

void Win32PromptPort::CancelAll() {
  cancelled_ = true;
  if (cancel_open_) cancel_open_();
}

void EnablePerMonitorDpiAwareness() {
  HMODULE user = GetModuleHandleW(L"user32.dll");
  if (user == nullptr) return;
  using SetContextFn = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
  const auto set_context = reinterpret_cast<SetContextFn>(
      reinterpret_cast<void*>(GetProcAddress(user, "SetProcessDpiAwarenessContext")));
  // Both functions are looked up at run time, so the program does not need them at load. When the
  // first is absent or fails, it falls back to system awareness.
  if (set_context != nullptr && set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) return;
  using SetAwareFn = BOOL(WINAPI*)();
  const auto set_aware = reinterpret_cast<SetAwareFn>(
      reinterpret_cast<void*>(GetProcAddress(user, "SetProcessDPIAware")));
  if (set_aware != nullptr) set_aware();
}

namespace win32ui {

std::function<void(HWND)> ShownHook(const Win32PromptOptions& options, int32_t dialog) {
  if (!options.shown) return {};
  // The lambda holds a reference to options, so options must outlive the returned function.
  return [&options, dialog](HWND window) { options.shown(window, dialog); };
}

}  // namespace win32ui
}  // namespace qvl
