// The reader prompts and the confirmation dialog on the real PC/SC stack:
// the virtual card (with its second-generation reader pad) behind pcscd,
// user actions from the scripted prompt backend, the card pulled and put
// back through the emulator's control.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card_stack_fixture.h"
#include "engine/card_link.h"
#include "engine/result_codes.h"
#include "engine/text_helpers.h"
#include "ui/models/confirmation_model.h"
#include "ui/models/reader_prompt_model.h"
#include "ui/scripted/scripted_prompts.h"

namespace qvl::e2e {
namespace {

using enum UserAction;

constexpr int kWaitMs = 5000;
// The compute-TAC command over a 28-character record.
const std::string kRecord = "2500ABCDEFGH1234567820140501";
const CardCommand kComputeTac{
    "00", "E2", "10",
    "80", "1C", BytesToHex({reinterpret_cast<const uint8_t*>(kRecord.data()), 28}),
    "00"};
const CardCommand kPadTemplate{"00", "20", "00", "10", "08", "FFFFFFFFFFFFFFFF", std::nullopt};

class PromptsOnCardStack : public EngineOnCardStack {
 protected:
  PromptsOnCardStack() {
    ports_.prompts = &prompts_;
    prompts_.set_card_hook([this](UserAction move) {
      const bool insert = move == kInsertCard;
      ASSERT_TRUE(insert ? control_.Insert() : control_.Pull()) << control_.error();
      std::string error;
      ASSERT_TRUE(fisc_sim::WaitForReader(fisc_sim::kDefaultReader, insert, kWaitMs, &error))
          << error;
    });
  }

  void ReaderUser(fisc_sim::ReaderAction action, bool confirm = false) {
    fisc_sim::ReaderUser user;
    user.action = action;
    user.pad_pin = "1234";
    user.pad_new_pin = "5678";
    user.confirm_transactions = confirm;
    ASSERT_TRUE(control_.SetReaderUser(user)) << control_.error();
  }

  // Commands the card received since the last look.
  std::vector<std::string> Received() {
    std::vector<std::string> commands;
    for (const auto& exchange : control_.Log().value_or(std::vector<fisc_sim::ApduExchange>{})) {
      commands.push_back(exchange.command);
    }
    control_.ClearLog();
    return commands;
  }

  ScriptedPrompts prompts_;
};

TEST_F(PromptsOnCardStack, PinPromptOnThePadReader) {
  Connect();
  Received();
  struct Case {
    fisc_sim::ReaderAction action;
    int32_t result;
    int32_t recorded;
  };
  for (const Case& c : {Case{fisc_sim::ReaderAction::kComplete, 0x9000, 0},
                        Case{fisc_sim::ReaderAction::kCancel, 0x69F0, kUserCancel}}) {
    ReaderUser(c.action);
    CTwoReaderShow prompt(session());
    prompt.reader_type = 2;
    prompt.title = "密碼認證";
    prompt.command = kPadTemplate;
    EXPECT_EQ(prompt.DoModal(), c.result);
    EXPECT_EQ(session().RecordResult(prompt.result()), c.recorded);
    EXPECT_EQ(Received(), std::vector<std::string>{"0020001008FFFFFFFFFFFFFFFF"});
  }
}

TEST_F(PromptsOnCardStack, PinPromptWithThePinGivenVerifiesAndChanges) {
  Connect();
  CTwoReaderShow wrong(session());
  wrong.reader_type = 3;
  wrong.pin = "9999";
  EXPECT_EQ(wrong.DoModal(), 0x6608);

  // Change: the caller has selected the PIN file.
  ASSERT_EQ(TransmitApdu(session(), {"00", "A4", "02", "00", "02", "00C2", {}}), 0);
  Received();
  CTwoReaderShow change(session());
  change.reader_type = 3;
  change.change_mode = true;
  change.pin = "1234";
  change.new_pin = "567890";
  EXPECT_EQ(change.DoModal(), 0x9000);
  EXPECT_EQ(Received(),
            (std::vector<std::string>{"00200010081234FFFFFFFFFFFF", "00D2010408567890FFFFFFFFFF"}));
  CTwoReaderShow verify(session());
  verify.reader_type = 3;
  verify.pin = "567890";
  EXPECT_EQ(verify.DoModal(), 0x9000);
}

TEST_F(PromptsOnCardStack, TransactionPromptsSendTheCommandAndLeaveTheTac) {
  Connect();
  Received();
  CTWOREADERSHOW1 short_prompt(session());
  short_prompt.reader_type = 3;
  short_prompt.pin = "1234";
  short_prompt.command = kComputeTac;
  EXPECT_EQ(short_prompt.DoModal(), 0x9000);
  EXPECT_EQ(Received().size(), 2u);
  EXPECT_EQ(session().ResponseLength, 21u);
  const std::string seq = SubText(Response(session()), 1, 8);
  EXPECT_EQ(seq.find_first_not_of("0123456789"), std::string::npos) << seq;

  ReaderUser(fisc_sim::ReaderAction::kComplete);
  CTwoReaderShowN detailed(session());
  detailed.reader_type = 2;
  detailed.command = kComputeTac;
  EXPECT_EQ(detailed.DoModal(), 0x9000);
  EXPECT_EQ(Received(), (std::vector<std::string>{"0020001008FFFFFFFFFFFFFFFF",
                                                  "00E210801C" + kComputeTac.data.value() + "00"}));
  EXPECT_EQ(detailed.received_length, 21u);
  EXPECT_NE(SubText(Response(session()), 1, 8), seq) << "a new TAC, a new sequence number";
}

TEST_F(PromptsOnCardStack, TheReadersCancelIsATimeOutForTransactionPrompts) {
  Connect();
  ReaderUser(fisc_sim::ReaderAction::kCancel, /*confirm=*/true);
  CTWOREADERSHOW1 short_prompt(session());
  short_prompt.reader_type = 3;
  short_prompt.pin = "1234";
  short_prompt.command = kComputeTac;
  EXPECT_EQ(short_prompt.DoModal(), kConfirmTimeout);

  CTwoReaderShowN detailed(session());
  detailed.reader_type = 2;
  detailed.command = kComputeTac;
  EXPECT_EQ(detailed.DoModal(), kConfirmTimeout);
  EXPECT_EQ(session().RecordResult(detailed.result()), kConfirmTimeout);
}

TEST_F(PromptsOnCardStack, EscapeBeforeTheJobSendsNothing) {
  Connect();
  Received();
  for (int tick : {0, 1, 2}) {
    prompts_.Expect({{tick, kEscape}});
    CTwoReaderShowN prompt(session());
    prompt.reader_type = 3;
    prompt.pin = "1234";
    prompt.command = kComputeTac;
    EXPECT_EQ(prompt.DoModal(), kPromptCancel);
  }
  EXPECT_TRUE(Received().empty());
}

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
    ASSERT_TRUE(fisc_sim::WaitForReader(fisc_sim::kDefaultReader, true, kWaitMs, &error))
        << "a card in the reader at opening: " << error;
    prompts_.Expect(c.steps);
    CTransferDlg dialog(session());
    EXPECT_EQ(dialog.DoModal(), c.result);
    EXPECT_EQ(dialog.changes(), c.changes);
    if (c.result == kTransferDlgTimedOut) {
      EXPECT_EQ(prompts_.shown().back().ticks, 45);
      ASSERT_TRUE(control_.Insert());
    }
  }
}

TEST_F(PromptsOnCardStack, ConfirmationWithoutACardEndsAtOnce) {
  Connect();
  ASSERT_TRUE(control_.Pull());
  std::string error;
  ASSERT_TRUE(fisc_sim::WaitForReader(fisc_sim::kDefaultReader, false, kWaitMs, &error)) << error;
  CTransferDlg dialog(session());
  EXPECT_EQ(dialog.DoModal(), kTransferDlgNoCard);
  EXPECT_EQ(prompts_.shown().back().ticks, 0);
  ASSERT_TRUE(control_.Insert());
}

}  // namespace
}  // namespace qvl::e2e
