// What reaches the card: the record of every operation for every PCode
// branch, and the protected outputs made from the card's answer.
#include <gtest/gtest.h>

#include "engine/activation.h"
#include "engine/pin.h"
#include "engine/readers.h"
#include "engine/result_codes.h"
#include "flow_stack.h"

namespace qvl::flows_e2e {
namespace {

using namespace field;

// lc is the expected length of the record sent to the card, checked against the record string
// itself.
struct RecordCase {
  const Operation* operation;
  const char* pcode;
  const char* kind;
  size_t lc;
  std::string record;
};

TEST_F(FlowsOnCardStack, EveryRecordLayoutReachesTheCard) {
  const RecordCase cases[] = {
      {&kInquiry, "2590", "2", 28, "2590" + kOut + kChk},
      {&kInquiry, "2591", "2", 28, "2591" + kChk + kOut},
      {&kInquiry, "1500", "2", 28, "1500" + kChk + kOut},
      {&kTransfer, "2581", "2", 80, "2581" + kAmt + kIn + kOut + kFd + kChk + kDate},
      {&kTransfer, "2584", "2", 80, "2584" + kAmt + kIn + kOut + kFd + kChk + kDate},
      {&kTransfer, "2522", "2", 80, "2522" + kServer + kIn + kOut},
      {&kPayTax, "2531", "2", 85, "2531" + kServer + "FT001" + kOut + kIn},
      {&kPayTax, "2500", "2", 85, "2500" + kServer + "FT001" + kOut + kIn},
      {&kPayFee, "2583", "2", 64, "2583" + kAmt + kOut + kFd + kChk + kDate},
      {&kPayFee, "2561", "2", 64, "2561" + kServer + kOut},
      {&kInsBorrow, "2581", "1", 80, "2581" + kAmt + kIn + kOut + kFd + kChk + kDate},
      {&kInsBorrow, "2582", "2", 80, "2582" + kAmt + kIn + kOut + kFd + kChk + kDate},
      {&kInsBorrow, "2521", "2", 80, "2521" + kServer + kIn + kOut},
      {&kPayMoney, "2541", "2", 94, "2541" + kServer + kMerchant + kOut},
      {&kNetbank, "2600", "2", 53, "2600" + kOut + kFd + kChk + kDate + "07" + "A"},
      {&kActive, "2700", "2", 50, "2700" + std::string(kCardAccount0) + kFd + kChk + kDate},
  };
  // Reader type 3: the prompts send the command with no card moves; the
  // inquiry's prompt verifies the PIN of the last verification.
  Connect(1);
  ASSERT_EQ(VerifyPIN(session(), std::string_view(kPin)), 0);
  ASSERT_EQ(SetReaderType(session(), std::string_view("3")), 0);
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(std::string(c.operation->name) + " " + c.pcode);
    // Keeps the table consistent. The transfer's 2522 layout carries other fields than 2581 but
    // must still come to 80.
    ASSERT_EQ(c.record.size(), c.lc);
    Inputs inputs;
    inputs.pcode = c.pcode;
    inputs.kind = c.kind;
    TakeExchanges();
    // The same verified session runs every case in turn; the PIN argument is passed even though
    // reader type 3 prompts.
    EXPECT_EQ(Run(*c.operation, std::string_view(kPin), inputs), 0) << session().ErrorInfo;
    if (c.operation == &kActive) {
      // Activation's record is only checked as sent, because its outputs are not protected forms.
      ExpectRecordSent(TakeExchanges(), c.record);  // its outputs are plain: below
    } else {
      ExpectTacFrom(TakeExchanges(), c.record);
    }
  }
}

TEST_F(FlowsOnCardStack, TransactionOutputsAreTheProtectedFormsOfTheCardsAnswer) {
  Connect(1);
  ASSERT_EQ(VerifyPIN(session(), std::string_view(kPin)), 0);
  TakeExchanges();
  Inputs inputs;
  inputs.pcode = "2590";
  ASSERT_EQ(Run(kInquiry, std::string_view(kPin), inputs), 0) << session().ErrorInfo;
  // On reader type 1 the inquiry sends its record for a TAC directly, without a prompt.
  ExpectTacFrom(TakeExchanges(), "2590" + kOut + kChk);
  EXPECT_EQ(session().ErrorInfo, "Command successful. (0)");

  // The net-bank flow opens the block with the fixed key, nono or not.
  ASSERT_EQ(SetReaderType(session(), std::string_view("3")), 0);
  inputs.pcode = "2600";
  // Reader type 3 is set before this run, so the net-bank flow goes through the prompt path.
  ASSERT_EQ(Run(kNetbank, std::string_view(kPin), inputs), 0) << session().ErrorInfo;
  ExpectTacFrom(TakeExchanges(), "2600" + kOut + kFd + kChk + kDate + "07" + "A");
}

TEST_F(FlowsOnCardStack, LoginSealsTheCardNumberAccountsAndWorkKey) {
  Connect(0);
  TakeExchanges();
  Protect(kInquiry);
  // Login before any PIN verification is refused, and the card is never asked.
  EXPECT_EQ(DoLoginTAC(session()), kPinNotVerified);
  EXPECT_TRUE(TakeExchanges().empty()) << "no card command before the PIN was verified";

  ASSERT_EQ(VerifyPIN(session(), std::string_view(kPin)), 0);
  // With a foreign session key, login stops at kNotBankServer before the card is read.
  Protect(kInquiry, /*foreign_session_key=*/true);
  TakeExchanges();
  EXPECT_EQ(DoLoginTAC(session()), kNotBankServer);
  EXPECT_TRUE(TakeExchanges().empty()) << "the key is opened before the card is read";

  Protect(kInquiry);
  // Markers that show login leaves the transaction outputs alone.
  session().IccSeqNo = "kept";
  session().EncTAC = "kept too";
  TakeExchanges();
  ASSERT_EQ(DoLoginTAC(session()), 0) << session().ErrorInfo;
  // Three accounts on the card; the other five stay sixteen "0".
  std::string text =
      std::string(kCardNo) + "0081234500000401" + "0081234500000402" + "0081234500000403";
  // Padding for the five account slots the card does not fill.
  for (int absent = 0; absent < 5; ++absent) text += "0000000000000000";
  text += kWorkKey;
  ASSERT_EQ(text.size(), 176u);
  EXPECT_EQ(session().SessionTAC, SealHex(kWorkKey, text));
  // 352 is twice the 176 characters of text.
  EXPECT_EQ(session().SessionTAC.size(), 352u);
  EXPECT_EQ(session().IccSeqNo, "kept");
  EXPECT_EQ(session().EncTAC, "kept too");
  // Login reads the card but asks it for no TAC.
  EXPECT_EQ(FindComputeTac(TakeExchanges()), nullptr) << "login asks the card for no TAC";
}

TEST_F(FlowsOnCardStack, ActivationTacIsPlainWithTheCardsRandomNumber) {
  // A card awaiting activation computes its TAC without a PIN; no reader
  // type was ever set.
  StartWith(CardFile("own_state1.ini"));
  Connect(0);
  TakeExchanges();
  // A marker that shows activation leaves the login seal alone.
  session().SessionTAC = "untouched";
  ASSERT_EQ(Run(kActive, std::nullopt), 0) << session().ErrorInfo;
  const auto log = TakeExchanges();
  const auto* tac =
      ExpectRecordSent(log, "2500" + std::string("0081234500000101") + kFd + kChk + kDate);
  ASSERT_NE(tac, nullptr);
  EXPECT_EQ(session().IccSeqNo, IccSeqNoOf(*tac));
  EXPECT_EQ(session().EncTAC, CardTacOf(*tac));
  // The plain card TAC is 16 characters.
  EXPECT_EQ(session().EncTAC.size(), 16u);
  EXPECT_EQ(session().SessionTAC, "untouched");

  ASSERT_EQ(log.back().command, "0086000008");
  // The last response is 16 hex characters of data followed by status word 9000.
  const std::string random = log.back().response.substr(0, 16);
  EXPECT_EQ(log.back().response.substr(16), "9000");
  EXPECT_EQ(session().RandomNo, random);
  std::string last_random = Status().last_random;
  // The card's status may report the random number in lower case, so it is upper-cased before
  // comparing.
  for (char& c : last_random) c = static_cast<char>(toupper(c));
  EXPECT_EQ(last_random, random);
}

}  // namespace
}  // namespace qvl::flows_e2e
