// The production prompt backend where no display can be opened: nothing is
// shown, asked or sent.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/card_commands.h"
#include "engine/keypad_input.h"
#include "engine/reader_pad.h"
#include "engine/readers.h"
#include "scripted_session.h"
#include "ui/gtk/dialog_window.h"
#include "ui/gtk/gtk_prompts.h"

namespace qvl {
namespace {

using testing_support::ScriptedCardSession;

// Runs each prompt entry point of the real GTK port with no display available, and checks that the
// card is never used.
class NoDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both display variables are cleared so that no window can open even when the tests run inside
    // a desktop session.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
  }
  GtkPromptPort port_;
  // fixture_ is built after port_ and is wired to it, as members are built in declaration order.
  ScriptedCardSession fixture_{&port_};
};

TEST_F(NoDisplayTest, TheKeypadReportsNotShownAndKeepsTheValues) {
  CardSession& session = fixture_.session;
  // The session is filled in as a real keypad entry would need it. Without a display, DoInput
  // returns 0 and leaves the values as they were.
  session.KeyCharTable = std::string(1000, 'K');
  session.NonoKey = "N0n0K3yF0rT3st!!";
  session.SessionKey = "B16848BF7593CED5399C731E9539FA3E";
  session.Value = "12";
  session.ValueTAC = "AB";
  EXPECT_EQ(DoInput(session), 0);
  EXPECT_EQ(session.Value, "12");
  EXPECT_EQ(session.ValueTAC, "AB");
}

TEST_F(NoDisplayTest, PromptsCountAsCancelledWithoutTouchingTheCard) {
  CardSession& session = fixture_.session;
  TransactionPadJob job{.kind = ReaderPromptKind::kDetailed,
                        .reader_type = 2,
                        .command = card_commands::ComputeTac("A", 1)};
  ReaderPromptRequest prompt{.kind = ReaderPromptKind::kDetailed, .reader_type = 2};
  // Running the job would send the ComputeTac command, which would show up in pcsc.Commands.
  prompt.job = [&] { return job.Run(session); };
  EXPECT_EQ(port_.RunReaderPrompt(prompt), kPromptCancel);

  const PinPadJob pin_job{.reader_type = 3, .pin = "1234"};
  ReaderPromptRequest pin_prompt{.kind = ReaderPromptKind::kPin, .reader_type = 3};
  pin_prompt.job = [&] { return pin_job.Run(session); };
  EXPECT_EQ(port_.RunReaderPrompt(pin_prompt), kPromptCancel);

  ConfirmationRequest dialog;
  // Calling card_absent would query the reader's status, which status_queries would record.
  dialog.card_absent = [&] { return IsCardAbsent(session, session.ReaderName); };
  EXPECT_EQ(port_.RunConfirmation(dialog), kTransferDlgCancel);
  // The message box reports 0, not an OK code, when nothing could be shown.
  EXPECT_EQ(port_.ShowMessageBox("text", "caption"), 0);

  EXPECT_TRUE(fixture_.pcsc.Commands().empty());
  EXPECT_TRUE(fixture_.pcsc.status_queries.empty());
}

TEST(Displayable, RepairsWhatIsNotUtf8AndKeepsTheRest) {
  EXPECT_EQ(gtkui::Displayable("轉帳確認"), "轉帳確認");
  EXPECT_EQ(gtkui::Displayable(""), "");
  EXPECT_EQ(gtkui::Displayable("\xff"), "\uFFFD");
  // Each byte of the truncated three-byte sequence gets its own U+FFFD, so two marks follow the
  // intact "1,500".
  EXPECT_EQ(gtkui::Displayable("1,500\xe9\x9b"), "1,500\uFFFD\uFFFD");
}

}  // namespace
}  // namespace qvl
