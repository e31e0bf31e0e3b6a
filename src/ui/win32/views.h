// The four Win32 views. Each shows its dialog and drives its model until
// the model closes.
#pragma once

#include <cstdint>
#include <string_view>

#include "ui/win32/dialog_window.h"
#include "ui/win32/win32_prompts.h"

namespace qvl {
class CInputDlg;
class CTransferDlg;
class ReaderPrompt;
}  // namespace qvl

namespace qvl::win32ui {

// Each returns false when its window could not be created (nothing shown).
bool RunKeypadView(CInputDlg& keypad, const Win32PromptOptions& options);
bool RunReaderPromptView(ReaderPrompt& prompt, const Win32PromptOptions& options);
bool RunConfirmationView(CTransferDlg& dialog, const Win32PromptOptions& options);
bool RunMessageBoxView(std::string_view text, std::string_view caption,
                       const Win32PromptOptions& options);

// Runs the options' shown hook for a dialog.
std::function<void(HWND)> ShownHook(const Win32PromptOptions& options, int32_t dialog);

// A keypad image by number (an 8-bit bitmap file), or null.
struct EmbeddedImage {
  int number;
  const unsigned char* bytes;
  size_t size;
};
const EmbeddedImage* FindKeypadImage(int number);

}  // namespace qvl::win32ui
