/*
 * Tests ConnectCard and DisconnectCard against a scripted PC/SC layer. Each test first queues the
 * connects and APDU exchanges it expects, with canned answers. It then builds a session through
 * Session() and checks the result code, ErrorInfo, the card handle and CardActiveState. The
 * settings' home issuer bank number is compared with bytes 2 to 9 of record 1 of file 1001. An own
 * card then has its activation state read. Another bank's card leaves the state 0 and writes the
 * shared store.
 */
#include "engine/card_connection.h"

#include <gtest/gtest.h>

#include "engine/result_codes.h"
#include "scripted_session.h"

namespace qvl {
namespace {

// PC/SC results as signed 32-bit values: a removed card and a sharing violation. Scripted connects
// and exchanges fail with these.
constexpr int32_t kRemoved = static_cast<int32_t>(0x80100069);
constexpr int32_t kSharing = static_cast<int32_t>(0x8010000B);
// Home issuer bank number put into the settings of every session made by Session().
constexpr const char* kHome = "00812345";
// Record 1 of file 1001 with the home issuer at bytes 2 to 9, and another bank's.
constexpr const char* kOwnRecord1 = "0000 3030383132333435 0000 9000";
constexpr const char* kOtherRecord1 = "0000 3030373030303030 0000 9000";

class ConnectCardTest : public testing_support::ScriptedSessionTest {
 protected:
  // Builds a session with the home issuer set, plus a reader name and context, so that ConnectCard
  // has a reader to connect on.
  CardSession& Session() {
    Settings settings;
    settings.home_issuer_bank_no = kHome;
    CardSession& session = NewSession(std::move(settings));
    session.ReaderName = "Virtual PCD 00 00";
    session.Context = 0x11;
    return session;
  }
};

// A one-character reader name fails with 5041. CardActiveState is reset to 0 even on this early
// failure, so the state set beforehand does not survive.
TEST_F(ConnectCardTest, NeedsAReaderName) {
  auto& s = Session();
  s.ReaderName = "V";
  s.CardActiveState = 3;
  EXPECT_EQ(ConnectCard(s), 5041);
  EXPECT_EQ(s.CardActiveState, 0);
}

// Branch A: the application is already selected.
struct BranchACase {
  // Response to READ RECORD 1 of file 0002, status word included.
  const char* activation_record;
  // CardActiveState expected after the connect.
  int32_t state;
};

class BranchATest : public ConnectCardTest, public testing::WithParamInterface<BranchACase> {};

// Branch A: SELECT of file 1001 answers 9000 at once, so no application select is sent. Record 1
// names the home issuer, so file 0002 is selected and its record 1 gives the state. The connect
// must ask for exclusive sharing and protocol T1.
TEST_P(BranchATest, OwnCardActivationFromFile0002) {
  pcsc_.Connect(0x22)
      .Apdu("00A40200021001", "9000")
      .Apdu("00B2010400", kOwnRecord1)
      .Apdu("00A40200020002", "9000")
      .Apdu("00B2010400", GetParam().activation_record);
  auto& s = Session();
  EXPECT_EQ(ConnectCard(s), 0);
  EXPECT_EQ(pcsc_.last_share_mode, kShareExclusive);
  EXPECT_EQ(pcsc_.last_protocols, kProtocolT1);
  EXPECT_EQ(s.Card, 0x22u);
  EXPECT_EQ(s.CardActiveState, GetParam().state);
  EXPECT_EQ(s.ErrorInfo, "Command successful. (0)");
}

// The activation record's content decides the state: 00000000 followed by 11 gives 1, and 00000100
// gives 3. A record of only a status word reads as zero bytes, which also gives 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, BranchATest,
    testing::Values(BranchACase{"0000 00000000 11 9000", 1}, BranchACase{"0000 00000100 9000", 3},
                    BranchACase{"0000 9000", 1}));  // a short record reads zero bytes

// Branch B: the application is selected first.
struct BranchBCase {
  // Two hex digits placed at byte offset 20 of record 2 of file 1001.
  const char* record2_byte20;
  // CardActiveState expected for that byte.
  int32_t state;
};

class BranchBTest : public ConnectCardTest, public testing::WithParamInterface<BranchBCase> {};

// Branch B: the first SELECT of 1001 answers 6A82. The application is then selected by AID and
// 1001 selected again. For an own card, the state comes from record 2 rather than from file 0002.
TEST_P(BranchBTest, OwnCardActivationFromRecord2) {
  // 40 hex zeros fill bytes 0 to 19, then the case byte, one more zero byte and 9000. For "E5",
  // byte 20 is E5.
  const std::string record2 = std::string(40, '0') + GetParam().record2_byte20 + "00 9000";
  pcsc_.Connect()
      .Apdu("00A40200021001", "6A82")
      .Apdu("00A4040008A00000017295000100", "9000")
      .Apdu("00A40200021001", "9000")
      .Apdu("00B2010400", kOwnRecord1)
      .Apdu("00B2020400", record2);
  auto& s = Session();
  EXPECT_EQ(ConnectCard(s), 0);
  EXPECT_EQ(s.CardActiveState, GetParam().state);
}

// E5 and D4 both give state 2; 00 and D5 both give state 4.
INSTANTIATE_TEST_SUITE_P(Cases, BranchBTest,
                         testing::Values(BranchBCase{"E5", 2}, BranchBCase{"D4", 2},
                                         BranchBCase{"00", 4}, BranchBCase{"D5", 4}));

// Another bank's card leaves CardActiveState at 0, and each ConnectCard writes the shared store
// exactly once. The second connect goes through the branch B path.
TEST_F(ConnectCardTest, OtherBanksCardPublishesTheSharedRecord) {
  struct CountingStore : SharedStore {
    bool Read(std::span<uint8_t>) override { return false; }
    bool Write(std::span<const uint8_t>) override {
      ++flushes;
      return true;
    }
    int flushes = 0;
  } store;
  // The counting store replaces the shared store port. Its Read always fails and its Write always
  // succeeds.
  ports_.shared = &store;
  pcsc_.Connect()
      .Apdu("00A40200021001", "9000")
      .Apdu("00B2010400", kOtherRecord1)
      .Connect()
      .Apdu("00A40200021001", "6A82")
      .Apdu("00A4040008A00000017295000100", "9000")
      .Apdu("00A40200021001", "9000")
      .Apdu("00B2010400", kOtherRecord1);
  auto& s = Session();
  // The baseline is taken after Session(), so any write made while building the session is not
  // counted.
  const int adopted = store.flushes;
  EXPECT_EQ(ConnectCard(s), 0);
  EXPECT_EQ(s.CardActiveState, 0);
  EXPECT_EQ(store.flushes, adopted + 1);
  EXPECT_EQ(ConnectCard(s), 0);
  EXPECT_EQ(store.flushes, adopted + 2);
}

// A connect failing with a removed card and no handle gives 5013.
TEST_F(ConnectCardTest, CardNotInsertedWithoutAConnection) {
  pcsc_.Connect(0, kRemoved);
  auto& s = Session();
  EXPECT_EQ(ConnectCard(s), 5013);
  EXPECT_EQ(s.ErrorInfo, "Fisc card is not inserted. (5013)");
}

// A sharing violation when this session holds no connection of its own gives 5014. The adopted
// handle is not cleared.
TEST_F(ConnectCardTest, SecondProcessIsRefused) {
  pcsc_.Connect(0, kSharing);
  auto& s = Session();
  s.Card = 0x99;  // adopted from another process: not a connection here
  EXPECT_EQ(ConnectCard(s), 5014);
  EXPECT_EQ(s.ErrorInfo, " Card is already connect and locked. (5014)");
  EXPECT_EQ(s.Card, 0x99u);
}

// After a successful connect holding handle 0x22, a later connect refused for sharing goes on with
// the held handle. It succeeds, and the handle stays 0x22.
TEST_F(ConnectCardTest, SharingViolationRunsOnTheHeldConnection) {
  pcsc_.Connect(0x22)
      .Apdu("00A40200021001", "9000")
      .Apdu("00B2010400", kOtherRecord1)
      .Connect(0, kSharing)
      .Apdu("00A40200021001", "9000")
      .Apdu("00B2010400", kOtherRecord1);
  auto& s = Session();
  ASSERT_EQ(ConnectCard(s), 0);
  EXPECT_EQ(ConnectCard(s), 0);
  EXPECT_EQ(s.Card, 0x22u);
  EXPECT_EQ(s.ErrorInfo, "Command successful. (0)");
}

// The failed SELECT leaves the last response (record 1) in place, which
// does not begin 90 00, so the application is selected again.
TEST_F(ConnectCardTest, LaterFailingStepReplacesTheConnectResult) {
  // The second connect fails as removed, and the SELECTs fail the same way. The exchange's 5035
  // replaces the connect's own result.
  pcsc_.Connect(0x22)
      .Apdu("00A40200021001", "9000")
      .Apdu("00B2010400", kOtherRecord1)
      .Connect(0, kRemoved)
      .Apdu("00A40200021001", "", kRemoved)
      .Apdu("00A4040008A00000017295000100", "", kRemoved);
  auto& s = Session();
  ASSERT_EQ(ConnectCard(s), 0);
  EXPECT_EQ(ConnectCard(s), 5035);
  EXPECT_EQ(s.ErrorInfo, "Card is Changed or Remove. (5035)");
}

// Both SELECTs answer 6A82, so the result is that status word as a number: 0x6A82 is 27266.
TEST_F(ConnectCardTest, CardWithoutTheApplication) {
  pcsc_.Connect().Apdu("00A40200021001", "6A82").Apdu("00A4040008A00000017295000100", "6A82");
  auto& s = Session();
  EXPECT_EQ(ConnectCard(s), 27266);
  EXPECT_EQ(s.ErrorInfo, "Other Error! (6a82)");
}

// With Settings{} no home issuer is set, so even a record naming kHome leaves the state 0. The
// session is built by hand, so the PC/SC port is set here.
TEST_F(ConnectCardTest, WithoutHomeIssuerSettingNoCardIsOwn) {
  pcsc_.Connect().Apdu("00A40200021001", "9000").Apdu("00B2010400", kOwnRecord1);
  ports_.pcsc = &pcsc_;
  CardSession s(ports_, Settings{});
  s.ReaderName = "Virtual PCD 00 00";
  EXPECT_EQ(ConnectCard(s), 0);
  EXPECT_EQ(s.CardActiveState, 0);
}

// A 300-character reader name reaches the connect call cut to 207 characters.
TEST_F(ConnectCardTest, LongReaderNameIsCut) {
  pcsc_.Connect(0, kRemoved);
  auto& s = Session();
  s.ReaderName = std::string(300, 'r');
  ConnectCard(s);
  EXPECT_EQ(pcsc_.last_reader.size(), 207u);
}

// DisconnectCard disconnects with the eject disposition and leaves s.Card holding the old handle.
TEST_F(ConnectCardTest, DisconnectCardEjects) {
  pcsc_.Disconnect();
  auto& s = Session();
  s.Card = 0x22;
  EXPECT_EQ(DisconnectCard(s), 0);
  EXPECT_EQ(pcsc_.last_disposition, kEjectCard);
  EXPECT_EQ(s.Card, 0x22u);
}

}  // namespace
}  // namespace qvl
