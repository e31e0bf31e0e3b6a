#include "ui/scripted/scripted_prompts.h"

#include <gtest/gtest.h>

#include <vector>

#include "fake_pcsc.h"
#include "sequence_generator.h"
#include "ui/models/confirmation_model.h"
#include "ui/models/keypad_model.h"
#include "ui/models/reader_prompt_model.h"

namespace qvl {
namespace {

using enum UserAction;
using testing::PromptFixtureSession;
using testing::SequenceGenerator;

class ScriptedPromptsTest : public ::testing::Test {
 protected:
  ScriptedPromptsTest() {
    prompts_.set_card_hook([this](UserAction move) {
      moves_.push_back(move);
      fixture_.pcsc.card_present = move == kInsertCard;
    });
  }
  ScriptedPrompts prompts_;
  PromptFixtureSession fixture_{&prompts_};
  std::vector<UserAction> moves_;
};

TEST_F(ScriptedPromptsTest, KeypadClicksPositionsOrDigitsWithTheInjectedGenerator) {
  SequenceGenerator generator({7, 7, 7});  // 7 8 9 0 1 2 3 4 5 6
  prompts_.set_digit_generator(&generator);
  prompts_.Expect({{0, kClickPosition, 0},
                   {0, kClickDigit, 4},
                   {0, kClear},
                   {0, kClickDigit, 1},
                   {0, kClickPosition, 9},
                   {0, kOk}});
  CInputDlg keypad(*prompts_.KeypadDigits());
  EXPECT_EQ(keypad.DoModal(&prompts_), kKeypadOk);
  EXPECT_EQ(keypad.EntryText(), "16");
  ASSERT_EQ(prompts_.shown().size(), 1u);
  EXPECT_EQ(prompts_.shown()[0].dialog, kKeypadDialog);
}

TEST_F(ScriptedPromptsTest, AScriptThatLeavesADialogOpenEndsItWithEscape) {
  SequenceGenerator generator({0});
  CInputDlg keypad(generator);
  prompts_.Expect({{0, kClickPosition, 1}});
  EXPECT_EQ(keypad.DoModal(&prompts_), kKeypadCancel);

  prompts_.set_max_ticks(30);
  CTwoReaderShow prompt(fixture_.session);
  prompt.reader_type = 1;  // no job
  EXPECT_EQ(prompt.DoModal(), kPromptCancel);
  EXPECT_EQ(prompts_.shown().back().ticks, 30);
}

TEST_F(ScriptedPromptsTest, ReaderPromptActionsFollowTheirTick) {
  // Escape after the second tick comes before the job.
  prompts_.Expect({{2, kEscape}});
  CTWOREADERSHOW1 early(fixture_.session);
  early.reader_type = 2;
  EXPECT_EQ(early.DoModal(), kPromptCancel);
  EXPECT_TRUE(fixture_.pcsc.sent.empty());

  // Escape after the third tick comes too late: the job has run.
  fixture_.pcsc.Answer("9000");
  prompts_.Expect({{3, kEscape}});
  CTWOREADERSHOW1 late(fixture_.session);
  late.reader_type = 2;
  late.title = "title";
  late.instruction = "line";
  EXPECT_EQ(late.DoModal(), 0x9000);
  EXPECT_EQ(fixture_.pcsc.sent.size(), 1u);

  const ShownPrompt& shown = prompts_.shown().back();
  EXPECT_EQ(shown.dialog, 105);
  EXPECT_EQ(shown.title, "title");
  EXPECT_EQ(shown.instruction, "line");
  EXPECT_EQ(shown.reader_type, 2);
  EXPECT_EQ(shown.ticks, 3);
}

TEST_F(ScriptedPromptsTest, ConfirmationFollowsTheCardMovesThroughTheHook) {
  CTransferDlg dialog(fixture_.session);
  dialog.title = "轉帳";
  dialog.texts.values = {"004/1", "", "2024/01/02 03:04:05", "1,500"};
  prompts_.Expect({{1, kOk}, {2, kPullCard}, {4, kInsertCard}, {4, kOk}, {5, kOk}});
  EXPECT_EQ(dialog.DoModal(), kTransferDlgOk);
  EXPECT_EQ(moves_, (std::vector<UserAction>{kPullCard, kInsertCard}));
  const ShownPrompt& shown = prompts_.shown().back();
  EXPECT_EQ(shown.dialog, kTransferDialog);
  EXPECT_EQ(shown.ticks, 5);
  EXPECT_EQ(shown.texts.values[3], "1,500");
  EXPECT_EQ(shown.title, "轉帳");
}

TEST_F(ScriptedPromptsTest, ConfirmationEndsAloneByCountdownOrMissingCard) {
  CTransferDlg dialog(fixture_.session);
  EXPECT_EQ(dialog.DoModal(), kTransferDlgTimedOut);
  EXPECT_EQ(prompts_.shown().back().ticks, 45);

  fixture_.pcsc.card_present = false;
  EXPECT_EQ(dialog.DoModal(), kTransferDlgNoCard);
  EXPECT_EQ(prompts_.shown().back().ticks, 0);
}

TEST_F(ScriptedPromptsTest, MessageBoxesAreAcknowledgedWithoutTakingAScript) {
  prompts_.Expect({{0, kEscape}});
  EXPECT_EQ(prompts_.ShowMessageBox("卡已被拔出..請確認再試!", "訊息"), kMessageBoxOk);
  EXPECT_EQ(prompts_.pending_scripts(), 1u);
  const ShownPrompt& shown = prompts_.shown().back();
  EXPECT_EQ(shown.dialog, kMessageBoxDialog);
  EXPECT_EQ(shown.title, "訊息");
  EXPECT_EQ(shown.instruction, "卡已被拔出..請確認再試!");
}

TEST_F(ScriptedPromptsTest, AMessageBoxCanCarryTheUsersNextCardMove) {
  fixture_.pcsc.card_present = false;
  prompts_.AfterNextMessageBox(kInsertCard);
  EXPECT_EQ(prompts_.ShowMessageBox("卡已被拔出..請確認再試!", "訊息"), kMessageBoxOk);
  EXPECT_EQ(moves_, std::vector<UserAction>{kInsertCard});
  EXPECT_TRUE(fixture_.pcsc.card_present);
  EXPECT_EQ(prompts_.ShowMessageBox("again", "訊息"), kMessageBoxOk);
  EXPECT_EQ(moves_.size(), 1u) << "one move per box";
}

TEST_F(ScriptedPromptsTest, AnIdleLoopOfNoticesEndsWithTheDisplayGone) {
  // A dialog that ends at once and a notice, over and over, as a caller
  // that waits for a card nobody inserts.
  fixture_.pcsc.card_present = false;
  prompts_.set_max_idle_message_boxes(2);
  std::vector<int32_t> results;
  for (int showing = 0; showing < 5; ++showing) {
    CTransferDlg dialog(fixture_.session);
    results.push_back(dialog.DoModal());
    if (results.back() != kTransferDlgNoCard) break;
    prompts_.ShowMessageBox("卡已被拔出..請確認再試!", "訊息");
  }
  EXPECT_EQ(results,
            (std::vector<int32_t>{kTransferDlgNoCard, kTransferDlgNoCard, kTransferDlgCancel}));

  // A driven dialog in between shows the user is still there.
  ScriptedPrompts fresh;
  PromptFixtureSession other{&fresh};
  fresh.set_max_idle_message_boxes(2);
  CTransferDlg present(other.session);
  fresh.ShowMessageBox("a", "b");
  EXPECT_EQ(present.DoModal(), kTransferDlgTimedOut);
  fresh.ShowMessageBox("a", "b");
  EXPECT_EQ(present.DoModal(), kTransferDlgTimedOut);
}

TEST_F(ScriptedPromptsTest, WithoutADisplayNothingIsShownOrSent) {
  prompts_.set_display(false);
  SequenceGenerator generator({0});
  CInputDlg keypad(generator);
  EXPECT_EQ(keypad.DoModal(&prompts_), kKeypadNotShown);
  CTwoReaderShowN prompt(fixture_.session);
  prompt.reader_type = 2;
  EXPECT_EQ(prompt.DoModal(), kPromptCancel);
  CTransferDlg dialog(fixture_.session);
  EXPECT_EQ(dialog.DoModal(), kTransferDlgCancel);
  EXPECT_EQ(prompts_.ShowMessageBox("x", "y"), 0);
  EXPECT_TRUE(fixture_.pcsc.sent.empty());
  EXPECT_TRUE(fixture_.pcsc.status_queries.empty());
  EXPECT_TRUE(prompts_.shown().empty());
}

}  // namespace
}  // namespace qvl
