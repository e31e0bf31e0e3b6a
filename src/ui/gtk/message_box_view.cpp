/*
 * Shows a text with one OK button. OK, Enter, Escape and the close box all just set closed, so the
 * box returns kMessageBoxOk however it ends. Once on screen it focuses OK, then runs the options'
 * hook if there is one.
 */
#include <string>

#include "ui/gtk/views.h"

namespace qvl::gtkui {

int32_t RunMessageBoxView(std::string_view text, std::string_view caption,
                          const GtkPromptOptions& options) {
  bool closed = false;
  namespace shape = layout::message_box;
  DialogWindow dialog(std::string(caption), shape::kWidth, shape::kHeight, FontOf(shape::kFont),
                      /*closable=*/true);
  dialog.AddLabel(shape::kTextId, shape::kTextRect, std::string(text));
  GtkWidget* ok = dialog.AddButton(shape::kOk.id, shape::kOk.rect, shape::kOk.text,
                                   [&closed] { closed = true; });
  dialog.OnKeys([&closed] { closed = true; }, [&closed] { closed = true; });
  dialog.RunUntil([&closed] { return closed; },
                  [&options, ok](GtkWindow* window) {
                    gtk_window_set_focus(window, ok);
                    if (auto hook = ShownHook(options, layout::kMessageBoxDialog)) hook(window);
                  });
  return kMessageBoxOk;
}

}  // namespace qvl::gtkui
