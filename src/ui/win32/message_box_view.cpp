/*
 * Shows a closable message box with a label and one default OK button, and returns true once the
 * OK button or either key callback sets closed; returns false, showing nothing, when the window
 * cannot be created.
 */
#include <string>

#include "ui/win32/views.h"

namespace qvl::win32ui {

bool RunMessageBoxView(std::string_view text, std::string_view caption,
                       const Win32PromptOptions& options) {
  namespace shape = layout::message_box;
  bool closed = false;
  DialogWindow dialog(caption, shape::kWidth, shape::kHeight, shape::kFont, /*closable=*/true);
  if (!dialog.created()) return false;
  dialog.AddLabel(shape::kTextId, shape::kTextRect, text);
  HWND ok = dialog.AddButton(
      shape::kOk, [&closed] { closed = true; }, /*default_button=*/true);
  dialog.OnKeys([&closed] { closed = true; }, [&closed] { closed = true; });
  dialog.RunUntil([&closed] { return closed; },
                  [&options, ok](HWND window) {
                    // The OK button has focus before the shown hook sees the window.
                    SetFocus(ok);
                    if (auto hook = ShownHook(options, layout::kMessageBoxDialog)) hook(window);
                  });
  return true;
}

}  // namespace qvl::win32ui
