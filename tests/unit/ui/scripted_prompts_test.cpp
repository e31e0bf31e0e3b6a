/*
 * Tests ScriptedPrompts, the prompt port that plays scripted user actions instead of showing
 * dialogs. Expect queues one script per dialog. Each step is a tick, an action and an optional
 * argument, and each Run call consumes the next script. Every dialog shown is recorded as a
 * ShownPrompt with its dialog id, texts and the tick it ended on. Card moves go through a hook
 * that the fixture turns into the fake reader's card_present, so a confirmation's card_absent
 * check sees them. Keypad layouts come from an injected DigitGenerator.
 */
#include "ui/scripted/scripted_prompts.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/card_commands.h"
#include "engine/reader_pad.h"
#include "engine/readers.h"
#include "scripted_session.h"
#include "sequence_generator.h"

namespace qvl {
namespace {

using enum UserAction;
using testing::SequenceGenerator;
using testing_support::ScriptedCardSession;

class ScriptedPromptsTest : public ::testing::Test {
 protected:
  ScriptedPromptsTest() {
    // Only kInsertCard leaves a card in the reader; any other move, such as kPullCard, sets
    // card_present to false.
    prompts_.set_card_hook([this](UserAction move) {
      moves_.push_back(move);
      fixture_.pcsc.card_present = move == kInsertCard;
    });
  }
  // The confirmation dialog watching the fixture's reader.
  static ConfirmationRequest Confirmation(ScriptedCardSession& fixture) {
    ConfirmationRequest request;
    request.card_absent = [&fixture] {
      return IsCardAbsent(fixture.session, fixture.session.ReaderName);
    };
    return request;
  }

  // A transaction prompt whose job sends a VERIFY on the fixture's card.
  int32_t ShowPrompt(ReaderPromptRequest request) {
    // Replaces any job in the copied request, so each prompt sends one VERIFY. The job's result is
    // whatever PadResult makes of the card's answer.
    request.job = [this] {
      return PadResult(ExchangeApdu(fixture_.session, card_commands::VerifyPin("1234")),
                       ReaderPromptKind::kShort);
    };
    return prompts_.RunReaderPrompt(request);
  }

  ScriptedPrompts prompts_;
  // Declared after prompts_ so that the port exists when the fixture takes its address, because
  // members are built in declaration order.
  ScriptedCardSession fixture_{&prompts_};
  std::vector<UserAction> moves_;
};

TEST_F(ScriptedPromptsTest, KeypadClicksPositionsOrDigitsWithTheInjectedGenerator) {
  SequenceGenerator generator({7, 7, 7});  // 7 8 9 0 1 2 3 4 5 6
  prompts_.set_digit_generator(&generator);
  // With the layout in the generator's comment, position 0 holds 7, so the first two clicks enter
  // 74. Clear drops them. Then digit 1 and position 9, which holds 6, leave 16.
  prompts_.Expect({{0, kClickPosition, 0},
                   {0, kClickDigit, 4},
                   {0, kClear},
                   {0, kClickDigit, 1},
                   {0, kClickPosition, 9},
                   {0, kOk}});
  const KeypadResult entry = prompts_.RunKeypad();
  EXPECT_EQ(entry.outcome, kKeypadOk);
  EXPECT_EQ(entry.digits, "16");
  ASSERT_EQ(prompts_.shown().size(), 1u);
  EXPECT_EQ(prompts_.shown()[0].dialog, kKeypadDialog);
}

TEST_F(ScriptedPromptsTest, AScriptThatLeavesADialogOpenEndsItWithEscape) {
  SequenceGenerator generator({0});
  prompts_.set_digit_generator(&generator);
  // The script runs out with the keypad still open, so the port ends it with Escape, and the
  // digits typed are discarded.
  prompts_.Expect({{0, kClickPosition, 1}});
  const KeypadResult entry = prompts_.RunKeypad();
  EXPECT_EQ(entry.outcome, kKeypadCancel);
  EXPECT_EQ(entry.digits, "") << "only a confirmed entry is handed back";

  // A prompt with no job and no script would never close by itself; the tick limit ends it after
  // 30 ticks as a cancel.
  prompts_.set_max_ticks(30);
  const ReaderPromptRequest no_job{.kind = ReaderPromptKind::kPin, .reader_type = 1};
  EXPECT_EQ(prompts_.RunReaderPrompt(no_job), kPromptCancel);
  EXPECT_EQ(prompts_.shown().back().ticks, 30);
}

TEST_F(ScriptedPromptsTest, ReaderPromptActionsFollowTheirTick) {
  // Escape after the second tick comes before the job.
  prompts_.Expect({{2, kEscape}});
  EXPECT_EQ(ShowPrompt({.kind = ReaderPromptKind::kShort, .reader_type = 2}), kPromptCancel);
  EXPECT_TRUE(fixture_.pcsc.Commands().empty());

  // Escape after the third tick comes too late: the job has run.
  fixture_.pcsc.Apdu("0020001008 1234FFFFFFFFFFFF", "9000");
  prompts_.Expect({{3, kEscape}});
  EXPECT_EQ(ShowPrompt({.kind = ReaderPromptKind::kShort,
                        .title = "title",
                        .instruction = "line",
                        .reader_type = 2}),
            0x9000);
  EXPECT_EQ(fixture_.pcsc.Commands().size(), 1u);

  const ShownPrompt& shown = prompts_.shown().back();
  EXPECT_EQ(shown.dialog, 105);
  EXPECT_EQ(shown.title, "title");
  EXPECT_EQ(shown.instruction, "line");
  EXPECT_EQ(shown.reader_type, 2);
  EXPECT_EQ(shown.ticks, 3);
}

TEST_F(ScriptedPromptsTest, ConfirmationFollowsTheCardMovesThroughTheHook) {
  ConfirmationRequest dialog = Confirmation(fixture_);
  dialog.title = "轉帳";
  dialog.texts.values = {"004/1", "", "2024/01/02 03:04:05", "1,500"};
  // The dialog only ends at tick 5, so the earlier OKs did not close it. The pull at tick 2 and
  // the insert at tick 4 reach the hook in that order.
  prompts_.Expect({{1, kOk}, {2, kPullCard}, {4, kInsertCard}, {4, kOk}, {5, kOk}});
  EXPECT_EQ(prompts_.RunConfirmation(dialog), kTransferDlgOk);
  EXPECT_EQ(moves_, (std::vector<UserAction>{kPullCard, kInsertCard}));
  const ShownPrompt& shown = prompts_.shown().back();
  EXPECT_EQ(shown.dialog, kTransferDialog);
  EXPECT_EQ(shown.ticks, 5);
  EXPECT_EQ(shown.texts.values[3], "1,500");
  EXPECT_EQ(shown.title, "轉帳");
}

TEST_F(ScriptedPromptsTest, ConfirmationEndsAloneByCountdownOrMissingCard) {
  const ConfirmationRequest dialog = Confirmation(fixture_);
  // With no script, the dialog runs its whole countdown of 45 ticks.
  EXPECT_EQ(prompts_.RunConfirmation(dialog), kTransferDlgTimedOut);
  EXPECT_EQ(prompts_.shown().back().ticks, 45);

  fixture_.pcsc.card_present = false;
  // With no card, the dialog ends before its first tick, at tick 0.
  EXPECT_EQ(prompts_.RunConfirmation(dialog), kTransferDlgNoCard);
  EXPECT_EQ(prompts_.shown().back().ticks, 0);
}

TEST_F(ScriptedPromptsTest, MessageBoxesAreAcknowledgedWithoutTakingAScript) {
  prompts_.Expect({{0, kEscape}});
  EXPECT_EQ(prompts_.ShowMessageBox("卡已被拔出..請確認再試!", "訊息"), kMessageBoxOk);
  // A message box is acknowledged without touching the queue, so the Escape script stays for the
  // next dialog.
  EXPECT_EQ(prompts_.pending_scripts(), 1u);
  const ShownPrompt& shown = prompts_.shown().back();
  EXPECT_EQ(shown.dialog, kMessageBoxDialog);
  EXPECT_EQ(shown.title, "訊息");
  EXPECT_EQ(shown.instruction, "卡已被拔出..請確認再試!");
}

TEST_F(ScriptedPromptsTest, AMessageBoxCanCarryTheUsersNextCardMove) {
  fixture_.pcsc.card_present = false;
  // The move is applied once, by the next message box only. The second box below leaves moves_
  // unchanged.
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
    // Trace: showings 0 and 1 end with kTransferDlgNoCard and a notice each. That reaches the
    // limit of two idle boxes, so showing 2 is cancelled as if no display were there, and the loop
    // stops.
    results.push_back(prompts_.RunConfirmation(Confirmation(fixture_)));
    if (results.back() != kTransferDlgNoCard) break;
    prompts_.ShowMessageBox("卡已被拔出..請確認再試!", "訊息");
  }
  EXPECT_EQ(results,
            (std::vector<int32_t>{kTransferDlgNoCard, kTransferDlgNoCard, kTransferDlgCancel}));

  // A driven dialog in between shows the user is still there.
  ScriptedPrompts fresh;
  ScriptedCardSession other{&fresh};
  fresh.set_max_idle_message_boxes(2);
  const ConfirmationRequest present = Confirmation(other);
  fresh.ShowMessageBox("a", "b");
  // The card is present here, so each confirmation runs to its timeout and, judging by the second
  // result, resets the idle count that the notices build up.
  EXPECT_EQ(fresh.RunConfirmation(present), kTransferDlgTimedOut);
  fresh.ShowMessageBox("a", "b");
  EXPECT_EQ(fresh.RunConfirmation(present), kTransferDlgTimedOut);
}

TEST_F(ScriptedPromptsTest, WithoutADisplayNothingIsShownOrSent) {
  // Every entry point then reports its not-shown value, and nothing reaches the reader or the
  // record of shown dialogs.
  prompts_.set_display(false);
  EXPECT_EQ(prompts_.RunKeypad().outcome, kKeypadNotShown);
  EXPECT_EQ(ShowPrompt({.kind = ReaderPromptKind::kDetailed, .reader_type = 2}), kPromptCancel);
  EXPECT_EQ(prompts_.RunConfirmation(Confirmation(fixture_)), kTransferDlgCancel);
  EXPECT_EQ(prompts_.ShowMessageBox("x", "y"), 0);
  EXPECT_TRUE(fixture_.pcsc.Commands().empty());
  EXPECT_TRUE(fixture_.pcsc.status_queries.empty());
  EXPECT_TRUE(prompts_.shown().empty());
}

}  // namespace
}  // namespace qvl
