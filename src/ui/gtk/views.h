// The four GTK views. Each shows its dialog and drives its model until the
// model closes; the display is open when they are called.
#pragma once

#include <cstdint>
#include <string_view>

#include "ui/gtk/dialog_window.h"
#include "ui/gtk/gtk_prompts.h"

namespace qvl {
class CInputDlg;
class CTransferDlg;
class ReaderPrompt;
}  // namespace qvl

namespace qvl::gtkui {

int32_t RunKeypadView(CInputDlg& keypad, const GtkPromptOptions& options);
int32_t RunReaderPromptView(ReaderPrompt& prompt, const GtkPromptOptions& options);
int32_t RunConfirmationView(CTransferDlg& dialog, const GtkPromptOptions& options);
int32_t RunMessageBoxView(std::string_view text, std::string_view caption,
                          const GtkPromptOptions& options);

// Runs the options' shown hook for a dialog.
std::function<void(GtkWindow*)> ShownHook(const GtkPromptOptions& options, int32_t dialog);

}  // namespace qvl::gtkui
