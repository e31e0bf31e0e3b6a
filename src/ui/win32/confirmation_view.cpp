#include "ui/models/confirmation_model.h"
#include "ui/win32/views.h"

namespace qvl::win32ui {

bool RunConfirmationView(CTransferDlg& model, const Win32PromptOptions& options) {
  namespace shape = layout::confirmation;
  DialogWindow dialog(model.title(), shape::kWidth, shape::kHeight, shape::kFont,
                      /*closable=*/true);
  if (!dialog.created()) return false;
  // No card at opening ends the dialog before it is ever on screen.
  if (!model.Open()) return true;

  layout::AddTransactionRows(dialog, model.texts(), false);
  for (const layout::StaticText& text : shape::kTexts) {
    dialog.AddLabel(text.id, text.rect, text.text, text.colour);
  }
  HWND countdown = dialog.AddLabel(shape::kCountdownId, shape::kCountdownRect,
                                   model.countdown_text(), shape::kCountdownColour);
  HWND ok = dialog.AddButton(shape::kOk, [&model] { model.Ok(); });
  dialog.AddButton(shape::kCancel, [&model] { model.Cancel(); });
  EnableWindow(ok, FALSE);
  dialog.OnKeys([&model] { model.Ok(); }, [&model] { model.Cancel(); });

  dialog.AddTimer(options.tick_ms, [&dialog, &model, countdown, ok] {
    model.Tick();
    if (model.closed()) return;
    dialog.SetText(countdown, model.countdown_text());
    if (model.ok_enabled() && !IsWindowEnabled(ok)) {
      EnableWindow(ok, TRUE);
      SendMessageW(ok, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
      SetFocus(ok);
    }
  });
  // No button has the focus at first, so that Enter means OK (ignored until
  // OK is enabled) rather than pressing Cancel.
  dialog.RunUntil([&model] { return model.closed(); },
                  [&options](HWND window) {
                    SetFocus(window);
                    if (auto hook = ShownHook(options, layout::kConfirmationDialog)) hook(window);
                  });
  if (!model.closed()) model.Cancel();
  return true;
}

}  // namespace qvl::win32ui
