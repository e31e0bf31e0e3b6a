/*
 * Tests the three card readers ReadBasicData, ReadAuthInAcctNo and ReadTACLog against scripted
 * card answers. Basic data selects file 1001 and reads records 1 to 10: issuer bank, remark, and
 * eight accounts. It then issues a 16-byte READ BINARY for the card number. Inbound entries come
 * from records 1 to 8 of file 1002, and the log from records 1 to 10 of file 1080, which needs a
 * verified PIN. The parameterised refusal tests show the outcome of a failed read. The resets
 * hold, values from records before the refusal are kept, and the counts keep their earlier values.
 */
#include "engine/card_data.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "base/text_helpers.h"
#include "engine/pcsc_port.h"
#include "scripted_session.h"

namespace qvl {
namespace {

// Transport result used to make the SELECT fail as if no handle existed. ReadBasicData reports it
// as 5021.
constexpr int32_t kInvalidHandle = 6;

using testing_support::RecordResponse;

// A 16-byte account field of spaces, which counts as no account.
const std::string kSpaces16(16, ' ');

class CardDataTest : public testing_support::ScriptedSessionTest {
 protected:
  // Uses a session that already holds a card connection, so only the data commands need scripting.
  CardSession& Session() { return ConnectedSession(); }

  // Scripts a basic data read whose account records 3 to 10 are given.
  void BasicData(const std::vector<std::string>& accounts,
                 const std::string& card_no_hex = "0123456789ABCDEF0123456789ABCDEF") {
    // Record 1 carries the issuer bank and record 2 carries 30 bytes of 0xAB, read back as 60 hex
    // characters.
    pcsc_.Apdu("00A40200021001", "9000")
        .Apdu("00B2010400", RecordResponse("00812345"))
        .Apdu("00B2020400", RecordResponse(std::string(30, '\xAB')));
    for (size_t i = 0; i < accounts.size(); ++i) {
      // Account i goes to record i + 3; for example i = 7 picks 'A' and scripts "00B20A0400".
      pcsc_.Apdu("00B20" + std::string(1, "3456789A"[i]) + "0400", accounts[i]);
    }
    // The card number READ BINARY (Le 16) is scripted only after a full set of eight account
    // records.
    if (accounts.size() == 8) pcsc_.Apdu("00B0000010", card_no_hex + "9000");
  }
};

// One filled account gives AccountCount 1 and becomes MasterAccountNo. Blank records read back as
// sixteen '0' characters, and CardNo is the READ BINARY data in hex.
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

// All-'0' and all-NUL account fields count as absent. MasterAccountNo is taken only from record 3,
// so a blank record 3 keeps the earlier value even though record 4 has an account.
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

// Trailing NULs are dropped, and all-space fields are absent. Spaces followed by zeros, or zeros
// followed by spaces, count as present and are kept as read. A record with no data reads as zeros.
// Present here: records 3, 5 and 10, so the count is 3.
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

// A record shorter than the 16-byte field yields only the bytes it has.
TEST_F(CardDataTest, ShortRecordReadsZeroBytes) {
  std::vector<std::string> accounts(8, RecordResponse(kSpaces16));
  accounts[0] = RecordResponse("12345");  // a record shorter than the field
  BasicData(accounts);
  auto& s = Session();
  EXPECT_EQ(ReadBasicData(s), 0);
  EXPECT_EQ(s.AccountNo[0], "12345");
}

// Record 4 answers 6A83, so the read returns that status word. AccountNo[5] is still reset to
// zeros and AccountNo[0] holds record 3. The count keeps the 7 set before, since it is only
// written after a complete read.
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
  EXPECT_EQ(s.AccountNo[0], "3333333333333333");
  EXPECT_EQ(s.AccountNo[5], "0000000000000000");
  EXPECT_EQ(s.AccountCount, 7);
  EXPECT_EQ(s.shSW12, "6A83");
}

// ---- a read the card refuses at one of its records ----

// What the session holds before each refused read: values no card gives.
const std::string kOld = "old";
// Count no read can produce, to show the count is left untouched.
constexpr int32_t kOldCount = 7;

// How the card fails the refused command: with a status word (which then
// is the last status word too), or pulled as it arrives (no answer: the
// last status word stays that of the record before).
struct Refusal {
  // Status word the card answers; an empty string makes the exchange fail as a removed card
  // instead.
  const char* status;  // the answer; empty: pulled
  // Result the read is expected to return.
  int32_t result;
  // ErrorInfo expected afterwards.
  const char* error_info;
  // shSW12 expected afterwards: the refusing status word, or 9000 from the last answered record
  // when the card is pulled.
  const char* sw12;
};
const Refusal kRefusedStatus{"6A83", 0x6A83, "Other Error! (6a83)", "6A83"};
const Refusal kPulled{"", 5035, "Card is Changed or Remove. (5035)", "9000"};

// One refused read: the record the card refuses (its place among the
// read's commands), how, and how many records before it gave their
// values.
struct RefusedRead {
  const char* name;
  // Records before this one are scripted to answer normally.
  int refused;  // READ RECORD n; 0: the READ BINARY after the records
  Refusal refusal;
  // How many records were answered before the refusal. Slots up to this number hold card values.
  int records_read;
};

// Prints only the case name so that gtest failure messages stay short.
void PrintTo(const RefusedRead& read, std::ostream* os) {
  *os << read.name;
}

// A pulled card gets an exchange with no answer and the removed-card result. Otherwise the command
// is answered with the given status word alone.
void ScriptRefusal(testing_support::ScriptedPcsc& pcsc, const std::string& command,
                   const Refusal& refusal) {
  if (*refusal.status == '\0') {
    pcsc.Apdu(command, "", AsResult(kScardRemovedCard));
  } else {
    pcsc.Apdu(command, refusal.status);
  }
}

// READ RECORD with P1 = record, P2 04 and Le 00; for example record 6 gives "00B2060400".
std::string ReadRecordHex(int record) {
  const uint8_t p1 = static_cast<uint8_t>(record);
  return "00B2" + BytesToHex({&p1, 1}) + "0400";
}

// The account of basic data record n (3 to 10), and inbound entry n (1 to 8).
std::string CardAccount(int record) {
  // A 16-character account unique to each record: record 3 gives "8123450000000013" and record 10
  // gives "8123450000000020".
  return "81234500000000" + std::to_string(10 + record);
}
std::string InboundBank(int record) {
  // An 8-character bank number for records 1 to 8, for example "00700001".
  return "0070000" + std::to_string(record);
}

class RefusedBasicData : public CardDataTest, public testing::WithParamInterface<RefusedRead> {};

// The resets, and every value the records before the refused one gave,
// stay; the rest keeps what it held, and the count its old value.
TEST_P(RefusedBasicData, KeepsWhatTheRecordsBeforeGave) {
  // Every output starts at kOld so that any field the read writes can be told apart from one it
  // leaves.
  const RefusedRead& c = GetParam();
  auto& s = Session();
  s.IssuerBankNo = s.CardRemark = s.MasterAccountNo = s.CardNo = kOld;
  s.AccountNo.fill(kOld);
  s.AccountCount = kOldCount;
  pcsc_.Apdu("00A40200021001", "9000");
  // Record 2 is 30 bytes of 0xAA, so the remark reads back as 60 'A' characters.
  const std::string remark_hex(60, 'A');
  // Scripts answers for each record up to the refused one, then stops. Commands after the refusal
  // must not be sent.
  for (int record = 1; record <= 10; ++record) {
    if (record == c.refused) {
      ScriptRefusal(pcsc_, ReadRecordHex(record), c.refusal);
      break;
    }
    const std::string fields = record == 1   ? "00812345"
                               : record == 2 ? std::string(30, '\xAA')
                                             : CardAccount(record);
    pcsc_.Apdu(ReadRecordHex(record), RecordResponse(fields));
  }
  // Case 0 answers all ten records and refuses the card-number READ BINARY instead.
  if (c.refused == 0) ScriptRefusal(pcsc_, "00B0000010", c.refusal);

  EXPECT_EQ(ReadBasicData(s), c.refusal.result);
  EXPECT_EQ(s.ErrorInfo, c.refusal.error_info);
  EXPECT_EQ(s.shSW12, c.refusal.sw12);
  EXPECT_EQ(s.IssuerBankNo, c.records_read >= 1 ? "00812345" : kOld);
  EXPECT_EQ(s.CardRemark, c.records_read >= 2 ? remark_hex : kOld);
  EXPECT_EQ(s.MasterAccountNo, c.records_read >= 3 ? CardAccount(3) : kOld);
  // Account slots past the refusal read as zeros rather than kOld, because the read resets them
  // before sending any command.
  for (int record = 3; record <= 10; ++record) {
    EXPECT_EQ(s.AccountNo[static_cast<size_t>(record - 3)],
              record <= c.records_read ? CardAccount(record) : "0000000000000000")
        << "record " << record;
  }
  EXPECT_EQ(s.CardNo, kOld) << "the READ BINARY is the last command";
  EXPECT_EQ(s.AccountCount, kOldCount);
}

// records_read is the refused record minus one. The CardNumber case has all ten records read.
INSTANTIATE_TEST_SUITE_P(Records, RefusedBasicData,
                         testing::Values(RefusedRead{"FirstRecord", 1, kRefusedStatus, 0},
                                         RefusedRead{"MiddleRecord", 6, kRefusedStatus, 5},
                                         RefusedRead{"MiddleRecordPulled", 6, kPulled, 5},
                                         RefusedRead{"LastRecord", 10, kRefusedStatus, 9},
                                         RefusedRead{"CardNumber", 0, kRefusedStatus, 10}),
                         [](const auto& row) { return std::string(row.param.name); });

class RefusedInbound : public CardDataTest, public testing::WithParamInterface<RefusedRead> {};

TEST_P(RefusedInbound, KeepsWhatTheRecordsBeforeGave) {
  const RefusedRead& c = GetParam();
  auto& s = Session();
  s.AuthInBankNo.fill(kOld);
  s.AuthInAccountNo.fill(kOld);
  s.AuthInCount = kOldCount;
  pcsc_.Apdu("00A40200021002", "9000");
  // Answers records 1 up to the refused one; each carries an 8-character bank then a 16-character
  // account.
  for (int record = 1; record < c.refused; ++record) {
    pcsc_.Apdu(ReadRecordHex(record), RecordResponse(InboundBank(record) + CardAccount(record)));
  }
  ScriptRefusal(pcsc_, ReadRecordHex(c.refused), c.refusal);

  EXPECT_EQ(ReadAuthInAcctNo(s), c.refusal.result);
  EXPECT_EQ(s.ErrorInfo, c.refusal.error_info);
  EXPECT_EQ(s.shSW12, c.refusal.sw12);
  for (int record = 1; record <= 8; ++record) {
    const size_t slot = static_cast<size_t>(record - 1);
    const bool read = record <= c.records_read;
    EXPECT_EQ(s.AuthInBankNo[slot], read ? InboundBank(record) : "00000000") << record;
    EXPECT_EQ(s.AuthInAccountNo[slot], read ? CardAccount(record) : "0000000000000000") << record;
  }
  // AuthInCount is never written when the read fails partway.
  EXPECT_EQ(s.AuthInCount, kOldCount);
}

INSTANTIATE_TEST_SUITE_P(Records, RefusedInbound,
                         testing::Values(RefusedRead{"FirstRecord", 1, kRefusedStatus, 0},
                                         RefusedRead{"MiddleRecord", 5, kRefusedStatus, 4},
                                         RefusedRead{"MiddleRecordPulled", 5, kPulled, 4},
                                         RefusedRead{"LastRecord", 8, kRefusedStatus, 7}),
                         [](const auto& row) { return std::string(row.param.name); });

// The SELECT fails at the transport, giving 5021 (0x139d, as shown in ErrorInfo). AccountNo[2] is
// already reset to zeros, so the resets come before the SELECT.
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
    // Eight spaces then sixteen '0's: an entry with no bank and no account, counted as absent.
    std::string response = RecordResponse("        " + std::string(16, '0'));
    if (n == 2)
      response = RecordResponse(
          "00700000"
          "1111222233334444");
    // A bank field of spaces with a real account still counts, so the count is 2 and the spaces
    // are kept as the bank number.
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

// File 1002 answers only record 1. The read returns 0x6A83 with record 1's entry kept and
// AuthInCount left at 4.
TEST_F(CardDataTest, InboundFileWithTooFewRecords) {
  pcsc_.Apdu("00A40200021002", "9000")
      .Apdu("00B2010400", RecordResponse("00700000"
                                         "1111222233334444"))
      .Apdu("00B2020400", "6A83");
  auto& s = Session();
  s.AuthInCount = 4;
  EXPECT_EQ(ReadAuthInAcctNo(s), 0x6A83);
  EXPECT_EQ(s.AuthInAccountNo[0], "1111222233334444") << "read before the missing record";
  EXPECT_EQ(s.AuthInBankNo[0], "00700000");
  EXPECT_EQ(s.AuthInCount, 4);
}

// Without PinVerified the log read fails with 5033 and sends no command to the card.
TEST_F(CardDataTest, TransactionLogNeedsAVerifiedPin) {
  auto& s = Session();
  EXPECT_EQ(ReadTACLog(s), 5033);
  EXPECT_EQ(s.ErrorInfo, "PIN is not verifyed. (5033)");
  EXPECT_TRUE(pcsc_.calls().empty());
}

TEST_F(CardDataTest, TransactionLogRecordsInHex) {
  pcsc_.Apdu("00A40200021080", "9000");
  for (int n = 1; n <= 10; ++n) {
    // P1 built as '0' followed by the record's hex digit; record 10 gives "0A".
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

class RefusedLog : public CardDataTest, public testing::WithParamInterface<RefusedRead> {};

// The entries read before the refused record hold the card's records, the
// others what they held.
TEST_P(RefusedLog, EntriesBeforeTheRefusedRecordAreNew) {
  const RefusedRead& c = GetParam();
  auto& s = Session();
  s.PinVerified = true;
  s.TACLog.fill(kOld);
  pcsc_.Apdu("00A40200021080", "9000");
  const auto entry = [](int record) {
    return BytesToHex(std::vector<uint8_t>(20, static_cast<uint8_t>(record)));
  };
  // Records before the refused one answer 20 bytes each of the record number.
  for (int record = 1; record < c.refused; ++record) {
    pcsc_.Apdu(ReadRecordHex(record), entry(record) + "9000");
  }
  ScriptRefusal(pcsc_, ReadRecordHex(c.refused), c.refusal);

  EXPECT_EQ(ReadTACLog(s), c.refusal.result);
  EXPECT_EQ(s.ErrorInfo, c.refusal.error_info);
  EXPECT_EQ(s.shSW12, c.refusal.sw12);
  for (int record = 1; record <= 10; ++record) {
    // Unlike basic data, log entries past the refusal are not reset; they keep kOld.
    EXPECT_EQ(s.TACLog[static_cast<size_t>(record - 1)],
              record <= c.records_read ? entry(record) : kOld)
        << record;
  }
}

INSTANTIATE_TEST_SUITE_P(Records, RefusedLog,
                         testing::Values(RefusedRead{"FirstRecord", 1, kRefusedStatus, 0},
                                         RefusedRead{"MiddleRecord", 6, kRefusedStatus, 5},
                                         RefusedRead{"MiddleRecordPulled", 6, kPulled, 5},
                                         RefusedRead{"LastRecord", 10, kRefusedStatus, 9}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace qvl
