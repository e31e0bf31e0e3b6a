// The four GTK views. Each shows its dialog and drives its model until the
// model closes; the display is open when they are called.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/transaction_texts.h"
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

// The header lines, labels and values that the confirmation dialog and the
// detailed reader prompt share; rows the texts hide are left out.
void AddTransactionRows(DialogWindow& dialog, const TransactionTexts& texts, bool sunken_values);

// Runs the options' shown hook for a dialog.
std::function<void(GtkWindow*)> ShownHook(const GtkPromptOptions& options, int32_t dialog);

}  // namespace qvl::gtkui
