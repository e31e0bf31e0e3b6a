/*
 * Drives the session's reader functions (driver connection, reader listing, reader type, card
 * presence and card change) against a scripted PC/SC port. Each test checks the return code, the
 * session fields the call writes and the ErrorInfo text it records. Each test queues the port's
 * answers on pcsc_ in the order the calls consume them, then makes a session through the fixture.
 * Parameterised suites cover the reader-list parsing and the reader-type text rules case by case.
 */
#include "engine/readers.h"

#include <gtest/gtest.h>

#include "engine/card_connection.h"
#include "engine/result_codes.h"
#include "scripted_session.h"

namespace qvl {
namespace {

// ConnectDriver turns this value into 5011, and CheckCardInsert treats it as a lost context to
// repair.
constexpr int32_t kInvalidHandle = 6;  // as the PC/SC port reports a stale handle
constexpr int32_t kNoService = static_cast<int32_t>(0x8010001D);
constexpr int32_t kTimeout = static_cast<int32_t>(0x8010000A);

class ReadersTest : public testing_support::ScriptedSessionTest {
 protected:
  // A default Settings gives a session with no deployment values; tests that need a bank number
  // pass their own.
  CardSession& Session(Settings settings = {}) { return NewSession(std::move(settings)); }
};

TEST_F(ReadersTest, ConnectDriverRecordsHostKindAndContext) {
  pcsc_.Establish(0x77);
  auto& s = Session();
  // HostKind 2 passes the range check, so the established context 0x77 is stored and success is
  // recorded with code 0 in decimal.
  EXPECT_EQ(ConnectDriver(s, 2), 0);
  EXPECT_EQ(s.HostKind, 2);
  EXPECT_EQ(s.Context, 0x77u);
  EXPECT_EQ(s.ErrorInfo, "Command successful. (0)");
}

TEST_F(ReadersTest, ConnectDriverRefusesHostKindAboveTen) {
  auto& s = Session();
  // The accepted range is 0 to 10: both 11 and -1 return 6002 and leave HostKind at its default 0,
  // while 10 succeeds once a context is scripted.
  EXPECT_EQ(ConnectDriver(s, 11), 6002);
  EXPECT_EQ(ConnectDriver(s, -1), 6002);
  EXPECT_EQ(s.ErrorInfo, " para input error. (6002)");
  EXPECT_EQ(s.HostKind, 0);
  pcsc_.Establish(1);
  EXPECT_EQ(ConnectDriver(s, 10), 0);
}

TEST_F(ReadersTest, ConnectDriverReleasesTheReplacedContext) {
  // The second ConnectDriver must release the first context (0x10) before it keeps the new one
  // (0x20).
  pcsc_.Establish(0x10).Establish(0x20).Release();
  auto& s = Session();
  ConnectDriver(s, 2);
  ConnectDriver(s, 2);
  EXPECT_EQ(pcsc_.last_context, 0x10u);
  EXPECT_EQ(s.Context, 0x20u);
}

TEST_F(ReadersTest, ConnectDriverResults) {
  // A missing service maps to 5001 with its own message. The stale handle becomes 5011, which the
  // result table does not name, so it reads as Other Error with 5011 in hex, 1393. Neither failure
  // stores a context.
  pcsc_.Establish(0, kNoService).Establish(0, kInvalidHandle);
  auto& s = Session();
  EXPECT_EQ(ConnectDriver(s, 2), 5001);
  EXPECT_EQ(s.ErrorInfo, "no pc/sc reader driver installed. (5001)");
  EXPECT_EQ(ConnectDriver(s, 2), 5011);
  EXPECT_EQ(s.ErrorInfo, "Other Error! (1393)");
  EXPECT_FALSE(s.Context.has_value());
}

TEST_F(ReadersTest, DisconnectDriverKeepsContextValue) {
  pcsc_.Establish(0x31).Release();
  auto& s = Session();
  ConnectDriver(s, 2);
  // DisconnectDriver releases the context but leaves its value in s.Context, so Context alone does
  // not show whether a context is live.
  EXPECT_EQ(DisconnectDriver(s), 0);
  EXPECT_EQ(s.Context, 0x31u);
}

struct ListCase {
  std::string multi_string;
  int32_t count;
  std::vector<std::string> readers;  // Reader0.. as expected after the call
};

class ListReadersTest : public ReadersTest, public testing::WithParamInterface<ListCase> {};

TEST_P(ListReadersTest, FillsNamesAndCount) {
  pcsc_.List(GetParam().multi_string);
  auto& s = Session();
  // Every slot starts as "old" so the test shows which slots the call writes: the names found, one
  // emptied slot after them, and nothing beyond.
  s.Reader.fill("old");
  EXPECT_EQ(ListReadersName(s), 0);
  EXPECT_EQ(s.ReaderCount, GetParam().count);
  for (size_t i = 0; i < GetParam().readers.size(); ++i)
    EXPECT_EQ(s.Reader[i], GetParam().readers[i]) << i;
}

using namespace std::string_literals;
// Two names give count 2 and empty Reader[2]. Names with the seven-letter prefix of the second and
// third cases are skipped and not counted, while the six-letter one is kept. An empty multi-string
// gives -1 and writes no slot. Eleven names give count 11, with only Reader[0] to Reader[9]
// checked.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListReadersTest,
    testing::Values(ListCase{"A\0B\0\0"s, 2, {"A", "B", "", "old", "old"}},
                    ListCase{"Rainbow One\0Other\0\0"s, 1, {"Other", "", "old"}},
                    ListCase{"Rainbow1\0Rainbow2\0\0"s, 0, {"", "old"}},
                    ListCase{"Rainbo\0\0"s, 1, {"Rainbo", ""}}, ListCase{""s, -1, {"old"}},
                    ListCase{"R0\0R1\0R2\0R3\0R4\0R5\0R6\0R7\0R8\0R9\0R10\0\0"s,
                             11,
                             {"R0", "R1", "R2", "R3", "R4", "R5", "R6", "R7", "R8", "R9"}}));

TEST_F(ReadersTest, ListReadersFailures) {
  // The first list fails with a code the table converts to 5002, printed in hex as 138a. The
  // second returns 2001 characters, which is refused with a PC/SC code as the result and
  // ReaderCount 0.
  pcsc_.List("", static_cast<int32_t>(0x8010002E)).List(std::string(2001, 'x'));
  auto& s = Session();
  EXPECT_EQ(ListReadersName(s), 5002);
  EXPECT_EQ(s.ErrorInfo, "no pc/sc reader plugged in. (138a)");
  EXPECT_EQ(ListReadersName(s), static_cast<int32_t>(0x80100008));
  EXPECT_EQ(s.ReaderCount, 0);
}

struct TypeCase {
  std::optional<std::string> text;
  int32_t result;
  int32_t reader_type;
  const char* error_info;
};

class SetReaderTypeTest : public ReadersTest, public testing::WithParamInterface<TypeCase> {};

TEST_P(SetReaderTypeTest, ChecksTheText) {
  auto& s = Session();
  // Preset so the accepted cases show that a valid type writes no message.
  s.ErrorInfo = "before";
  const auto& c = GetParam();
  EXPECT_EQ(SetReaderType(s, c.text ? std::optional<std::string_view>(*c.text) : std::nullopt),
            c.result);
  EXPECT_EQ(s.ReaderType, c.reader_type);
  EXPECT_EQ(s.ErrorInfo, c.error_info);
}

// Only "1", "2" and "3" are accepted, while "02", "7" and "" give 5042. More than 10 characters,
// or no text at all, gives 6002 instead, as the 11- and 10-character cases show. A refused text
// leaves ReaderType at 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetReaderTypeTest,
    testing::Values(TypeCase{"1", 0, 1, "before"}, TypeCase{"2", 0, 2, "before"},
                    TypeCase{"3", 0, 3, "before"},
                    TypeCase{"02", 5042, 0, "ReaderType is not valid. (5042)"},
                    TypeCase{"7", 5042, 0, "ReaderType is not valid. (5042)"},
                    TypeCase{"", 5042, 0, "ReaderType is not valid. (5042)"},
                    TypeCase{"12345678901", 6002, 0, " para input error. (6002)"},
                    TypeCase{"1234567890", 5042, 0, "ReaderType is not valid. (5042)"},
                    TypeCase{std::nullopt, 6002, 0, " para input error. (6002)"}));

TEST_F(ReadersTest, CheckCardInsertNeedsAReaderName) {
  auto& s = Session();
  s.ReaderName = "X";
  EXPECT_EQ(CheckCardInsert(s), 5041);
  EXPECT_EQ(s.ErrorInfo, "ReaderName is not valid. (5041)");
}

TEST_F(ReadersTest, CheckCardInsertReportsPresence) {
  // Four status answers in order: card present, no card, a time-out and an unknown reader.
  pcsc_.Status(kStatePresent | 0x10)
      .Status(0x10)
      .Status(0, kTimeout)
      .Status(0, static_cast<int32_t>(0x80100009));
  auto& s = Session();
  s.ReaderName = "Virtual PCD 00 00";
  // A present card sets ReaderInsertFlag, and the status wait is given a timeout of 1000.
  EXPECT_EQ(CheckCardInsert(s), 0);
  EXPECT_EQ(pcsc_.last_timeout, 1000u);
  EXPECT_TRUE(s.ReaderInsertFlag);
  EXPECT_EQ(CheckCardInsert(s), 0);
  EXPECT_FALSE(s.ReaderInsertFlag);
  s.ReaderInsertFlag = true;
  // A failure returns the PC/SC code itself with its standard message and leaves the flag as it
  // was; the later 5012 from the unknown-reader code still finds it true.
  EXPECT_EQ(CheckCardInsert(s), kTimeout);
  EXPECT_EQ(s.ErrorInfo, "The user-specified time-out value has expired. (8010000a)");
  EXPECT_EQ(CheckCardInsert(s), 5012);
  EXPECT_TRUE(s.ReaderInsertFlag);
}

// A lost context (pcscd restarted) is repaired: a new context, the card
// connected again.
TEST_F(ReadersTest, CheckCardInsertRepairsALostContext) {
  Settings settings;
  settings.home_issuer_bank_no = "00812345";
  // The stale-handle status leads to a new context (0x55), a release of the old one and a card
  // connect (0x66); the exchanges queued after Connect answer what the reconnection sends.
  pcsc_.Status(0, kInvalidHandle)
      .Establish(0x55)
      .Release()
      .Connect(0x66)
      .Apdu("00A40200021001", "9000")
      .Apdu("00B2010400", "0000 3030383132333435 9000")
      .Apdu("00A40200020002", "9000")
      .Apdu("00B2010400", "0000 00000000 9000");
  auto& s = Session(settings);
  s.HostKind = 2;
  // The context that goes stale; CheckCardInsert replaces it with the newly established one.
  s.Context = 0x44;
  s.ReaderName = "Virtual PCD 00 00";
  EXPECT_EQ(CheckCardInsert(s), 0);
  EXPECT_TRUE(s.ReaderInsertFlag);
  EXPECT_EQ(s.Context, 0x55u);
  EXPECT_EQ(s.Card, 0x66u);
  EXPECT_EQ(s.CardActiveState, 1);
}

TEST_F(ReadersTest, CheckCardInsertRepairThatFailsLeavesTheFlag) {
  // Status, establish and connect all fail with the missing-service code, so the repair cannot
  // finish: the result is 5001 and the flag stays false.
  pcsc_.Status(0, kNoService).Establish(0, kNoService).Connect(0, kNoService);
  auto& s = Session();
  s.ReaderName = "Virtual PCD 00 00";
  EXPECT_EQ(CheckCardInsert(s), 5001);
  EXPECT_FALSE(s.ReaderInsertFlag);
}

TEST_F(ReadersTest, CheckCardChange) {
  // Five reads: the same 16-byte number twice, one differing in its first byte, a bare success
  // status with no data, and an error status word.
  pcsc_.Apdu("00B0000010", "00112233445566778899AABBCCDDEEFF 9000")
      .Apdu("00B0000010", "00112233445566778899AABBCCDDEEFF 9000")
      .Apdu("00B0000010", "FF112233445566778899AABBCCDDEEFF 9000")
      .Apdu("00B0000010", "9000")
      .Apdu("00B0000010", "6A82");
  auto& s = Session();
  s.Card = 1;
  // The first read stores CardNo; an identical second read keeps CardChangeFlag false.
  EXPECT_EQ(CheckCardChange(s), 0);
  EXPECT_EQ(s.CardNo, "00112233445566778899AABBCCDDEEFF");
  EXPECT_FALSE(s.CardChangeFlag);
  EXPECT_EQ(CheckCardChange(s), 0);
  EXPECT_FALSE(s.CardChangeFlag);
  EXPECT_EQ(CheckCardChange(s), 0);
  // A different number sets the flag but does not replace the stored CardNo.
  EXPECT_TRUE(s.CardChangeFlag);
  EXPECT_EQ(s.CardNo, "00112233445566778899AABBCCDDEEFF");
  // An empty successful answer clears the flag; the status word 0x6A82 passes through the table
  // unchanged and is returned as decimal 27266.
  EXPECT_EQ(CheckCardChange(s), 0);
  EXPECT_FALSE(s.CardChangeFlag);
  EXPECT_EQ(CheckCardChange(s), 27266);
}

// The card's status is recorded by the exchange; a failed exchange is
// recorded too, and an answer that counts as success without recording
// (66 02) leaves ErrorInfo as it was.
TEST_F(ReadersTest, CheckCardChangeRecordsAFailedExchangeOnly) {
  // A removed-card error maps to 5035 and is recorded. The 66 02 answer returns 0 without touching
  // ErrorInfo, while shSW12 keeps the status word.
  pcsc_.Apdu("00B0000010", "", AsResult(kScardRemovedCard)).Apdu("00B0000010", "6602");
  auto& s = Session();
  s.Card = 1;
  s.ErrorInfo = "Command successful. (0)";
  EXPECT_EQ(CheckCardChange(s), 5035);
  EXPECT_EQ(s.ErrorInfo, "Card is Changed or Remove. (5035)");
  s.ErrorInfo = "before";
  EXPECT_EQ(CheckCardChange(s), 0);
  EXPECT_EQ(s.ErrorInfo, "before");
  EXPECT_EQ(s.shSW12, "6602");
  EXPECT_FALSE(s.CardChangeFlag);
}

}  // namespace
}  // namespace qvl
