// The production GTK dialogs under a real display, driven by real pointer
// and keyboard input.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "engine/card_commands.h"
#include "engine/card_session.h"
#include "engine/keypad_input.h"
#include "engine/pin.h"
#include "engine/reader_pad.h"
#include "engine/readers.h"
#include "engine/result_codes.h"
#include "screen_driver.h"
#include "ui/gtk/gtk_prompts.h"
#include "ui/gtk/views.h"
#include "ui/models/confirmation_model.h"

namespace qvl {
namespace {

using gui_test::ScreenDriver;

// The dialog tests need the display the test command provides: a missing
// one is a failure, not a reason to pass.
#define REQUIRE_DISPLAY()                  \
  ASSERT_TRUE(gui_test::OpenTestDisplay()) \
      << "no display: the test command starts Xvfb (scripts/test)"

constexpr int kOk = 1;
constexpr int kKeypadPositionIds[] = {405, 406, 407, 408, 409, 410, 411, 412, 413, 415};

// A reader whose card the test script takes out and puts back; it answers
// presence queries from the dialog's thread and counts what it answered.
class PresencePort : public PcscPort {
 public:
  std::atomic<bool> present{true};
  std::atomic<int> answered_absent{0};
  std::atomic<int> answered_present{0};
  std::atomic<int> transmits{0};

  int32_t GetStatusChange(PcscContext, uint32_t, ReaderStateQuery* states,
                          uint32_t count) override {
    const bool now = present;
    for (uint32_t i = 0; i < count; ++i) states[i].event_state = now ? kStatePresent : 0x10;
    ++(now ? answered_present : answered_absent);
    return 0;
  }
  int32_t Transmit(PcscHandle, uint32_t, const uint8_t*, uint32_t, uint8_t*, uint32_t*) override {
    ++transmits;
    return AsResult(kScardRemovedCard);
  }
  int32_t EstablishContext(uint32_t, PcscContext*) override { return 0; }
  int32_t ReleaseContext(PcscContext) override { return 0; }
  int32_t ListReaders(PcscContext, char*, uint32_t*) override { return 0; }
  int32_t Connect(PcscContext, const char*, uint32_t, uint32_t, PcscHandle*, uint32_t*) override {
    return 0;
  }
  int32_t Disconnect(PcscHandle, uint32_t) override { return 0; }
};

// Waits (briefly polling) until counter exceeds floor.
bool WaitAbove(const std::atomic<int>& counter, int floor) {
  for (int i = 0; i < 1000; ++i) {
    if (counter > floor) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

Settings WithKeyTable() {
  Settings settings;
  settings.key_char_table = std::string(1000, 'K');
  return settings;
}

// A session whose session key opens (the work key "ATM1234567890XYZ" sealed
// under the nono key "N0n0K3yF0rT3st!!").
void GiveSessionKey(CardSession& session) {
  session.NonoKey = "N0n0K3yF0rT3st!!";
  session.SessionKey = "B16848BF7593CED5399C731E9539FA3E";
}

TEST(KeypadOnScreen, ClickingEveryPositionOnceEntersEveryDigitOnce) {
  REQUIRE_DISPLAY();
  std::vector<int> controls(std::begin(kKeypadPositionIds), std::end(kKeypadPositionIds));
  controls.push_back(kOk);
  ScreenDriver driver(controls);
  GtkPromptPort port(driver.Options());
  CardSession session(SessionPorts{nullptr, nullptr, &port, nullptr}, WithKeyTable());
  GiveSessionKey(session);

  driver.Run([](ScreenDriver& screen) {
    for (int id : kKeypadPositionIds) EXPECT_TRUE(screen.Click(id)) << id;
    EXPECT_TRUE(screen.Click(kOk));
  });
  const int32_t result = DoInput(session);
  driver.Finish();

  EXPECT_EQ(result, 0);
  std::string sorted = session.Value;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, "0123456789") << session.Value;
  EXPECT_EQ(session.ValueTAC.size(), 32u);
  EXPECT_EQ(session.ValueTAC.find_first_not_of("0123456789ABCDEF"), std::string::npos);
}

TEST(KeypadOnScreen, EscapeCancels) {
  REQUIRE_DISPLAY();
  ScreenDriver driver({kKeypadPositionIds[0]});
  GtkPromptPort port(driver.Options());
  CardSession session(SessionPorts{nullptr, nullptr, &port, nullptr}, WithKeyTable());
  GiveSessionKey(session);
  session.Value = "earlier";

  driver.Run([](ScreenDriver& screen) {
    EXPECT_TRUE(screen.Click(kKeypadPositionIds[0]));
    EXPECT_TRUE(screen.Key("Escape"));
  });
  const int32_t result = DoInput(session);
  driver.Finish();

  EXPECT_EQ(result, kUserCancel);
  EXPECT_EQ(session.Value, "earlier");
}

TEST(ConfirmationOnScreen, OkStaysDisabledUntilTheCardWentOutAndCameBack) {
  REQUIRE_DISPLAY();
  ScreenDriver driver({kOk});
  const GtkPromptOptions options = driver.Options(/*tick_ms=*/200);
  PresencePort reader;
  CardSession session(SessionPorts{&reader, nullptr, nullptr, nullptr}, Settings{});
  session.Context = 1;
  const ConfirmationRequest request{.title = "轉帳確認", .card_absent = [&session] {
                                      return IsCardAbsent(session, session.ReaderName);
                                    }};
  CTransferDlg dialog(request);

  driver.Run([&reader](ScreenDriver& screen) {
    // OK while the card never moved: nothing happens, the dialog keeps asking.
    EXPECT_TRUE(screen.Click(kOk));
    EXPECT_TRUE(WaitAbove(reader.answered_present, reader.answered_present + 1));
    reader.present = false;
    EXPECT_TRUE(WaitAbove(reader.answered_absent, 0));
    EXPECT_TRUE(screen.Click(kOk));  // card out: still disabled
    const int present_before = reader.answered_present;
    reader.present = true;
    EXPECT_TRUE(WaitAbove(reader.answered_present, present_before));
    EXPECT_TRUE(screen.Click(kOk));
  });
  const int32_t result = gtkui::RunConfirmationView(dialog, options);
  driver.Finish();

  EXPECT_EQ(result, kTransferDlgOk);
  EXPECT_EQ(dialog.changes(), 2u);
  EXPECT_EQ(reader.transmits, 0);
}

// A page may hand over any bytes (a fee name through the ActiveX control,
// say): the dialog shows them as valid text, invalid sequences repaired.
TEST(ConfirmationOnScreen, TextsThatAreNotUtf8AreShownRepaired) {
  REQUIRE_DISPLAY();
  ConfirmationRequest request{.title = "繳費\xff",
                              .card_absent = [] { return std::optional<bool>(false); }};
  request.texts.values = {"004/1", "\xe9\x9b\xbb\xff", "2024/01/02", "1,500"};
  CTransferDlg dialog(request);
  std::string title, value;
  GtkPromptOptions options;
  options.tick_ms = 60000;
  options.shown = [&](GtkWindow* window, int32_t) {
    title = gtk_window_get_title(window);
    value = gtk_label_get_text(GTK_LABEL(FindDialogControl(window, 206)));
    dialog.Cancel();
  };
  gtkui::RunConfirmationView(dialog, options);
  EXPECT_EQ(title, "繳費\uFFFD");
  EXPECT_EQ(value, "電\uFFFD");
}

TEST(ReaderPromptOnScreen, EscapeBeforeTheJobSendsNothing) {
  REQUIRE_DISPLAY();
  ScreenDriver driver({});
  // Ticks far apart: the job cannot come before the key.
  GtkPromptPort port(driver.Options(/*tick_ms=*/60000));
  PresencePort reader;
  CardSession session(SessionPorts{&reader, nullptr, &port, nullptr}, Settings{});
  session.Card = 7;
  TransactionPadJob job{.kind = ReaderPromptKind::kShort,
                        .reader_type = kPadReader,
                        .command = card_commands::ComputeTac("2500", 28)};
  ReaderPromptRequest prompt{
      .kind = ReaderPromptKind::kShort, .title = "轉帳確認", .reader_type = kPadReader};
  prompt.job = [&session, &job] { return job.Run(session); };

  driver.Run([](ScreenDriver& screen) { EXPECT_TRUE(screen.Key("Escape")); });
  const int32_t result = port.RunReaderPrompt(prompt);
  driver.Finish();

  EXPECT_EQ(result, kPromptCancel);
  EXPECT_EQ(reader.transmits, 0);
}

// A pad reader holds the VERIFY until the user has typed the PIN on it;
// this one holds it until the dialog has been drawn a few times more (or
// gives up after a while), and answers 90 00.
class WaitingPadReader : public PresencePort {
 public:
  explicit WaitingPadReader(const std::atomic<int>& draws) : draws_(draws) {}

  int32_t Transmit(PcscHandle, uint32_t, const uint8_t*, uint32_t, uint8_t* response,
                   uint32_t* length) override {
    const int before = draws_;
    for (int i = 0; i < 500 && draws_ < before + kDrawsWanted; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    draws_while_waiting = draws_ - before;
    response[0] = 0x90;
    response[1] = 0x00;
    *length = 2;
    return 0;
  }

  static constexpr int kDrawsWanted = 3;
  std::atomic<int> draws_while_waiting{-1};

 private:
  const std::atomic<int>& draws_;
};

gboolean CountDraw(GtkWidget*, cairo_t*, gpointer draws) {
  ++*static_cast<std::atomic<int>*>(draws);
  return FALSE;
}

// The desktop asks the window to repaint on every frame.
gboolean AskForRepaint(GtkWidget* window, GdkFrameClock*, gpointer) {
  gtk_widget_queue_draw(window);
  return G_SOURCE_CONTINUE;
}

TEST(ReaderPromptOnScreen, KeepsPaintingWhileTheReaderWaitsForThePin) {
  REQUIRE_DISPLAY();
  std::atomic<int> draws{0};
  GtkPromptOptions options;
  options.tick_ms = 50;
  options.shown = [&draws](GtkWindow* window, int32_t) {
    g_signal_connect_after(window, "draw", G_CALLBACK(CountDraw), &draws);
    gtk_widget_add_tick_callback(GTK_WIDGET(window), AskForRepaint, nullptr, nullptr);
  };
  GtkPromptPort port(options);
  WaitingPadReader reader(draws);
  CardSession session(SessionPorts{&reader, nullptr, &port, nullptr}, Settings{});
  session.Card = 7;
  session.ReaderType = kPadReader;

  EXPECT_EQ(VerifyPIN(session, "1234"), 0) << session.ErrorInfo;
  EXPECT_GE(reader.draws_while_waiting, WaitingPadReader::kDrawsWanted)
      << "the dialog did not paint while the card command waited";
}

}  // namespace
}  // namespace qvl
