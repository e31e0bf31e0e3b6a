// The production prompt backend where no display can be opened: nothing is
// shown, asked or sent.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/keypad_input.h"
#include "fake_pcsc.h"
#include "ui/gtk/gtk_prompts.h"
#include "ui/models/confirmation_model.h"
#include "ui/models/reader_prompt_model.h"

namespace qvl {
namespace {

using testing::PromptFixtureSession;

class NoDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
  }
  GtkPromptPort port_;
  PromptFixtureSession fixture_{&port_};
};

TEST_F(NoDisplayTest, TheKeypadReportsNotShownAndKeepsTheValues) {
  CardSession& session = fixture_.session;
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
  CTwoReaderShowN prompt(fixture_.session);
  prompt.reader_type = 2;
  prompt.command = {"00", "E2", "10", "80", "01", "41", "00"};
  EXPECT_EQ(prompt.DoModal(), kPromptCancel);

  CTwoReaderShow pin_prompt(fixture_.session);
  pin_prompt.reader_type = 3;
  pin_prompt.pin = "1234";
  EXPECT_EQ(pin_prompt.DoModal(), kPromptCancel);

  CTransferDlg dialog(fixture_.session);
  EXPECT_EQ(dialog.DoModal(), kTransferDlgCancel);
  EXPECT_EQ(port_.ShowMessageBox("text", "caption"), 0);

  EXPECT_TRUE(fixture_.pcsc.sent.empty());
  EXPECT_TRUE(fixture_.pcsc.status_queries.empty());
}

}  // namespace
}  // namespace qvl
