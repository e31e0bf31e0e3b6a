// Ordinary readers: the transaction is confirmed by pulling the card out
// and putting it back while the confirmation dialog counts down; the user
// is scripted, the card moves through the emulator's control.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "engine/result_codes.h"
#include "flow_stack.h"
#include "ui/models/confirmation_model.h"

namespace qvl::flows_e2e {
namespace {

using enum UserAction;
using namespace field;

// The scripted user's ordinary confirmation for one showing of the dialog: the card pulled, put
// back, then OK, in that order.
const std::vector<ScriptStep> kOutInOk = {{1, kPullCard}, {2, kInsertCard}, {3, kOk}};
// The VERIFY command for kPin, with the PIN padded with F digits to eight bytes; it is looked for
// in the log to place the PIN check on the card put back.
const std::string kVerifyPin = "00200010081234FFFFFFFFFFFF";
// The ErrorInfo text the flow leaves when it finds no card; it is expected both after the run and
// at every message box shown.
const std::string kNotConnectedInfo = "Card is not connect (139d)";

// One confirmed run: the operation, the Kind input it runs with, and the exact record its
// compute-TAC command must carry.
struct ConfirmedCase {
  const Operation* operation;
  const char* kind;
  std::string record;
};

// Position of the first command starting with prefix (rfind at 0 is a starts-with test); when none
// matches it returns commands.size(), so a missing command sorts after every present one.
size_t IndexOf(const std::vector<std::string>& commands, const std::string& prefix) {
  return std::find_if(commands.begin(), commands.end(),
                      [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }) -
         commands.begin();
}

TEST_F(FlowsOnCardStack, TheSameCardPutBackConfirmsEveryOperation) {
  const ConfirmedCase cases[] = {
      {&kTransfer, "2", "2500" + kServer + kIn + kOut},
      {&kPayTax, "2", "2500" + kServer + "FT001" + kOut + kIn},
      {&kPayFee, "2", "2500" + kServer + kOut},
      {&kInsBorrow, "1", "2500" + kServer + kIn + kOut},
      {&kInsBorrow, "2", "2500" + kServer + kIn + kOut},
      {&kPayMoney, "2", "2500" + kServer + kMerchant + kOut},
      {&kNetbank, "2", "2500" + kOut + kFd + kChk + kDate + "07" + "A"},
  };
  // One connection serves every case: reinsert_file_ is empty, so each put-back returns the same
  // card and the session stays usable for the next operation.
  Connect(1);
  for (const ConfirmedCase& c : cases) {
    SCOPED_TRACE(std::string(c.operation->name) + " kind " + c.kind);
    Inputs inputs;
    inputs.kind = c.kind;
    // Emptying the log first leaves only this run's exchanges in the log taken after it.
    TakeExchanges();
    // Each Expect call scripts one showing of a dialog; here a single showing is queued for the
    // single confirmation.
    prompts_.Expect(kOutInOk);
    ASSERT_EQ(Run(*c.operation, std::string_view(kPin), inputs), 0) << session().ErrorInfo;
    const auto log = TakeExchanges();
    ExpectTacFrom(log, c.record);
    // The PIN is verified on the card put back, then the TAC is asked for.
    const auto commands = Commands(log);
    // VERIFY must come before compute-TAC, and compute-TAC must be the last command the card
    // received.
    EXPECT_LT(IndexOf(commands, kVerifyPin), IndexOf(commands, "00E21080"));
    EXPECT_EQ(IndexOf(commands, "00E21080"), commands.size() - 1);

    // The last prompt shown must be the confirmation dialog, with the texts of the non-detailed
    // dialog rather than the reader's prompt.
    const ShownPrompt& shown = prompts_.shown().back();
    EXPECT_EQ(shown.dialog, kTransferDialog);
    EXPECT_EQ(shown.result, kTransferDlgOk);
    const ShownTexts expected = ExpectedTexts(*c.operation, c.kind, /*detailed_prompt=*/false);
    EXPECT_EQ(shown.title, expected.title);
    ExpectShownTexts(shown.texts, expected.texts);
  }
  // Exactly one prompt per case: no case showed the dialog twice or raised a message box.
  EXPECT_EQ(prompts_.shown().size(), std::size(cases));
  EXPECT_TRUE(clock_.sleeps.empty()) << "the card was back before the reconnection";
}

TEST_F(FlowsOnCardStack, ADifferentCardPutBackIsRefusedAfterItsPinWasVerified) {
  reinsert_file_ = CardFile("own_state3.ini");  // the same PIN, another card number
  for (const Operation* operation : {&kTransfer, &kInsBorrow}) {
    SCOPED_TRACE(operation->name);
    StartWith(CardFile("own_state4.ini"));
    Connect(1);
    TakeExchanges();
    prompts_.Expect(kOutInOk);
    // own_state3 answers the same PIN, so VERIFY passes; the refusal comes afterwards, and no TAC
    // is computed.
    EXPECT_EQ(Run(*operation, std::string_view(kPin)), kCardChanged);
    EXPECT_EQ(session().ErrorInfo, "Card is Changed or Remove. (5035)");
    const auto log = TakeExchanges();
    const auto commands = Commands(log);
    const size_t verify = IndexOf(commands, kVerifyPin);
    // IndexOf returns commands.size() when no VERIFY was sent, which this assertion catches before
    // log[verify] is read.
    ASSERT_LT(verify, commands.size()) << "no VERIFY on the card put back";
    EXPECT_EQ(log[verify].response, "9000");
    EXPECT_EQ(FindComputeTac(log), nullptr);
    // The card number ending in 03 differs from kCardNo: the session now holds the number of the
    // card put back.
    EXPECT_EQ(session().CardNo, "00812345000000030000000000000003");
  }
}

struct EndedCase {
  const char* what;
  std::vector<ScriptStep> steps;
  int32_t dialog_result;
  int32_t result;
};

TEST_F(FlowsOnCardStack, CancelAndTheCountdownEndTheConfirmation) {
  // The empty script lets the dialog count down without input, which must end as a timeout rather
  // than a cancel.
  const EndedCase cases[] = {
      {"cancel", {{1, kEscape}}, kTransferDlgCancel, kUserCancel},
      {"cancel with the card out", {{1, kPullCard}, {2, kEscape}}, kTransferDlgCancel, kUserCancel},
      {"countdown out", {}, kTransferDlgTimedOut, kConfirmTimeout},
  };
  for (const Operation* operation : {&kTransfer, &kInsBorrow}) {
    for (const EndedCase& c : cases) {
      SCOPED_TRACE(std::string(operation->name) + ": " + c.what);
      StartWith(CardFile("own_state4.ini"));
      Connect(1);
      TakeExchanges();
      prompts_.Expect(c.steps);
      EXPECT_EQ(Run(*operation, std::string_view(kPin)), c.result);
      EXPECT_EQ(FindComputeTac(TakeExchanges()), nullptr);
      ASSERT_EQ(prompts_.shown().size(), 1u);
      EXPECT_EQ(prompts_.shown()[0].result, c.dialog_result);
      if (c.dialog_result == kTransferDlgTimedOut) {
        // A timed-out dialog must have run its full 45 ticks.
        EXPECT_EQ(prompts_.shown()[0].ticks, 45);
      }
    }
  }
}

// The user takes the card out just before the next confirmation dialog
// appears; everything else is the scripted user's. Records what ErrorInfo
// said when each message box was shown.
class PullBeforeConfirmation : public PromptPort {
 public:
  // pull runs once, just before the first confirmation dialog; every other prompt is passed
  // straight to the scripted user.
  PullBeforeConfirmation(ScriptedPrompts& user, CardSession& session, std::function<void()> pull)
      : user_(user), session_(session), pull_(std::move(pull)) {}

  KeypadResult RunKeypad() override { return user_.RunKeypad(); }
  int32_t RunReaderPrompt(const ReaderPromptRequest& request) override {
    return user_.RunReaderPrompt(request);
  }
  int32_t RunConfirmation(const ConfirmationRequest& request) override {
    // std::exchange clears pull_ before calling it, so later showings of the dialog find no card
    // move to make.
    if (pull_) std::exchange(pull_, nullptr)();
    return user_.RunConfirmation(request);
  }
  int32_t ShowMessageBox(std::string_view text, std::string_view caption) override {
    // ErrorInfo is captured before the scripted user handles the box, so it shows what the flow
    // had recorded when it raised the box.
    error_info_at_boxes.push_back(session_.ErrorInfo);
    return user_.ShowMessageBox(text, caption);
  }

  std::vector<std::string> error_info_at_boxes;

 private:
  ScriptedPrompts& user_;
  CardSession& session_;
  std::function<void()> pull_;
};

// Turns the shown prompts into a sequence: the result of each confirmation dialog, or kBox for any
// other prompt.
std::vector<int32_t> DialogsShown(const std::vector<ShownPrompt>& shown) {
  std::vector<int32_t> dialogs;
  for (const ShownPrompt& prompt : shown) {
    dialogs.push_back(prompt.dialog == kTransferDialog ? prompt.result : -1);
  }
  return dialogs;
}

constexpr int32_t kBox = -1;  // a message box among the dialog results

TEST_F(FlowsOnCardStack, NoCardAtOpeningBringsANoticeAndTheDialogAgain) {
  Connect(1);
  // Routing the session's prompts through the wrapper pulls the card before the first showing, so
  // the dialog opens with no card.
  PullBeforeConfirmation user(prompts_, session(), [this] { MoveCard(kPullCard); });
  session().ports().prompts = &user;
  TakeExchanges();
  // The queued scripts are used in order: the empty one for the showing without a card, then the
  // insert after the notice box, then kOutInOk for the next showing.
  prompts_.Expect({});  // the showing without a card runs no steps
  prompts_.AfterNextMessageBox(kInsertCard);
  prompts_.Expect(kOutInOk);
  ASSERT_EQ(Run(kTransfer, std::string_view(kPin)), 0) << session().ErrorInfo;
  ExpectTacFrom(TakeExchanges(), "2500" + kServer + kIn + kOut);

  EXPECT_EQ(DialogsShown(prompts_.shown()),
            (std::vector<int32_t>{kTransferDlgNoCard, kBox, kTransferDlgOk}));
  const ShownPrompt& box = prompts_.shown()[1];
  EXPECT_EQ(box.dialog, kMessageBoxDialog);
  EXPECT_EQ(box.title, "訊息");
  EXPECT_EQ(box.instruction, "卡已被拔出..請確認再試!");
  EXPECT_EQ(user.error_info_at_boxes, std::vector<std::string>{kNotConnectedInfo});
  // The reconnection after the empty showing waited once, on the clock.
  EXPECT_EQ(clock_.sleeps, std::vector<uint32_t>{kReconnectPauseMs});
}

TEST_F(FlowsOnCardStack, OkWithTheCardOutAgainShowsTheDialogAgain) {
  Connect(1);
  // OK is pressed with the card out again, so the dialog ends OK but the flow still finds no card
  // and shows the dialog once more.
  prompts_.Expect({{1, kPullCard}, {2, kInsertCard}, {3, kPullCard}, {4, kOk}});
  prompts_.Expect({});  // still no card
  prompts_.AfterNextMessageBox(kInsertCard);
  prompts_.Expect(kOutInOk);
  ASSERT_EQ(Run(kTransfer, std::string_view(kPin)), 0) << session().ErrorInfo;
  EXPECT_EQ(DialogsShown(prompts_.shown()),
            (std::vector<int32_t>{kTransferDlgOk, kTransferDlgNoCard, kBox, kTransferDlgOk}));
  // Two reconnection pauses, one more than with a card missing only at opening.
  EXPECT_EQ(clock_.sleeps, (std::vector<uint32_t>{kReconnectPauseMs, kReconnectPauseMs}));
}

TEST_F(FlowsOnCardStack, ALoanOrRepaymentWithoutACardEndsAtOnce) {
  Connect(1);
  PullBeforeConfirmation user(prompts_, session(), [this] { MoveCard(kPullCard); });
  session().ports().prompts = &user;
  TakeExchanges();
  // A loan or repayment stops at the first showing without a card: no notice box, no pause and no
  // compute-TAC.
  EXPECT_EQ(Run(kInsBorrow, std::string_view(kPin)), kCardNotConnected);
  EXPECT_EQ(session().ErrorInfo, kNotConnectedInfo);
  EXPECT_EQ(DialogsShown(prompts_.shown()), std::vector<int32_t>{kTransferDlgNoCard});
  EXPECT_TRUE(user.error_info_at_boxes.empty());
  EXPECT_EQ(FindComputeTac(TakeExchanges()), nullptr);
  EXPECT_TRUE(clock_.sleeps.empty());
}

TEST_F(FlowsOnCardStack, AUserWhoNeverPutsTheCardBackIsNotWaitedForForever) {
  Connect(1);
  PullBeforeConfirmation user(prompts_, session(), [this] { MoveCard(kPullCard); });
  session().ports().prompts = &user;
  // No script puts the card back, so the flow ends with kUserCancel after three showings without a
  // card, each followed by its notice.
  EXPECT_EQ(Run(kTransfer, std::string_view(kPin)), kUserCancel);
  EXPECT_EQ(DialogsShown(prompts_.shown()),
            (std::vector<int32_t>{kTransferDlgNoCard, kBox, kTransferDlgNoCard, kBox,
                                  kTransferDlgNoCard, kBox}));
  EXPECT_EQ(user.error_info_at_boxes, std::vector<std::string>(3, kNotConnectedInfo));
  EXPECT_EQ(clock_.sleeps, std::vector<uint32_t>(4, kReconnectPauseMs));
}

}  // namespace
}  // namespace qvl::flows_e2e
