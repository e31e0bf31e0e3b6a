#include "ui/gtk/views.h"
#include "ui/models/confirmation_model.h"

namespace qvl::gtkui {
int32_t RunConfirmationView(CTransferDlg& model, const GtkPromptOptions& options) {
  // No card at opening ends the dialog before it is ever on screen.
  if (!model.Open()) return model.result();

  namespace shape = layout::confirmation;
  DialogWindow dialog(model.title(), shape::kWidth, shape::kHeight, FontOf(shape::kFont),
                      /*closable=*/true);
  layout::AddTransactionRows(dialog, model.texts(), false);
  for (const layout::StaticText& text : shape::kTexts) {
    dialog.AddLabel(text.id, text.rect, text.text, text.colour);
  }
  GtkWidget* countdown = dialog.AddLabel(shape::kCountdownId, shape::kCountdownRect,
                                         model.countdown_text(), shape::kCountdownColour);
  GtkWidget* ok =
      dialog.AddButton(shape::kOk.id, shape::kOk.rect, shape::kOk.text, [&model] { model.Ok(); });
  dialog.AddButton(shape::kCancel.id, shape::kCancel.rect, shape::kCancel.text,
                   [&model] { model.Cancel(); });
  gtk_widget_set_sensitive(ok, FALSE);
  dialog.OnKeys([&model] { model.Ok(); }, [&model] { model.Cancel(); });

  dialog.AddTimer(options.tick_ms, [&model, countdown, ok] {
    model.Tick();
    if (model.closed()) return;
    gtk_label_set_text(GTK_LABEL(countdown), model.countdown_text().c_str());
    if (model.ok_enabled() && !gtk_widget_get_sensitive(ok)) {
      gtk_widget_set_sensitive(ok, TRUE);
      gtk_widget_grab_focus(ok);
    }
  });
  // No button has the focus at first, so that Enter means OK (ignored until
  // OK is enabled) rather than pressing Cancel.
  dialog.RunUntil([&model] { return model.closed(); },
                  [&options](GtkWindow* window) {
                    gtk_window_set_focus(window, nullptr);
                    if (auto hook = ShownHook(options, layout::kConfirmationDialog)) hook(window);
                  });
  return model.result();
}

}  // namespace qvl::gtkui
