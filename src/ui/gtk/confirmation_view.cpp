#include "ui/gtk/views.h"
#include "ui/models/confirmation_model.h"

namespace qvl::gtkui {
namespace {

using enum TextColour;

constexpr int kWidth = 174;
constexpr int kHeight = 152;
constexpr int kCountdownId = 213;

struct FixedText {
  int id;
  UnitRect rect;
  const char* text;
};

constexpr FixedText kTexts[] = {
    {212, {3, 72, 168, 17}, "為確保交易安全，請於時間內將晶片卡插拔一次，才能繼續進行交易。"},
    {211, {3, 92, 33, 9}, "請於倒數"},
    {214, {53, 92, 112, 9}, "秒內將晶片卡拔出，再插入讀卡"},
    {215, {3, 104, 121, 9}, "機，以完成交易。"},
};

}  // namespace

int32_t RunConfirmationView(CTransferDlg& model, const GtkPromptOptions& options) {
  // No card at opening ends the dialog before it is ever on screen.
  if (!model.Open()) return model.result();

  DialogWindow dialog(model.title(), kWidth, kHeight, kKaiFont, /*closable=*/true);
  AddTransactionRows(dialog, model.texts(), false);
  for (const FixedText& text : kTexts) dialog.AddLabel(text.id, text.rect, text.text);
  GtkWidget* countdown =
      dialog.AddLabel(kCountdownId, {41, 92, 8, 9}, model.countdown_text(), kRed);
  GtkWidget* ok = dialog.AddButton(1, {36, 122, 39, 17}, "確認", [&model] { model.Ok(); });
  dialog.AddButton(2, {84, 122, 39, 17}, "取消", [&model] { model.Cancel(); });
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
                    if (auto hook = ShownHook(options, 104)) hook(window);
                  });
  return model.result();
}

}  // namespace qvl::gtkui
