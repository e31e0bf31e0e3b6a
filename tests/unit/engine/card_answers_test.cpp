// Card answers that are too short for what an operation takes from them,
// and card contents that must not pass a check: each is a card error or a
// refusal, never a success over zero bytes the card never sent.
#include <gtest/gtest.h>

#include <string>

#include "base/text_helpers.h"
#include "engine/card_data.h"
#include "engine/result_codes.h"
#include "engine/transaction_flows.h"
#include "scripted_session.h"
#include "support/sealing.h"

namespace qvl {
namespace {

constexpr char kNonoKey[] = "N0n0K3yF0rT3st!!";
constexpr char kWorkKey[] = "ATM1234567890XYZ";
constexpr char kAccount[] = "0123456789012345";

std::string Hex(const std::string& text) {
  return BytesToHex({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

class CardAnswersTest : public testing_support::ScriptedSessionTest {
 protected:
  // The basic data file of a card of issuer 00400000 with one account.
  void ScriptBasicData() {
    pcsc_.Apdu("00A40200021001", "9000")
        .Apdu("00B2010400", "0000" + Hex("00400000") + "9000")
        .Apdu("00B2020400", "9000");
    for (int record = 3; record <= 10; ++record) {
      const std::string p1 = BytesToHex({std::array<uint8_t, 1>{uint8_t(record)}});
      pcsc_.Apdu("00B2" + p1 + "0400", record == 3 ? "0000" + Hex(kAccount) + "9000" : "9000");
    }
    pcsc_.Apdu("00B0000010", "0123456789ABCDEF0123456789ABCDEF9000");
  }

  // An inquiry the ordinary reader sends straight to the card.
  CardSession& InquirySession() {
    Settings settings;
    settings.key_char_table = std::string(1000, 'K');
    CardSession& s = ConnectedSession(settings);
    s.ReaderType = kOrdinaryReader;
    s.NonoKey = kNonoKey;
    s.SessionKey = testing_support::SealHex(kNonoKey, kWorkKey);
    s.PCode = "2500";
    s.FdChkCode = "ABCDEFGH";
    s.AccountNoInput = kAccount;
    return s;
  }
  const std::string kComputeTac = "00E210801C" + Hex(std::string("2500ABCDEFGH") + kAccount) + "00";
};

TEST_F(CardAnswersTest, ATacAnswerWithoutTheWholeTacIsACardError) {
  struct Case {
    const char* name;
    std::string answer;
    int32_t result;
  };
  const std::string full = "00" + Hex("12345678") + "0000" + "A1A2A3A4A5A6A7A8";
  const Case cases[] = {
      {"status word only", "9000", AsResult(kScardUnexpected)},
      {"ten bytes", full.substr(0, 20) + "9000", AsResult(kScardUnexpected)},
      {"one byte short of the TAC", full.substr(0, 36) + "9000", AsResult(kScardUnexpected)},
      {"the whole answer", full + "9000", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptBasicData();
    pcsc_.Apdu(kComputeTac, c.answer);
    CardSession& s = InquirySession();
    EXPECT_EQ(DoInquiryTAC(s, "1234"), c.result) << s.ErrorInfo;
    if (c.result == 0) {
      EXPECT_EQ(s.CardTAC, "A1A2A3A4A5A6A7A8");
      EXPECT_EQ(s.IccSeqNo, "12345678");
    } else {
      EXPECT_EQ(s.ErrorInfo, "An unexpected card error has occurred. (8010001f)");
      EXPECT_EQ(s.CardTAC, "") << "no TAC the card never computed";
      EXPECT_EQ(s.EncTAC, "");
    }
    EXPECT_TRUE(pcsc_.Done());
  }
}

TEST_F(CardAnswersTest, AnEmptySlotIsNoAccountOfTheCard) {
  CardSession& s = NewSession();
  s.IssuerBankNo = "00400000";
  s.AccountNo.fill(kZeroAccount);
  s.AccountNo[0] = kAccount;
  s.AccountNo[1] = "1111111111111111";
  s.AccountNo[2] = "2222222222222222";
  EXPECT_TRUE(CheckAccountOnCard(s, kAccount));
  EXPECT_TRUE(CheckAccountOnCard(s, "2222222222222222"));
  EXPECT_FALSE(CheckAccountOnCard(s, kZeroAccount));
  EXPECT_FALSE(CheckAccountOnCard(s, "3333333333333333"));
  s.IssuerBankNo = std::string(kAnyAccountIssuer);
  EXPECT_TRUE(CheckAccountOnCard(s, "3333333333333333"));
}

}  // namespace
}  // namespace qvl
