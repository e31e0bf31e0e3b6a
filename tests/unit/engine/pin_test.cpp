/*
 * Tests PIN handling. PinBlock is checked on its own. VerifyPIN, ChangePIN and CheckCardInsert run
 * against a scripted card and scripted prompts. Each test scripts the exact APDUs the card should
 * receive, with the card's answers. It then checks the returned code and the session's
 * PinVerified, VerifiedPin, shSW12 and ErrorInfo. ReaderType 1 sends the PIN block itself. Type 2
 * hands the reader a template through a prompt. Type 3 shows a prompt but still sends the PIN
 * given by the page.
 */
#include "engine/pin.h"

#include <gtest/gtest.h>

#include "engine/readers.h"
#include "scripted_session.h"
#include "ui/scripted/scripted_prompts.h"

namespace qvl {
namespace {

class PinTest : public testing_support::ScriptedSessionTest {
 protected:
  // Sets the prompts port before calling ConnectedSession(), then forces ReaderType 1. Tests that
  // need another reader type overwrite it after this call.
  CardSession& Session() {
    ports_.prompts = &prompts_;
    CardSession& session = ConnectedSession();
    session.ReaderType = 1;
    return session;
  }
  ScriptedPrompts prompts_;
};

// The block is the PIN's digits padded with F to 16 hex characters, so "1234" becomes "1234" plus
// twelve F. An empty PIN is all F, and 16 digits need no padding.
TEST(PinBlock, DigitsThenF) {
  EXPECT_EQ(PinBlock("1234"), "1234FFFFFFFFFFFF");
  EXPECT_EQ(PinBlock(""), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(PinBlock("1234567890123456"), "1234567890123456");
}

struct VerifyCase {
  const char* card_status;
  int32_t result;
  bool verified;
};

class VerifyTest : public PinTest, public testing::WithParamInterface<VerifyCase> {};

// VerifiedPin starts as "9999" so the test can show it is replaced by the presented PIN only on
// success and otherwise kept.
TEST_P(VerifyTest, SendsTheBlockAndMapsTheCard) {
  pcsc_.Apdu("00 20 00 10 08 12 34 FF FF FF FF FF FF", GetParam().card_status);
  auto& s = Session();
  s.VerifiedPin = "9999";
  EXPECT_EQ(VerifyPIN(s, "1234"), GetParam().result);
  EXPECT_EQ(s.PinVerified, GetParam().verified);
  EXPECT_EQ(s.VerifiedPin, GetParam().verified ? "1234" : "9999");
}

// Card statuses that are neither success nor a mapped code are returned as the status word itself:
// 63C2 gives 0x63C2.
INSTANTIATE_TEST_SUITE_P(
    Cases, VerifyTest,
    testing::Values(VerifyCase{"9000", 0, true}, VerifyCase{"6608", 5031, false},
                    VerifyCase{"6620", 5032, false}, VerifyCase{"63C2", 0x63C2, false},
                    // No status word, or one no card sends: a card
                    // error, and the PIN stays unverified.
                    VerifyCase{"", AsResult(kScardUnexpected), false},
                    VerifyCase{"00", AsResult(kScardUnexpected), false},
                    VerifyCase{"0000", AsResult(kScardUnexpected), false},
                    // An answer beginning 66 02 is the card's success, as
                    // for every command.
                    VerifyCase{"6602", 0, true}, VerifyCase{"66020000", 0, true}));

// A PIN of 17 characters, or no PIN, gives 6002 and sets ErrorInfo before any PC/SC call, for both
// verify and change.
TEST_F(PinTest, RefusesMissingOrLongPinBeforeSending) {
  auto& s = Session();
  EXPECT_EQ(VerifyPIN(s, std::string(17, '1')), 6002);
  EXPECT_EQ(VerifyPIN(s, std::nullopt), 6002);
  EXPECT_EQ(s.ErrorInfo, " para input error. (6002)");
  EXPECT_EQ(ChangePIN(s, "1234", std::string(17, '1')), 6002);
  EXPECT_EQ(ChangePIN(s, std::nullopt, "1234"), 6002);
  EXPECT_TRUE(pcsc_.calls().empty());
}

// Sixteen digits fill all 8 bytes of the block with no F padding.
TEST_F(PinTest, SixteenDigitsFillTheBlock) {
  pcsc_.Apdu("0020001008 1234567890123456", "9000");
  auto& s = Session();
  EXPECT_EQ(VerifyPIN(s, "1234567890123456"), 0);
}

// The card's success is 90 00, or an answer beginning 66 02, for the VERIFY
// and the write alike.
TEST_F(PinTest, ChangeWithRightOldPin) {
  // Each pass selects the PIN file, presents the old PIN's block and writes the new PIN's block.
  // shSW12 ends holding the status of the last command.
  for (const char* success : {"9000", "6602"}) {
    SCOPED_TRACE(success);
    pcsc_.Apdu("00A402000200C2", "9000")
        .Apdu("0020001008 1234FFFFFFFFFFFF", success)
        .Apdu("00D2010408 567890FFFFFFFFFF", success);
    auto& s = Session();
    EXPECT_EQ(ChangePIN(s, "1234", "567890"), 0);
    EXPECT_TRUE(s.PinVerified);
    EXPECT_EQ(s.VerifiedPin, "567890");
    EXPECT_EQ(s.shSW12, success);
  }
}

// Only the select and VERIFY are scripted, so a write after a refused VERIFY would find no
// scripted answer. 6608 maps to 5031, as in VerifyTest.
TEST_F(PinTest, ChangeWithWrongOldPinWritesNothing) {
  pcsc_.Apdu("00A402000200C2", "9000").Apdu("0020001008 1111FFFFFFFFFFFF", "6608");
  auto& s = Session();
  EXPECT_EQ(ChangePIN(s, "1111", "5678"), 5031);
  EXPECT_FALSE(s.PinVerified);
}

// A failed select is returned as its status word in decimal: 0x6A82 is 27266.
TEST_F(PinTest, ChangeStopsWhenPinFileCannotBeSelected) {
  pcsc_.Apdu("00A402000200C2", "6A82");
  auto& s = Session();
  EXPECT_EQ(ChangePIN(s, "1234", "5678"), 27266);
}

// After a lost context the repair reconnects and presents the verified PIN
// again.
TEST_F(PinTest, CheckCardInsertRepairVerifiesAgain) {
  // The repair path checks status, establishes context 0x55, connects as 0x66, selects file 1001,
  // reads a record, then presents the stored PIN 4321.
  pcsc_.Status(0, 6)
      .Establish(0x55)
      .Connect(0x66)
      .Apdu("00A40200021001", "9000")
      .Apdu("00B2010400", "0000 3030373030303030 9000")
      .Apdu("0020001008 4321FFFFFFFFFFFF", "9000");
  auto& s = Session();
  s.ReaderName = "Virtual PCD 00 00";
  s.VerifiedPin = "4321";
  // Clearing CardConnectedHere and Context makes CheckCardInsert take the reconnect path.
  s.CardConnectedHere = false;
  s.Context.reset();
  EXPECT_EQ(CheckCardInsert(s), 0);
  EXPECT_TRUE(s.PinVerified);
  EXPECT_EQ(s.VerifiedPin, "4321") << "kept for the next repair";
}

// Reader pad: the prompt sends the template for the reader, the reader
// completes it; what the page passed is remembered as the verified PIN.
struct PadCase {
  const char* reader;
  const char* command;
};

class ReaderPadVerify : public PinTest, public testing::WithParamInterface<PadCase> {};

// The "page" argument never reaches the card, because the reader's template is sent instead. It is
// still kept as VerifiedPin.
TEST_P(ReaderPadVerify, SendsTheReadersTemplate) {
  pcsc_.Apdu(GetParam().command, "9000");
  auto& s = Session();
  s.ReaderType = 2;
  s.ReaderName = GetParam().reader;
  EXPECT_EQ(VerifyPIN(s, "page"), 0);
  EXPECT_TRUE(s.PinVerified);
  EXPECT_EQ(s.VerifiedPin, "page");
  ASSERT_EQ(prompts_.shown().size(), 1u);
  EXPECT_EQ(prompts_.shown()[0].dialog, 103);
  EXPECT_EQ(prompts_.shown()[0].title, "密碼認證");
  EXPECT_EQ(prompts_.shown()[0].instruction, "並依照字幕顯示需要按讀卡機上數字鍵輸入密碼並按");
}

// The first reader name gets the full VERIFY template with an all-F block. The other two get only
// the four header bytes.
INSTANTIATE_TEST_SUITE_P(Readers, ReaderPadVerify,
                         testing::Values(PadCase{"Todos eCode Connectable 0",
                                                 "0020001008FFFFFFFFFFFFFFFF"},
                                         PadCase{"Todos eCode Connectable 1", "80200010"},
                                         PadCase{"Virtual PCD 00 00", "80200010"}));

struct PromptOutcome {
  std::vector<ScriptStep> user;
  const char* card_status;  // null: nothing sent
  int32_t result;
};

class ReaderPadOutcomes : public PinTest, public testing::WithParamInterface<PromptOutcome> {};

TEST_P(ReaderPadOutcomes, MapToResults) {
  // A null card_status scripts no APDU, so any command sent would find no answer.
  if (GetParam().card_status != nullptr) pcsc_.Apdu("80200010", GetParam().card_status);
  prompts_.Expect(GetParam().user);
  auto& s = Session();
  s.ReaderType = 2;
  s.ReaderName = "Virtual PCD 00 00";
  EXPECT_EQ(VerifyPIN(s, "x"), GetParam().result);
  EXPECT_EQ(s.PinVerified, GetParam().result == 0);
}

// The reader's 69F0 and the user's Escape both give 5036. The scripted OK step sends nothing and
// ends with 1.
INSTANTIATE_TEST_SUITE_P(Cases, ReaderPadOutcomes,
                         testing::Values(PromptOutcome{{}, "9000", 0},
                                         PromptOutcome{
                                             {}, "69F0", 5036},  // the reader's own cancel
                                         PromptOutcome{{}, "6608", 5031},
                                         PromptOutcome{{{0, UserAction::kEscape}}, nullptr, 5036},
                                         PromptOutcome{{{1, UserAction::kOk}}, nullptr, 1}));

// With type 3 the given PIN is sent in the block, and the prompt shows a shorter instruction. The
// 17-character limit still applies.
TEST_F(PinTest, ComputerPinHandedToThePrompt) {
  pcsc_.Apdu("0020001008 2468FFFFFFFFFFFF", "9000");
  auto& s = Session();
  s.ReaderType = 3;
  EXPECT_EQ(VerifyPIN(s, "2468"), 0);
  EXPECT_EQ(s.VerifiedPin, "2468");
  EXPECT_EQ(prompts_.shown().at(0).instruction, "並依照字幕顯示需要按讀卡機上");
  EXPECT_EQ(VerifyPIN(s, std::string(17, '1')), 6002);
}

// On the pad the VERIFY carries a fixed block, not one built from "old" or "new", yet "new"
// becomes VerifiedPin.
TEST_F(PinTest, ChangeOnTheReaderPad) {
  pcsc_.Apdu("00A402000200C2", "9000").Apdu("0020001008F0F0F0F0F0F0F0F0", "9000");
  auto& s = Session();
  s.ReaderType = 2;
  EXPECT_EQ(ChangePIN(s, "old", "new"), 0);
  EXPECT_EQ(s.VerifiedPin, "new");
  EXPECT_EQ(prompts_.shown().at(0).title, "密碼變更");
}

TEST_F(PinTest, ChangeWithPinsHandedToThePrompt) {
  pcsc_.Apdu("00A402000200C2", "9000")
      .Apdu("0020001008 1234FFFFFFFFFFFF", "9000")
      .Apdu("00D2010408 9876FFFFFFFFFFFF", "9000");
  auto& s = Session();
  s.ReaderType = 3;
  EXPECT_EQ(ChangePIN(s, "1234", "9876"), 0);
  EXPECT_EQ(s.VerifiedPin, "9876");
}

// A refused old PIN leaves VerifiedPin empty, and no write is scripted.
TEST_F(PinTest, ChangeWithWrongOldPinOnThePrompt) {
  pcsc_.Apdu("00A402000200C2", "9000").Apdu("0020001008 1111FFFFFFFFFFFF", "6608");
  auto& s = Session();
  s.ReaderType = 3;
  EXPECT_EQ(ChangePIN(s, "1111", "9876"), 5031);
  EXPECT_EQ(s.VerifiedPin, "");
}

}  // namespace
}  // namespace qvl
