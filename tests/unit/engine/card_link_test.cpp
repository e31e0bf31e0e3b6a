/*
 * Tests the APDU layer. TransmitApdu sends a command on the session's card handle and keeps the
 * answer in ResponseBuffer and ResponseLength. It stores the final two bytes as shSW12 and turns
 * them into a result code and an ErrorInfo text. ExchangeApdu sends the same commands but returns
 * a CardExchange, leaving the session untouched. The card_commands helpers are checked to encode
 * as the expected hex.
 */
#include "engine/card_link.h"

#include <gtest/gtest.h>

#include "engine/card_commands.h"
#include "engine/result_codes.h"
#include "scripted_session.h"

namespace qvl {
namespace {

class CardLinkTest : public testing_support::ScriptedSessionTest {
 protected:
  // Gives the session a card handle, so that exchanges are sent rather than refused as not
  // connected.
  CardSession& Session() {
    CardSession& session = NewSession();
    session.Card = 0x2002;
    return session;
  }
};

// Each helper command is sent as the exact short APDU scripted. Done() confirms all three were
// used.
TEST_F(CardLinkTest, BuildsShortApdus) {
  pcsc_.Apdu("00B2010400", "9000")
      .Apdu("00A40200021001", "9000")
      .Apdu("00A4040008A00000017295000100", "9000");
  auto& s = Session();
  EXPECT_EQ(TransmitApdu(s, card_commands::ReadRecord(1)), 0);
  EXPECT_EQ(TransmitApdu(s, card_commands::kSelectBasicData), 0);
  EXPECT_EQ(TransmitApdu(s, card_commands::kSelectApplication), 0);
  EXPECT_TRUE(pcsc_.Done());
}

struct StatusCase {
  const char* response;
  int32_t result;
  const char* sw12;
  const char* error_info;  // null: unchanged
};

class StatusWordTest : public CardLinkTest, public testing::WithParamInterface<StatusCase> {};

// ErrorInfo starts as "previous" so that cases which do not set it can be told apart.
TEST_P(StatusWordTest, BecomesResult) {
  pcsc_.Apdu("00B2010400", GetParam().response);
  auto& s = Session();
  s.ErrorInfo = "previous";
  EXPECT_EQ(TransmitApdu(s, card_commands::ReadRecord(1)), GetParam().result);
  EXPECT_EQ(s.shSW12, GetParam().sw12);
  EXPECT_EQ(s.ErrorInfo, GetParam().error_info ? GetParam().error_info : "previous");
}

// The status word is taken from the last two bytes, whatever data precedes them. 9000 gives 0.
// 6A82 and 1234 come back as their own value, for example 0x6A82 gives 27266. Certain 66xx and
// 69F0 words have fixed codes. An answer shorter than two bytes gives the unexpected-card-error
// result with shSW12 empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusWordTest,
    testing::Values(StatusCase{"9000", 0, "9000", "Command successful. (0)"},
                    StatusCase{"01029000", 0, "9000", "Command successful. (0)"},
                    StatusCase{"6602", 0, "6602", nullptr},
                    StatusCase{"66020000", 0, "0000", nullptr},
                    StatusCase{"6A82", 27266, "6A82", "Other Error! (6a82)"},
                    StatusCase{"6608", 5031, "6608", "PIN Error. (5031)"},
                    StatusCase{"6610", 5033, "6610", "PIN is not verifyed. (5033)"},
                    StatusCase{"6620", 5032, "6620",
                               "FISC Card Locked (over error try 3 times). (5032)"},
                    StatusCase{"69F0", 5036, "69F0", "User Cancel to do Txn Tac. (5036)"},
                    // No status word, or none a card sends: a card error, never success.
                    StatusCase{"", AsResult(kScardUnexpected), "", nullptr},
                    StatusCase{"00", AsResult(kScardUnexpected), "", nullptr},
                    StatusCase{"0000", AsResult(kScardUnexpected), "0000",
                               "An unexpected card error has occurred. (8010001f)"},
                    // Any other status is the card's word, reported as its value.
                    StatusCase{"1234", 0x1234, "1234", "Other Error! (1234)"},
                    StatusCase{"12349000", 0, "9000", "Command successful. (0)"}));

// A failed exchange returns the transport code and leaves ResponseLength, ResponseBuffer, shSW12
// and ErrorInfo as the previous answer left them.
TEST_F(CardLinkTest, FailedExchangeKeepsResponseAndStatus) {
  pcsc_.Apdu("00B2010400", "AABB9000").Apdu("00B2020400", "", static_cast<int32_t>(0x80100069));
  auto& s = Session();
  ASSERT_EQ(TransmitApdu(s, card_commands::ReadRecord(1)), 0);
  s.ErrorInfo = "kept";
  EXPECT_EQ(TransmitApdu(s, card_commands::ReadRecord(2)), static_cast<int32_t>(0x80100069));
  EXPECT_EQ(s.shSW12, "9000");
  EXPECT_EQ(s.ResponseLength, 4u);
  EXPECT_EQ(s.ResponseBuffer[0], 0xAA);
  EXPECT_EQ(s.ErrorInfo, "kept");
}

// Without a card handle, recording the transmit result gives kCardNotConnected and its 139d
// message.
TEST_F(CardLinkTest, NoCardHandleReadsCardNotConnected) {
  auto& s = Session();
  s.Card.reset();
  const int32_t rc = TransmitApdu(s, card_commands::ReadRecord(1));
  EXPECT_EQ(s.RecordResult(rc), kCardNotConnected);
  EXPECT_EQ(s.ErrorInfo, "Card is not connect (139d)");
}

// ExchangeApdu's length counts the status word (4 bytes), while Data() excludes it (2 bytes). A
// failed exchange is not answered. Neither call changes ErrorInfo, shSW12 or ResponseLength.
TEST_F(CardLinkTest, ExchangeGivesItsOutcomeAndLeavesTheSessionAlone) {
  pcsc_.Apdu("00B2010400", "AABB6A82").Apdu("00B2020400", "", static_cast<int32_t>(0x80100069));
  auto& s = Session();
  s.ErrorInfo = "kept";
  s.shSW12 = "9000";
  const CardExchange answered = ExchangeApdu(s, card_commands::ReadRecord(1));
  EXPECT_EQ(answered.rc, 0);
  EXPECT_EQ(answered.status, 0x6A82);
  EXPECT_EQ(answered.length, 4u);
  EXPECT_EQ(answered.Data().size(), 2u);
  EXPECT_EQ(answered.Data()[0], 0xAA);
  const CardExchange failed = ExchangeApdu(s, card_commands::ReadRecord(2));
  EXPECT_EQ(failed.rc, static_cast<int32_t>(0x80100069));
  EXPECT_FALSE(failed.answered());
  EXPECT_EQ(s.ErrorInfo, "kept");
  EXPECT_EQ(s.shSW12, "9000");
  EXPECT_EQ(s.ResponseLength, kResponseMax);
}

// PIN digits are packed two per byte and padded with FF to 8 bytes. "1234" becomes 12 34 followed
// by six FF. VERIFY uses P2 10, and the write command uses record 1 of P2 04.
TEST_F(CardLinkTest, PinCommandsCarryTheBlockAsBytes) {
  pcsc_.Apdu("0020001008 12 34 FF FF FF FF FF FF", "9000")
      .Apdu("00D2010408 56 78 90 FF FF FF FF FF", "9000");
  auto& s = Session();
  EXPECT_EQ(TransmitApdu(s, card_commands::VerifyPin("1234")), 0);
  EXPECT_EQ(TransmitApdu(s, card_commands::WritePin("567890")), 0);
  EXPECT_TRUE(pcsc_.Done());
}

}  // namespace
}  // namespace qvl
