// Shows one dialog with sample texts through the production GTK views and
// prints its X window id once it is drawn; the dialog stays open (its
// timers are stopped) until the process is ended. scripts/dialog-screenshots
// photographs each dialog with it.
//   dialog_gallery keypad|pin-prompt|confirmation|short-prompt|detailed-prompt|message-box
#include <gdk/gdkx.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/card_session.h"
#include "ui/gtk/gtk_prompts.h"
#include "ui/models/confirmation_model.h"
#include "ui/models/digit_generator.h"
#include "ui/models/keypad_model.h"
#include "ui/models/reader_prompt_model.h"
#include "unit/ui/fake_pcsc.h"

namespace {

using namespace qvl;

constexpr uint32_t kStoppedTicks = 24u * 3600u * 1000u;

gboolean PrintWindowId(gpointer data) {
  GtkWidget* window = GTK_WIDGET(data);
  gdk_display_sync(gtk_widget_get_display(window));
  std::printf("%lu\n",
              static_cast<unsigned long>(gdk_x11_window_get_xid(gtk_widget_get_window(window))));
  std::fflush(stdout);
  return G_SOURCE_REMOVE;
}

// Prints the window id once, after the first frame has been drawn.
gboolean Drawn(GtkWidget* window, cairo_t*, gpointer) {
  static bool printed = false;
  if (!printed) g_idle_add(PrintWindowId, window);
  printed = true;
  return FALSE;
}

// Takes the pointer off the dialog, so that no key shows its hover image.
void MovePointerAway(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  gdk_device_warp(pointer, gdk_display_get_default_screen(display), 0, 0);
  gdk_display_sync(display);
  while (gtk_events_pending()) gtk_main_iteration();
}

void PrintWindowIdWhenDrawn(GtkWindow* window) {
  MovePointerAway(window);
  g_signal_connect_after(window, "draw", G_CALLBACK(Drawn), nullptr);
  gtk_widget_queue_draw(GTK_WIDGET(window));
}

void FillTransfer(TransactionTexts& texts) {
  texts.labels = {"轉出帳號", "轉入帳號", "交易日期", "金    額"};
  texts.values = {"004/0123456789012345", "812/9876543210987654", "2024/05/17 14:03:27",
                  "1,234,567"};
}

}  // namespace

int main(int argc, char** argv) {
  const std::string which = argc > 1 ? argv[1] : "";
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "dialog_gallery: no display\n");
    return 1;
  }
  GtkPromptPort port(GtkPromptOptions{
      kStoppedTicks, [](GtkWindow* window, int32_t) { PrintWindowIdWhenDrawn(window); }});
  testing::FakePcsc pcsc;
  CardSession session(SessionPorts{&pcsc, nullptr, &port, nullptr}, Settings{});
  session.Context = 1;
  session.Card = 7;

  if (which == "keypad") {
    SystemDigitGenerator digits;
    CInputDlg keypad(digits);
    for (int position : {3, 1, 4}) keypad.ClickPosition(position);
    keypad.DoModal(&port);
  } else if (which == "pin-prompt") {
    CTwoReaderShow prompt(session);
    prompt.title = "密碼認證";
    prompt.instruction = "並依照字幕顯示需要按讀卡機上數字鍵輸入密碼並按";
    prompt.DoModal();
  } else if (which == "confirmation") {
    CTransferDlg dialog(session);
    dialog.title = "轉帳確認";
    FillTransfer(dialog.texts);
    dialog.DoModal();
  } else if (which == "short-prompt") {
    CTWOREADERSHOW1 prompt(session);
    prompt.title = "轉帳確認";
    prompt.instruction = "並依照字幕顯示需要按讀卡機上數字鍵輸入密碼並按";
    prompt.DoModal();
  } else if (which == "detailed-prompt") {
    CTwoReaderShowN prompt(session);
    prompt.title = "轉帳確認";
    prompt.instruction = "並依照字幕顯示需要按讀卡機上數字鍵輸入密碼";
    FillTransfer(prompt.texts);
    prompt.DoModal();
  } else if (which == "message-box") {
    port.ShowMessageBox("卡已被拔出..請確認再試!", "訊息");
  } else {
    std::fprintf(stderr, "usage: dialog_gallery DIALOG\n");
    return 2;
  }
  return 0;
}
