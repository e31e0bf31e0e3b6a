#include "ui/models/confirmation_model.h"

#include <gtest/gtest.h>

#include "fake_pcsc.h"
#include "ui/prompts.h"

namespace qvl {
namespace {

using testing::PromptFixtureSession;

class ConfirmationTest : public ::testing::Test {
 protected:
  PromptFixtureSession fixture_;
  CTransferDlg dialog_{fixture_.session};

  void TickWithCard(bool present) {
    fixture_.pcsc.card_present = present;
    dialog_.Tick();
  }
};

TEST_F(ConfirmationTest, NoCardAtOpeningEndsAtOnce) {
  fixture_.pcsc.card_present = false;
  EXPECT_FALSE(dialog_.Open());
  EXPECT_EQ(dialog_.result(), kTransferDlgNoCard);
}

TEST_F(ConfirmationTest, PresenceIsOneImmediateQueryOfTheWatchedReader) {
  fixture_.session.ReaderName = "Virtual PCD 00 01";
  CTransferDlg dialog(fixture_.session);
  fixture_.session.Context = 42;  // a reconnect between construction and showing
  ASSERT_TRUE(dialog.Open());
  ASSERT_EQ(fixture_.pcsc.status_queries.size(), 1u);
  EXPECT_EQ(fixture_.pcsc.status_queries[0].reader, "Virtual PCD 00 01");
  EXPECT_EQ(fixture_.pcsc.status_queries[0].current_state, kStateUnaware);
  EXPECT_EQ(fixture_.pcsc.status_timeouts[0], kInfiniteTimeout);
  EXPECT_EQ(fixture_.pcsc.status_contexts[0], 42u);
}

TEST_F(ConfirmationTest, OkIsUsableOnlyAfterTheCardWentOutAndCameBack) {
  ASSERT_TRUE(dialog_.Open());
  EXPECT_FALSE(dialog_.ok_enabled());
  dialog_.Ok();
  EXPECT_FALSE(dialog_.closed());
  TickWithCard(true);
  TickWithCard(false);
  EXPECT_EQ(dialog_.changes(), 1u);
  dialog_.Ok();
  EXPECT_FALSE(dialog_.closed());
  TickWithCard(false);
  TickWithCard(true);
  EXPECT_EQ(dialog_.changes(), 2u);
  EXPECT_TRUE(dialog_.ok_enabled());
  TickWithCard(false);  // a further change keeps OK usable
  EXPECT_TRUE(dialog_.ok_enabled());
  dialog_.Ok();
  EXPECT_EQ(dialog_.result(), kTransferDlgOk);
}

TEST_F(ConfirmationTest, CardLeftOutRunsTheCountdownOut) {
  ASSERT_TRUE(dialog_.Open());
  EXPECT_EQ(dialog_.countdown_text(), "45");
  TickWithCard(false);
  EXPECT_EQ(dialog_.countdown(), 44);
  EXPECT_EQ(dialog_.countdown_text(), "45") << "not refreshed on the tick of a change";
  TickWithCard(false);
  EXPECT_EQ(dialog_.countdown_text(), "43");
  int ticks = 2;
  while (!dialog_.closed()) {
    TickWithCard(false);
    ++ticks;
    if (!dialog_.closed()) {
      EXPECT_EQ(dialog_.countdown_text(), std::to_string(45 - ticks));
    }
  }
  EXPECT_EQ(ticks, 45);
  EXPECT_EQ(dialog_.result(), kTransferDlgTimedOut);
  EXPECT_FALSE(dialog_.ok_enabled());
}

TEST_F(ConfirmationTest, CancelEndsTheDialogAtAnyTime) {
  for (int ticks_before : {0, 1, 10, 44}) {
    CTransferDlg dialog(fixture_.session);
    fixture_.pcsc.card_present = true;
    ASSERT_TRUE(dialog.Open());
    for (int i = 0; i < ticks_before; ++i) dialog.Tick();
    dialog.Cancel();
    dialog.Ok();
    EXPECT_EQ(dialog.result(), kTransferDlgCancel) << ticks_before;
  }
}

TEST_F(ConfirmationTest, FailedQueriesCountAsNoChange) {
  fixture_.pcsc.status_failure = AsResult(kScardNoService);
  ASSERT_TRUE(dialog_.Open()) << "a reader that cannot be asked is not an absent card";
  for (int i = 0; i < 10; ++i) dialog_.Tick();
  EXPECT_EQ(dialog_.changes(), 0u);
  EXPECT_EQ(dialog_.countdown_text(), "35");

  fixture_.pcsc.status_failure = 0;
  TickWithCard(false);
  EXPECT_EQ(dialog_.changes(), 1u);
  fixture_.pcsc.status_failure = AsResult(kScardNoService);
  dialog_.Tick();
  EXPECT_EQ(dialog_.changes(), 1u) << "the last look stays: card out";
  fixture_.pcsc.status_failure = 0;
  TickWithCard(true);
  EXPECT_TRUE(dialog_.ok_enabled());

  PromptFixtureSession no_context;
  no_context.session.Context.reset();
  CTransferDlg dialog(no_context.session);
  EXPECT_TRUE(dialog.Open());
  EXPECT_TRUE(no_context.pcsc.status_queries.empty());
}

TEST_F(ConfirmationTest, EachShowingStartsAfresh) {
  ASSERT_TRUE(dialog_.Open());
  TickWithCard(false);
  TickWithCard(true);
  dialog_.Ok();
  ASSERT_EQ(dialog_.result(), kTransferDlgOk);
  ASSERT_TRUE(dialog_.Open());
  EXPECT_FALSE(dialog_.closed());
  EXPECT_FALSE(dialog_.ok_enabled());
  EXPECT_EQ(dialog_.changes(), 0u);
  EXPECT_EQ(dialog_.countdown(), 45);
}

TEST_F(ConfirmationTest, WithoutAPromptPortTheDialogCountsAsCancelled) {
  EXPECT_EQ(dialog_.DoModal(), kTransferDlgCancel);
  EXPECT_TRUE(fixture_.pcsc.status_queries.empty());
}

}  // namespace
}  // namespace qvl
