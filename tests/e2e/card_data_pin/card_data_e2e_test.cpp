// The card's basic data and designated inbound accounts through the NPAPI
// shell: each card file put in after the default card was read, so that
// what a read resets, replaces and keeps shows.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "plugin_page.h"

namespace qvl::e2e {
namespace {

constexpr const char kZeroAccount[] = "0000000000000000";
constexpr const char kZeroBank[] = "00000000";
constexpr const char kNotConnected[] = "Card is not connect (139d)";
constexpr const char kNoSuchRecord[] = "Other Error! (6a83)";
// What the default card holds.
constexpr const char kDefaultMaster[] = "0081234500000401";
constexpr const char kDefaultCardNo[] = "00812345000000040000000000000004";

std::string Indexed(const char* name, size_t i) {
  return name + std::to_string(i);
}

class CardDataOnCardStack : public PluginOnCardStack {
 protected:
  // The default card connected and read: every card-data property holds a
  // value of its own before the card under test goes in.
  void ReadDefaultCard() {
    ConnectCard();
    ASSERT_EQ(Call("ReadBasicData"), Int(0));
    ASSERT_EQ(Call("ReadAuthInAcctNo"), Int(0));
    ASSERT_EQ(Get("AccountCount"), Int(3));
    ASSERT_EQ(Get("AuthInCount"), Int(2));
  }

  void PutIn(const char* card) {
    ASSERT_TRUE(SwapTo(card));
    ASSERT_EQ(Call("ConnectCard"), Int(0)) << Get("ErrorInfo").ToString();
    TakeExchanges();
  }

  // The values of the named properties, in order.
  std::vector<npapi_host::Outcome> Values(const std::vector<std::string>& names) {
    std::vector<npapi_host::Outcome> values;
    for (const std::string& name : names) values.push_back(Get(name));
    return values;
  }
};

// ---- basic data ----

struct BasicDataCase {
  const char* card;
  std::array<const char*, 8> accounts;  // null: sixteen zeros
  int32_t count;
  const char* master;
  const char* card_no;
};

const BasicDataCase kBasicDataCases[] = {
    {"account_record3_only.ini",
     {"0081234500000701"},
     1,
     "0081234500000701",
     "00812345000000070000000000000007"},
    // No account in record 3: the master account stays the one read before.
    {"account_after_zeros.ini",
     {nullptr, "0081234500000802"},
     1,
     kDefaultMaster,
     "00812345000000080000000000000008"},
    // Thirteen digits, then zero bytes: the text ends at the first zero.
    {"account_13_digits.ini",
     {"1234567890123"},
     1,
     "1234567890123",
     "00812345000000090000000000000009"},
    // Spaces and "0" mixed are no blank entry.
    {"account_spaces_zeros.ini",
     {"        00000000"},
     1,
     "        00000000",
     "00812345000000100000000000000010"},
};

class BasicData : public CardDataOnCardStack, public testing::WithParamInterface<BasicDataCase> {};

TEST_P(BasicData, ReadsTheCard) {
  const BasicDataCase& c = GetParam();
  ReadDefaultCard();
  PutIn(c.card);

  EXPECT_EQ(Call("ReadBasicData"), Int(0));
  EXPECT_EQ(Get("ErrorInfo"), Text("Command successful. (0)"));
  std::vector<std::string> expected_commands = ReadRecordCommands("00A40200021001", 10);
  expected_commands.push_back("00B0000010");
  EXPECT_EQ(TakeCommands(), expected_commands);

  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(Get(Indexed("AccountNo", i)), Text(c.accounts[i] ? c.accounts[i] : kZeroAccount))
        << i;
  }
  EXPECT_EQ(Get("AccountCount"), Int(c.count));
  EXPECT_EQ(Get("MasterAccountNo"), Text(c.master));
  EXPECT_EQ(Get("CardNo"), Text(c.card_no));
  EXPECT_EQ(Get("IssuerBankNo"), Text("00812345"));
  // Bytes 2 to 31 of record 2, in hexadecimal.
  EXPECT_EQ(Get("CardRemark"), Text(CardRecord(0x1001, 2).substr(4, 60)));

  // A second read of the same card gives the same values.
  const std::vector<std::string> names{"AccountNo0",      "AccountNo1", "AccountCount",
                                       "MasterAccountNo", "CardNo",     "CardRemark"};
  const auto first = Values(names);
  EXPECT_EQ(Call("ReadBasicData"), Int(0));
  EXPECT_EQ(Values(names), first);
}

INSTANTIATE_TEST_SUITE_P(Cards, BasicData, testing::ValuesIn(kBasicDataCases));

// ---- designated inbound accounts ----

struct InboundEntry {
  size_t slot;
  const char* bank;
  const char* account;
};

struct InboundCase {
  const char* card;
  std::vector<InboundEntry> entries;  // the other slots hold zeros
};

const InboundCase kInboundCases[] = {
    {kDefaultCard, {{0, "00400000", "0040000012345678"}, {1, "00812345", "0081234577770001"}}},
    {"inbound_2_and_5.ini",
     {{1, "00400000", "0040000011110002"}, {4, "00700000", "0070000011110005"}}},
};

class InboundAccounts : public CardDataOnCardStack,
                        public testing::WithParamInterface<InboundCase> {};

TEST_P(InboundAccounts, ReadsTheEntriesInTheirSlots) {
  const InboundCase& c = GetParam();
  ReadDefaultCard();
  PutIn(c.card);

  EXPECT_EQ(Call("ReadAuthInAcctNo"), Int(0));
  EXPECT_EQ(TakeCommands(), ReadRecordCommands("00A40200021002", 8));
  std::array<const char*, 8> banks{}, accounts{};
  for (const InboundEntry& entry : c.entries) {
    banks[entry.slot] = entry.bank;
    accounts[entry.slot] = entry.account;
  }
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(Get(Indexed("AuthInBankNo", i)), Text(banks[i] ? banks[i] : kZeroBank)) << i;
    EXPECT_EQ(Get(Indexed("AuthInAccountNo", i)), Text(accounts[i] ? accounts[i] : kZeroAccount))
        << i;
  }
  EXPECT_EQ(Get("AuthInCount"), Int(static_cast<int32_t>(c.entries.size())));
}

INSTANTIATE_TEST_SUITE_P(Cards, InboundAccounts, testing::ValuesIn(kInboundCases));

// ---- files with too few records ----

// Each read stops at the first record the card does not have, with the
// card's status; what the records before it gave stays, the counts keep
// their old values and the card number is not read.
TEST_F(CardDataOnCardStack, ShortFilesStopAtTheFirstMissingRecord) {
  if (!fresh_session()) GTEST_SKIP() << "needs a new card session: run it alone (ctest does)";
  ReadDefaultCard();
  PutIn("short_files.ini");

  EXPECT_EQ(Call("ReadBasicData"), Int(0x6A83));
  EXPECT_EQ(Get("ErrorInfo"), Text(kNoSuchRecord));
  auto log = TakeLog();
  ASSERT_EQ(log.size(), 9u) << "SELECT, records 1 to 8";
  EXPECT_EQ(log.back(), "00B2080400 6A83");
  EXPECT_EQ(Get("IssuerBankNo"), Text("00812345"));
  EXPECT_EQ(Get("AccountNo0"), Text("0081234500001201"));
  EXPECT_EQ(Get("MasterAccountNo"), Text("0081234500001201"));
  for (size_t i = 1; i < 8; ++i) EXPECT_EQ(Get(Indexed("AccountNo", i)), Text(kZeroAccount)) << i;
  EXPECT_EQ(Get("AccountCount"), Int(3));
  EXPECT_EQ(Get("CardNo"), Text(kDefaultCardNo));

  EXPECT_EQ(Call("ReadAuthInAcctNo"), Int(0x6A83));
  log = TakeLog();
  ASSERT_EQ(log.size(), 6u) << "SELECT, records 1 to 5";
  EXPECT_EQ(log.back(), "00B2050400 6A83");
  EXPECT_EQ(Get("AuthInBankNo0"), Text("00400000"));
  EXPECT_EQ(Get("AuthInAccountNo0"), Text("0040000012120001"));
  for (size_t i = 1; i < 8; ++i) {
    EXPECT_EQ(Get(Indexed("AuthInBankNo", i)), Text(kZeroBank)) << i;
    EXPECT_EQ(Get(Indexed("AuthInAccountNo", i)), Text(kZeroAccount)) << i;
  }
  EXPECT_EQ(Get("AuthInCount"), Int(2));

  ASSERT_EQ(Call("VerifyPIN", {"1234"}), Int(0));
  TakeExchanges();
  EXPECT_EQ(Call("ReadTACLog"), Int(0x6A83));
  EXPECT_EQ(Get("ErrorInfo"), Text(kNoSuchRecord));
  for (int record = 1; record <= 6; ++record) {
    EXPECT_EQ(Get(Indexed("TACLog", static_cast<size_t>(record - 1))),
              Text(CardRecord(0x1080, record)));
  }
  for (size_t i = 6; i < 10; ++i) EXPECT_EQ(Get(Indexed("TACLog", i)), Text("")) << i;
}

// ---- a read the card refuses at one record ----

// The default card is read first, then another card goes in and refuses
// one record of the read: the properties the records before it gave come
// from the card in the reader, the resets stay, and everything else keeps
// what the default card gave.
struct RefusedRecordCase {
  const char* name;
  int record;  // the record refused, 1 first
};

constexpr uint16_t kRefusal = 0x6F00;
constexpr const char kRefusalInfo[] = "Other Error! (6f00)";
const RefusedRecordCase kFirstMiddleLast[] = {{"First", 1}, {"Middle", 5}, {"Last", 0}};

class RefusedRecord : public CardDataOnCardStack,
                      public testing::WithParamInterface<RefusedRecordCase> {
 protected:
  // The read's command that asks for the refused record (its SELECT is
  // the first); the last record of the file when the case says 0.
  int Refuse(int records) {
    const int record = GetParam().record == 0 ? records : GetParam().record;
    EXPECT_TRUE(control_.FailAtCommand(record + 1, kRefusal)) << control_.error();
    return record;
  }
  // The property before the call, or the card's value when its record
  // came before the refused one.
  npapi_host::Outcome Expected(bool read, const npapi_host::Outcome& before, std::string value) {
    return read ? Text(std::move(value)) : before;
  }
};

TEST_P(RefusedRecord, BasicData) {
  ReadDefaultCard();
  const auto issuer_before = Get("IssuerBankNo");
  const auto remark_before = Get("CardRemark");
  const auto master_before = Get("MasterAccountNo");
  PutIn("other_bank.ini");
  const int refused = Refuse(10);

  EXPECT_EQ(Call("ReadBasicData"), Int(kRefusal));
  EXPECT_EQ(Get("ErrorInfo"), Text(kRefusalInfo));
  EXPECT_EQ(Get("shSW12"), Text("6F00"));
  EXPECT_EQ(TakeLog().size(), static_cast<size_t>(refused + 1)) << "SELECT, records to the refused";
  EXPECT_EQ(Get("IssuerBankNo"), Expected(refused > 1, issuer_before, "00400000"));
  EXPECT_EQ(Get("CardRemark"),
            Expected(refused > 2, remark_before, CardRecord(0x1001, 2).substr(4, 60)));
  EXPECT_EQ(Get("MasterAccountNo"), Expected(refused > 3, master_before, "0040000055550001"));
  const std::array<const char*, 8> accounts{"0040000055550001", "0040000055550002"};
  for (size_t i = 0; i < 8; ++i) {
    const bool read = static_cast<int>(i) + 3 < refused && accounts[i] != nullptr;
    EXPECT_EQ(Get(Indexed("AccountNo", i)), Text(read ? accounts[i] : kZeroAccount)) << i;
  }
  EXPECT_EQ(Get("AccountCount"), Int(3)) << "the default card's";
  EXPECT_EQ(Get("CardNo"), Text(kDefaultCardNo)) << "read after the records";
}

TEST_P(RefusedRecord, InboundAccounts) {
  ReadDefaultCard();
  PutIn("inbound_2_and_5.ini");
  const int refused = Refuse(8);

  EXPECT_EQ(Call("ReadAuthInAcctNo"), Int(kRefusal));
  EXPECT_EQ(Get("ErrorInfo"), Text(kRefusalInfo));
  EXPECT_EQ(TakeLog().size(), static_cast<size_t>(refused + 1));
  // The entries of this card: records 2 and 5.
  std::array<const char*, 8> banks{}, accounts{};
  if (refused > 2) {
    banks[1] = "00400000";
    accounts[1] = "0040000011110002";
  }
  if (refused > 5) {
    banks[4] = "00700000";
    accounts[4] = "0070000011110005";
  }
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(Get(Indexed("AuthInBankNo", i)), Text(banks[i] ? banks[i] : kZeroBank)) << i;
    EXPECT_EQ(Get(Indexed("AuthInAccountNo", i)), Text(accounts[i] ? accounts[i] : kZeroAccount))
        << i;
  }
  EXPECT_EQ(Get("AuthInCount"), Int(2)) << "the default card's";
}

TEST_P(RefusedRecord, TransactionLog) {
  ReadDefaultCard();
  ASSERT_EQ(Call("VerifyPIN", {"1234"}), Int(0));
  ASSERT_EQ(Call("ReadTACLog"), Int(0));
  std::vector<npapi_host::Outcome> before;
  for (size_t i = 0; i < 10; ++i) before.push_back(Get(Indexed("TACLog", i)));
  PutIn("log_records.ini");
  ASSERT_EQ(Call("VerifyPIN", {"1234"}), Int(0));
  TakeExchanges();
  const int refused = Refuse(10);

  EXPECT_EQ(Call("ReadTACLog"), Int(kRefusal));
  EXPECT_EQ(Get("ErrorInfo"), Text(kRefusalInfo));
  EXPECT_EQ(TakeLog().size(), static_cast<size_t>(refused + 1));
  for (int record = 1; record <= 10; ++record) {
    const auto i = static_cast<size_t>(record - 1);
    EXPECT_EQ(Get(Indexed("TACLog", i)),
              Expected(record < refused, before[i], CardRecord(0x1080, record)))
        << record;
  }
}

INSTANTIATE_TEST_SUITE_P(Records, RefusedRecord, testing::ValuesIn(kFirstMiddleLast),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- no card connection ----

struct NoConnectionCase {
  const char* name;
  bool read_before;  // the default card connected, read and disconnected first
};

class NoConnection : public CardDataOnCardStack,
                     public testing::WithParamInterface<NoConnectionCase> {};

// The reads fail at their first command, after resetting the entries; the
// rest keeps what it held.
TEST_P(NoConnection, ReadsFailAfterTheResets) {
  if (!fresh_session()) GTEST_SKIP() << "needs a new card session: run it alone (ctest does)";
  if (GetParam().read_before) {
    ReadDefaultCard();
    ASSERT_EQ(Call("DisconnectCard"), Int(0));
  } else {
    ChooseReader();
  }
  TakeExchanges();
  const std::vector<std::string> kept{"AccountCount", "MasterAccountNo", "CardNo",
                                      "IssuerBankNo", "CardRemark",      "AuthInCount"};
  const auto before = Values(kept);

  EXPECT_EQ(Call("ReadBasicData"), Int(5021));
  EXPECT_EQ(Get("ErrorInfo"), Text(kNotConnected));
  EXPECT_EQ(Call("ReadAuthInAcctNo"), Int(5021));
  EXPECT_EQ(Get("ErrorInfo"), Text(kNotConnected));
  EXPECT_EQ(TakeCommands(), std::vector<std::string>{}) << "nothing reached the card";
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(Get(Indexed("AccountNo", i)), Text(kZeroAccount)) << i;
    EXPECT_EQ(Get(Indexed("AuthInBankNo", i)), Text(kZeroBank)) << i;
    EXPECT_EQ(Get(Indexed("AuthInAccountNo", i)), Text(kZeroAccount)) << i;
  }
  EXPECT_EQ(Values(kept), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, NoConnection,
                         testing::Values(NoConnectionCase{"BeforeConnectCard", false},
                                         NoConnectionCase{"AfterDisconnectCard", true}),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

}  // namespace
}  // namespace qvl::e2e
