#include "engine/card_data.h"

#include <gtest/gtest.h>

#include "base/text_helpers.h"
#include "scripted_session.h"

namespace qvl {
namespace {

constexpr int32_t kInvalidHandle = 6;

using testing_support::RecordResponse;

const std::string kSpaces16(16, ' ');

class CardDataTest : public testing_support::ScriptedSessionTest {
 protected:
  CardSession& Session() { return ConnectedSession(); }

  // Scripts a basic data read whose account records 3 to 10 are given.
  void BasicData(const std::vector<std::string>& accounts,
                 const std::string& card_no_hex = "0123456789ABCDEF0123456789ABCDEF") {
    pcsc_.Apdu("00A40200021001", "9000")
        .Apdu("00B2010400", RecordResponse("00812345"))
        .Apdu("00B2020400", RecordResponse(std::string(30, '\xAB')));
    for (size_t i = 0; i < accounts.size(); ++i) {
      pcsc_.Apdu("00B20" + std::string(1, "3456789A"[i]) + "0400", accounts[i]);
    }
    if (accounts.size() == 8) pcsc_.Apdu("00B0000010", card_no_hex + "9000");
  }
};

TEST_F(CardDataTest, OneAccountInRecord3) {
  std::vector<std::string> accounts(8, RecordResponse(kSpaces16));
  accounts[0] = RecordResponse("1234567890123456");
  BasicData(accounts);
  auto& s = Session();
  EXPECT_EQ(ReadBasicData(s), 0);
  EXPECT_EQ(s.IssuerBankNo, "00812345");
  std::string remark;
  for (int i = 0; i < 30; ++i) remark += "AB";
  EXPECT_EQ(s.CardRemark, remark);
  EXPECT_EQ(s.AccountCount, 1);
  EXPECT_EQ(s.AccountNo[0], "1234567890123456");
  EXPECT_EQ(s.MasterAccountNo, "1234567890123456");
  for (size_t i = 1; i < 8; ++i) EXPECT_EQ(s.AccountNo[i], "0000000000000000");
  EXPECT_EQ(s.CardNo, "0123456789ABCDEF0123456789ABCDEF");
}

TEST_F(CardDataTest, BlankRecord3KeepsMasterAccount) {
  std::vector<std::string> accounts(8, RecordResponse(std::string(16, '\0')));
  accounts[0] = RecordResponse(std::string(16, '0'));
  accounts[1] = RecordResponse("2222222222222222");
  BasicData(accounts);
  auto& s = Session();
  s.MasterAccountNo = "before";
  EXPECT_EQ(ReadBasicData(s), 0);
  EXPECT_EQ(s.AccountNo[0], "0000000000000000");
  EXPECT_EQ(s.AccountNo[1], "2222222222222222");
  EXPECT_EQ(s.AccountCount, 1);
  EXPECT_EQ(s.MasterAccountNo, "before");
}

TEST_F(CardDataTest, PresenceAndTextRules) {
  std::vector<std::string> accounts(8, RecordResponse(kSpaces16));
  accounts[0] = RecordResponse(std::string("1234567890123") + std::string(3, '\0'));
  accounts[2] = RecordResponse(std::string(8, ' ') + std::string(8, '0'));
  accounts[4] = "9000";                                         // no data: absent
  accounts[7] = RecordResponse("0000" + std::string(12, ' '));  // a mix counts as present
  BasicData(accounts);
  auto& s = Session();
  EXPECT_EQ(ReadBasicData(s), 0);
  EXPECT_EQ(s.AccountNo[0], "1234567890123");
  EXPECT_EQ(s.AccountNo[2], std::string(8, ' ') + std::string(8, '0'));
  EXPECT_EQ(s.AccountNo[4], "0000000000000000");
  EXPECT_EQ(s.AccountNo[7], "0000" + std::string(12, ' '));
  EXPECT_EQ(s.AccountCount, 3);
}

TEST_F(CardDataTest, ShortRecordReadsZeroBytes) {
  std::vector<std::string> accounts(8, RecordResponse(kSpaces16));
  accounts[0] = RecordResponse("12345");  // a record shorter than the field
  BasicData(accounts);
  auto& s = Session();
  EXPECT_EQ(ReadBasicData(s), 0);
  EXPECT_EQ(s.AccountNo[0], "12345");
}

TEST_F(CardDataTest, FailureKeepsResetsAndEarlierValues) {
  pcsc_.Apdu("00A40200021001", "9000")
      .Apdu("00B2010400", RecordResponse("00812345"))
      .Apdu("00B2020400", RecordResponse(std::string(30, '\x01')))
      .Apdu("00B2030400", RecordResponse("3333333333333333"))
      .Apdu("00B2040400", "6A83");
  auto& s = Session();
  s.AccountNo[5] = "5555555555555555";
  s.AccountCount = 7;
  EXPECT_EQ(ReadBasicData(s), 0x6A83);
  EXPECT_EQ(s.ErrorInfo, "Other Error! (6a83)");
  EXPECT_EQ(s.AccountNo[0], "0000000000000000") << "nothing of a read that failed";
  EXPECT_EQ(s.AccountNo[5], "0000000000000000");
  EXPECT_EQ(s.AccountCount, 7);
  EXPECT_EQ(s.shSW12, "6A83");
}

TEST_F(CardDataTest, NoConnectionFailsAtSelectAfterResets) {
  pcsc_.Apdu("00A40200021001", "", kInvalidHandle);
  auto& s = Session();
  s.AccountNo[2] = "x";
  EXPECT_EQ(ReadBasicData(s), 5021);
  EXPECT_EQ(s.ErrorInfo, "Card is not connect (139d)");
  EXPECT_EQ(s.AccountNo[2], "0000000000000000");
}

TEST_F(CardDataTest, InboundEntriesInRecords2And5) {
  pcsc_.Apdu("00A40200021002", "9000");
  for (int n = 1; n <= 8; ++n) {
    std::string response = RecordResponse("        " + std::string(16, '0'));
    if (n == 2)
      response = RecordResponse(
          "00700000"
          "1111222233334444");
    if (n == 5) response = RecordResponse(std::string(8, ' ') + "5555666677778888");
    pcsc_.Apdu("00B20" + std::to_string(n) + "0400", response);
  }
  auto& s = Session();
  EXPECT_EQ(ReadAuthInAcctNo(s), 0);
  EXPECT_EQ(s.AuthInCount, 2);
  EXPECT_EQ(s.AuthInBankNo[1], "00700000");
  EXPECT_EQ(s.AuthInAccountNo[1], "1111222233334444");
  EXPECT_EQ(s.AuthInBankNo[4], std::string(8, ' '));
  EXPECT_EQ(s.AuthInAccountNo[4], "5555666677778888");
  for (size_t i : {0, 2, 3, 5, 6, 7}) {
    EXPECT_EQ(s.AuthInBankNo[i], "00000000");
    EXPECT_EQ(s.AuthInAccountNo[i], "0000000000000000");
  }
}

TEST_F(CardDataTest, InboundFileWithTooFewRecords) {
  pcsc_.Apdu("00A40200021002", "9000")
      .Apdu("00B2010400", RecordResponse("00700000"
                                         "1111222233334444"))
      .Apdu("00B2020400", "6A83");
  auto& s = Session();
  s.AuthInCount = 4;
  EXPECT_EQ(ReadAuthInAcctNo(s), 0x6A83);
  EXPECT_EQ(s.AuthInAccountNo[0], "0000000000000000") << "nothing of a read that failed";
  EXPECT_EQ(s.AuthInBankNo[0], "00000000");
  EXPECT_EQ(s.AuthInCount, 4);
}

TEST_F(CardDataTest, TransactionLogNeedsAVerifiedPin) {
  auto& s = Session();
  EXPECT_EQ(ReadTACLog(s), 5033);
  EXPECT_EQ(s.ErrorInfo, "PIN is not verifyed. (5033)");
  EXPECT_TRUE(pcsc_.calls().empty());
}

TEST_F(CardDataTest, TransactionLogRecordsInHex) {
  pcsc_.Apdu("00A40200021080", "9000");
  for (int n = 1; n <= 10; ++n) {
    const char p1[] = {'0', "123456789A"[n - 1], 0};
    pcsc_.Apdu(
        std::string("00B2") + p1 + "0400",
        n == 3 ? "9000" : BytesToHex(std::vector<uint8_t>(20, static_cast<uint8_t>(n))) + "9000");
  }
  auto& s = Session();
  s.PinVerified = true;
  s.TACLog[2] = "kept";
  EXPECT_EQ(ReadTACLog(s), 0);
  EXPECT_EQ(s.TACLog[0], BytesToHex(std::vector<uint8_t>(20, 1)));
  EXPECT_EQ(s.TACLog[0].size(), 40u);
  EXPECT_EQ(s.TACLog[2], "kept");
  EXPECT_EQ(s.TACLog[9], BytesToHex(std::vector<uint8_t>(20, 10)));
}

}  // namespace
}  // namespace qvl
