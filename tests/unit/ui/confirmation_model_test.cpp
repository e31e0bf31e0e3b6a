/*
 * Drives CTransferDlg, a confirmation dialog that watches the card reader through the request's
 * card_absent query. Open ends at once with kTransferDlgNoCard when the card is out, OK becomes
 * usable only after two changes of presence, and a 45-tick countdown ends the dialog with
 * kTransferDlgTimedOut while the card stays out. A failed query counts as no change and keeps the
 * last look. Cancel wins at any time, and each Open starts afresh.
 */
#include "ui/models/confirmation_model.h"

#include <gtest/gtest.h>

#include <optional>

#include "engine/prompt_port.h"

namespace qvl {
namespace {

// The reader the dialog watches: the card in it or not, or a reader that
// cannot be asked.
struct Reader {
  bool card_present = true;
  bool fails = false;
  // Counts every call of card_absent, so a test can tell how often Open and Tick asked the reader.
  int queries = 0;

  ConfirmationRequest Request() {
    ConfirmationRequest request;
    // The query captures this, so the Reader must outlive every request and dialog built from it;
    // it returns nullopt while fails is set and otherwise whether the card is out.
    request.card_absent = [this]() -> std::optional<bool> {
      ++queries;
      if (fails) return std::nullopt;
      return !card_present;
    };
    return request;
  }
};

class ConfirmationTest : public ::testing::Test {
 protected:
  Reader reader_;
  // Member order matters here: reader_ is declared first so Request() runs on a built Reader, and
  // dialog_ comes after request_ so it is built from an initialized request.
  const ConfirmationRequest request_ = reader_.Request();
  CTransferDlg dialog_{request_};

  void TickWithCard(bool present) {
    reader_.card_present = present;
    dialog_.Tick();
  }
};

TEST_F(ConfirmationTest, NoCardAtOpeningEndsAtOnce) {
  reader_.card_present = false;
  EXPECT_FALSE(dialog_.Open());
  EXPECT_EQ(dialog_.result(), kTransferDlgNoCard);
}

TEST_F(ConfirmationTest, OpeningAsksTheReaderOnce) {
  ASSERT_TRUE(dialog_.Open());
  EXPECT_EQ(reader_.queries, 1);
  dialog_.Tick();
  EXPECT_EQ(reader_.queries, 2);
}

TEST_F(ConfirmationTest, OkIsUsableOnlyAfterTheCardWentOutAndCameBack) {
  ASSERT_TRUE(dialog_.Open());
  EXPECT_FALSE(dialog_.ok_enabled());
  dialog_.Ok();
  EXPECT_FALSE(dialog_.closed());
  // The first tick sees the card still present, which is no change; the second sees it out and is
  // the first change.
  TickWithCard(true);
  TickWithCard(false);
  EXPECT_EQ(dialog_.changes(), 1u);
  dialog_.Ok();
  EXPECT_FALSE(dialog_.closed());
  TickWithCard(false);
  // Out then in again makes the second change, and two changes are what OK needs.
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
  // The countdown value falls on that tick, but its text is not refreshed on a tick where presence
  // changed.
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
  // Starting from 45, the dialog closes on the 45th tick with the card out.
  EXPECT_EQ(ticks, 45);
  EXPECT_EQ(dialog_.result(), kTransferDlgTimedOut);
  EXPECT_FALSE(dialog_.ok_enabled());
}

TEST_F(ConfirmationTest, CancelEndsTheDialogAtAnyTime) {
  for (int ticks_before : {0, 1, 10, 44}) {
    CTransferDlg dialog(request_);
    reader_.card_present = true;
    ASSERT_TRUE(dialog.Open());
    for (int i = 0; i < ticks_before; ++i) dialog.Tick();
    dialog.Cancel();
    // Ok after Cancel leaves the result as Cancel.
    dialog.Ok();
    EXPECT_EQ(dialog.result(), kTransferDlgCancel) << ticks_before;
  }
}

TEST_F(ConfirmationTest, FailedQueriesCountAsNoChange) {
  reader_.fails = true;
  ASSERT_TRUE(dialog_.Open()) << "a reader that cannot be asked is not an absent card";
  for (int i = 0; i < 10; ++i) dialog_.Tick();
  EXPECT_EQ(dialog_.changes(), 0u);
  // The countdown falls even while queries fail: 45 minus 10 ticks gives "35".
  EXPECT_EQ(dialog_.countdown_text(), "35");

  reader_.fails = false;
  TickWithCard(false);
  EXPECT_EQ(dialog_.changes(), 1u);
  reader_.fails = true;
  dialog_.Tick();
  EXPECT_EQ(dialog_.changes(), 1u) << "the last look stays: card out";
  reader_.fails = false;
  TickWithCard(true);
  EXPECT_TRUE(dialog_.ok_enabled());

  // A default request carries no query at all.
  const ConfirmationRequest no_query;
  CTransferDlg dialog(no_query);
  EXPECT_TRUE(dialog.Open()) << "no way to ask counts as present";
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

}  // namespace
}  // namespace qvl
