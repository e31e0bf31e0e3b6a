// Shows one dialog with sample texts through the production GTK views and
// prints its X window id once it is drawn; the dialog stays open (its
// timers are stopped) until the process is ended. scripts/dialog-screenshots
// photographs each dialog with it.
//   dialog_gallery keypad|pin-prompt|confirmation|short-prompt|detailed-prompt|message-box
#include <gdk/gdkx.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "ui/gtk/gtk_prompts.h"
#include "ui/gtk/views.h"
#include "ui/models/digit_generator.h"
#include "ui/models/keypad_model.h"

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
  const GtkPromptOptions options{
      kStoppedTicks, [](GtkWindow* window, int32_t) { PrintWindowIdWhenDrawn(window); }};
  GtkPromptPort port(options);

  // The prompts without a job: nothing is sent, the dialog just stays.
  ReaderPromptRequest prompt{.title = "轉帳確認",
                             .instruction = "並依照字幕顯示需要按讀卡機上數字鍵輸入密碼並按"};
  if (which == "keypad") {
    // The model itself, so that a few digits are entered before it shows.
    SystemDigitGenerator digits;
    CInputDlg keypad(digits);
    for (int position : {3, 1, 4}) keypad.ClickPosition(position);
    if (gtkui::OpenDisplay()) gtkui::RunKeypadView(keypad, options);
  } else if (which == "pin-prompt") {
    prompt.kind = ReaderPromptKind::kPin;
    prompt.title = "密碼認證";
    port.RunReaderPrompt(prompt);
  } else if (which == "confirmation") {
    ConfirmationRequest confirmation{.title = "轉帳確認",
                                     .card_absent = [] { return std::optional<bool>(false); }};
    FillTransfer(confirmation.texts);
    port.RunConfirmation(confirmation);
  } else if (which == "short-prompt") {
    prompt.kind = ReaderPromptKind::kShort;
    port.RunReaderPrompt(prompt);
  } else if (which == "detailed-prompt") {
    prompt.kind = ReaderPromptKind::kDetailed;
    prompt.instruction = "並依照字幕顯示需要按讀卡機上數字鍵輸入密碼";
    FillTransfer(prompt.texts);
    port.RunReaderPrompt(prompt);
  } else if (which == "message-box") {
    port.ShowMessageBox("卡已被拔出..請確認再試!", "訊息");
  } else {
    std::fprintf(stderr, "usage: dialog_gallery DIALOG\n");
    return 2;
  }
  return 0;
}
