#include <string>

#include "ui/gtk/views.h"

namespace qvl::gtkui {

int32_t RunMessageBoxView(std::string_view text, std::string_view caption,
                          const GtkPromptOptions& options) {
  bool closed = false;
  DialogWindow dialog(std::string(caption), 150, 52, kMingFont, /*closable=*/true);
  dialog.AddLabel(0xFFFF, {10, 10, 130, 16}, std::string(text));
  GtkWidget* ok = dialog.AddButton(1, {55, 32, 40, 14}, "確定", [&closed] { closed = true; });
  dialog.OnKeys([&closed] { closed = true; }, [&closed] { closed = true; });
  dialog.RunUntil([&closed] { return closed; },
                  [&options, ok](GtkWindow* window) {
                    gtk_window_set_focus(window, ok);
                    if (auto hook = ShownHook(options, 0)) hook(window);
                  });
  return kMessageBoxOk;
}

}  // namespace qvl::gtkui
