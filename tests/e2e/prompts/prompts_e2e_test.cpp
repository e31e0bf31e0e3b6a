// The reader prompts' card jobs and the confirmation dialog's presence
// query on the real PC/SC stack: the virtual card (with its
// second-generation reader pad) behind pcscd, user actions from the
// scripted prompt backend, the card pulled and put back through the
// emulator's control.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text_helpers.h"
#include "card_stack_fixture.h"
#include "engine/card_commands.h"
#include "engine/card_link.h"
#include "engine/reader_pad.h"
#include "engine/readers.h"
#include "engine/result_codes.h"
#include "ui/scripted/scripted_prompts.h"

namespace qvl::e2e {
namespace {

using enum UserAction;

// The compute-TAC command over a 28-character record.
const std::string kRecord = "2500ABCDEFGH1234567820140501";
const Apdu kComputeTac = card_commands::ComputeTac(kRecord, 28);
const std::string kComputeTacData =
    BytesToHex({reinterpret_cast<const uint8_t*>(kRecord.data()), 28});

// Points the engine's prompt port at a scripted user owned by this fixture, whose card hook turns
// scripted pull and insert steps into real card moves through the emulator.
class PromptsOnCardStack : public EngineOnCardStack {
 protected:
  PromptsOnCardStack() {
    // prompts_ is a member of this fixture, so the pointer handed to the ports stays valid for the
    // whole test.
    ports_.prompts = &prompts_;
    // Any scripted card move other than kInsertCard pulls the card; an ASSERT inside the lambda
    // only returns from the lambda, but the failure is still recorded against the test.
    prompts_.set_card_hook(
        [this](UserAction move) { ASSERT_TRUE(move == kInsertCard ? InsertCard() : PullCard()); });
  }

  // Programs the emulated pad's next user: the action it takes, the PIN 1234 it keys in, 5678 as
  // the new PIN for a change, and whether transactions are confirmed at the pad.
  void ReaderUser(fisc_sim::ReaderAction action, bool confirm = false) {
    fisc_sim::ReaderUser user;
    user.action = action;
    user.pad_pin = "1234";
    user.pad_new_pin = "5678";
    user.confirm_transactions = confirm;
    ASSERT_TRUE(SetReaderUser(user));
  }

  // Shows a reader prompt of the given kind with the job, as the PIN and
  // transaction operations do.
  template <typename Job>
  int32_t ShowWithJob(ReaderPromptKind kind, Job& job) {
    ReaderPromptRequest request{.kind = kind, .reader_type = job.reader_type};
    // The job is captured by reference, so what Run leaves in it, such as last, is read by the
    // test from its own object afterwards.
    request.job = [this, &job] { return job.Run(session()); };
    return prompts_.RunReaderPrompt(request);
  }

  // Shows the confirmation dialog watching the session's reader.
  int32_t Confirm() {
    ConfirmationRequest request;
    // The reader name is copied once when the request is built, while session() is looked up again
    // on each presence check.
    request.card_absent = [this, reader = session().ReaderName] {
      return IsCardAbsent(session(), reader);
    };
    return prompts_.RunConfirmation(request);
  }

  ScriptedPrompts prompts_;
};

// With reader type 2 and no PIN in the job, the pad enters the PIN, so the VERIFY carries all-FF
// PIN bytes in both cases; the pad's cancel comes back as 69F0 and is recorded as kUserCancel,
// while 9000 is recorded as 0.
TEST_F(PromptsOnCardStack, PinPromptOnThePadReader) {
  Connect();
  // Empties the log of the connection's commands so the loop's first check sees only its VERIFY.
  TakeCommands();
  struct Case {
    fisc_sim::ReaderAction action;
    int32_t result;
    int32_t recorded;
  };
  for (const Case& c : {Case{fisc_sim::ReaderAction::kComplete, 0x9000, 0},
                        Case{fisc_sim::ReaderAction::kCancel, 0x69F0, kUserCancel}}) {
    ReaderUser(c.action);
    PinPadJob job{.reader_type = 2, .pad_template = &card_commands::kVerifyFullTemplate};
    const int32_t result = ShowWithJob(ReaderPromptKind::kPin, job);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(session().RecordResult(result), c.recorded);
    EXPECT_EQ(TakeCommands(), std::vector<std::string>{"0020001008FFFFFFFFFFFFFFFF"});
  }
}

// Reader type 3 takes the PIN from the job: 9999 against the card's 1234 gives 6608, the change
// sends VERIFY with 1234 padded by FF to 8 bytes and then the change command with 567890 padded,
// and the last verify shows the new PIN took effect.
TEST_F(PromptsOnCardStack, PinPromptWithThePinGivenVerifiesAndChanges) {
  Connect();
  PinPadJob wrong{.reader_type = 3, .pin = "9999"};
  EXPECT_EQ(ShowWithJob(ReaderPromptKind::kPin, wrong), 0x6608);

  // Change: the caller has selected the PIN file.
  ASSERT_EQ(TransmitApdu(session(), card_commands::kSelectPinFile), 0);
  // Drops the SELECT and earlier commands so the check below sees only the change's two commands.
  TakeCommands();
  PinPadJob change{.reader_type = 3, .pin = "1234", .new_pin = "567890", .change = true};
  EXPECT_EQ(ShowWithJob(ReaderPromptKind::kPin, change), 0x9000);
  EXPECT_EQ(TakeCommands(),
            (std::vector<std::string>{"00200010081234FFFFFFFFFFFF", "00D2010408567890FFFFFFFFFF"}));
  PinPadJob verify{.reader_type = 3, .pin = "567890"};
  EXPECT_EQ(ShowWithJob(ReaderPromptKind::kPin, verify), 0x9000);
}

// The short prompt on type 3 sends two commands, VERIFY and compute-TAC, and leaves a 21-byte
// answer whose slice at 1 and 8 must be all digits; the detailed prompt on type 2 lets the pad
// enter the PIN and sends compute-TAC with Lc 1C (28) and Le 00, and its answer must hold a
// different sequence.
TEST_F(PromptsOnCardStack, TransactionPromptsSendTheCommandAndLeaveTheTac) {
  Connect();
  TakeCommands();
  TransactionPadJob short_job{
      .kind = ReaderPromptKind::kShort, .reader_type = 3, .pin = "1234", .command = kComputeTac};
  EXPECT_EQ(ShowWithJob(ReaderPromptKind::kShort, short_job), 0x9000);
  EXPECT_EQ(TakeCommands().size(), 2u);
  EXPECT_EQ(short_job.last.length, 21u);
  const std::string seq = SubText(short_job.last.Response(), 1, 8);
  EXPECT_EQ(seq.find_first_not_of("0123456789"), std::string::npos) << seq;

  ReaderUser(fisc_sim::ReaderAction::kComplete);
  TransactionPadJob detailed_job{
      .kind = ReaderPromptKind::kDetailed, .reader_type = 2, .command = kComputeTac};
  EXPECT_EQ(ShowWithJob(ReaderPromptKind::kDetailed, detailed_job), 0x9000);
  EXPECT_EQ(TakeCommands(), (std::vector<std::string>{"0020001008FFFFFFFFFFFFFFFF",
                                                      "00E210801C" + kComputeTacData + "00"}));
  EXPECT_EQ(detailed_job.last.length, 21u);
  EXPECT_NE(SubText(detailed_job.last.Response(), 1, 8), seq) << "a new TAC, a new sequence number";
}

// With the pad set to cancel and to confirm transactions, both transaction prompt kinds return
// kConfirmTimeout instead of a cancel code, and the session records that code unchanged.
TEST_F(PromptsOnCardStack, TheReadersCancelIsATimeOutForTransactionPrompts) {
  Connect();
  ReaderUser(fisc_sim::ReaderAction::kCancel, /*confirm=*/true);
  TransactionPadJob short_job{
      .kind = ReaderPromptKind::kShort, .reader_type = 3, .pin = "1234", .command = kComputeTac};
  EXPECT_EQ(ShowWithJob(ReaderPromptKind::kShort, short_job), kConfirmTimeout);

  TransactionPadJob detailed_job{
      .kind = ReaderPromptKind::kDetailed, .reader_type = 2, .command = kComputeTac};
  const int32_t result = ShowWithJob(ReaderPromptKind::kDetailed, detailed_job);
  EXPECT_EQ(result, kConfirmTimeout);
  EXPECT_EQ(session().RecordResult(result), kConfirmTimeout);
}

// An escape at tick 0, 1 or 2 ends each detailed prompt with kPromptCancel before its job runs, so
// across all three runs the card receives no command at all.
TEST_F(PromptsOnCardStack, EscapeBeforeTheJobSendsNothing) {
  Connect();
  TakeCommands();
  for (int tick : {0, 1, 2}) {
    prompts_.Expect({{tick, kEscape}});
    TransactionPadJob job{.kind = ReaderPromptKind::kDetailed,
                          .reader_type = 3,
                          .pin = "1234",
                          .command = kComputeTac};
    EXPECT_EQ(ShowWithJob(ReaderPromptKind::kDetailed, job), kPromptCancel);
  }
  EXPECT_TRUE(TakeCommands().empty());
}

// Each case starts with the card in the reader; changes counts the presence changes the dialog
// saw, so out then in gives 2, and a card left out makes the dialog run all 45 ticks before it
// times out.
TEST_F(PromptsOnCardStack, ConfirmationWithTheCardPulledAndPutBack) {
  Connect();
  struct Case {
    const char* name;
    std::vector<ScriptStep> steps;
    int32_t result;
    unsigned changes;
  };
  const Case cases[] = {
      {"out, in, OK",
       {{1, kOk}, {2, kPullCard}, {3, kOk}, {4, kInsertCard}, {5, kOk}},
       kTransferDlgOk,
       2},
      {"cancel before the card moved", {{3, kEscape}}, kTransferDlgCancel, 0},
      {"left out until the countdown ends", {{2, kPullCard}, {10, kOk}}, kTransferDlgTimedOut, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    // Waits for the card to show, since the previous case may have just put it back.
    ASSERT_TRUE(fisc_sim::WaitForReader(fisc_sim::kDefaultReader, true, kCardWaitMs, &error))
        << "a card in the reader at opening: " << error;
    prompts_.Expect(c.steps);
    EXPECT_EQ(Confirm(), c.result);
    EXPECT_EQ(prompts_.shown().back().changes, c.changes);
    if (c.result == kTransferDlgTimedOut) {
      EXPECT_EQ(prompts_.shown().back().ticks, 45);
      // Puts the card back so the next case opens with a card present.
      ASSERT_TRUE(InsertCard());
    }
  }
}

// With the card already out, the dialog returns kTransferDlgNoCard after 0 ticks; the card is put
// back so the reader is left as the test found it.
TEST_F(PromptsOnCardStack, ConfirmationWithoutACardEndsAtOnce) {
  Connect();
  ASSERT_TRUE(PullCard());
  EXPECT_EQ(Confirm(), kTransferDlgNoCard);
  EXPECT_EQ(prompts_.shown().back().ticks, 0);
  ASSERT_TRUE(InsertCard());
}

}  // namespace
}  // namespace qvl::e2e
