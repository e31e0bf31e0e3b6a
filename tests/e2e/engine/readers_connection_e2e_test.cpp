// Reader management and card connection on the real PC/SC stack.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "card_stack_fixture.h"
#include "engine/card_data.h"
#include "engine/result_codes.h"
#include "platform/settings_file.h"

namespace qvl::e2e {
namespace {

// The driver must be connected first; ListReadersName works on the session's context.
TEST_F(EngineOnCardStack, ListsTheVirtualReaders) {
  ASSERT_EQ(ConnectDriver(session(), kHostNpapi), 0);
  // Every slot is set to "old" so the test can show which slots the call rewrites.
  session().Reader.fill("old");
  EXPECT_EQ(ListReadersName(session()), 0);
  EXPECT_EQ(session().ReaderCount, 2);
  EXPECT_EQ(session().Reader[0], "Virtual PCD 00 00");
  EXPECT_EQ(session().Reader[1], "Virtual PCD 00 01");
  // The slot just past the two readers is emptied, while the one after it keeps "old".
  EXPECT_EQ(session().Reader[2], "");
  EXPECT_EQ(session().Reader[3], "old");
}

// A card file for the virtual card and the CardActiveState ConnectCard must find for it.
struct CardKind {
  const char* file;
  int32_t active_state;
};

class ConnectEachCard : public EngineOnCardStack, public testing::WithParamInterface<CardKind> {
 protected:
  void SetUp() override {
    // Set before the base SetUp runs, so the card file of this case is already chosen by then.
    card_file_ = GetParam().file;
    EngineOnCardStack::SetUp();
  }
};

TEST_P(ConnectEachCard, FindsTheActivationKind) {
  Connect();
  EXPECT_EQ(session().CardActiveState, GetParam().active_state);
  EXPECT_EQ(session().ErrorInfo, "Command successful. (0)");
}

// Cards one to four give states 1 to 4, and the other bank's card gives 0.
INSTANTIATE_TEST_SUITE_P(Cards, ConnectEachCard,
                         testing::Values(CardKind{"own_state1.ini", 1},
                                         CardKind{"own_state2.ini", 2},
                                         CardKind{"own_state3.ini", 3},
                                         CardKind{"own_state4.ini", 4},
                                         CardKind{"other_bank.ini", 0}));

TEST_F(EngineOnCardStack, CardWithoutApplication) {
  ASSERT_TRUE(SwapTo("no_application.ini"));
  ASSERT_EQ(ConnectDriver(session(), kHostNpapi), 0);
  session().ReaderName = fisc_sim::kDefaultReader;
  // The card's status word is the result itself, and ErrorInfo shows it in lowercase hex.
  EXPECT_EQ(ConnectCard(session()), 0x6A82);
  EXPECT_EQ(session().ErrorInfo, "Other Error! (6a82)");
}

TEST_F(EngineOnCardStack, EmptyReaderIsCardNotInserted) {
  ASSERT_TRUE(PullCard());
  ASSERT_EQ(ConnectDriver(session(), kHostNpapi), 0);
  session().ReaderName = fisc_sim::kDefaultReader;
  // Engine codes such as 5013 appear in decimal in ErrorInfo, unlike status words.
  EXPECT_EQ(ConnectCard(session()), 5013);
  EXPECT_EQ(session().ErrorInfo, "Fisc card is not inserted. (5013)");
  // Puts the card back before the test ends.
  ASSERT_TRUE(InsertCard());
}

TEST_F(EngineOnCardStack, UnknownReader) {
  ASSERT_EQ(ConnectDriver(session(), kHostNpapi), 0);
  session().ReaderName = "No Such Reader 00 00";
  EXPECT_EQ(ConnectCard(session()), 5012);
  // An unknown reader name fails the same way for connecting and for checking insertion.
  EXPECT_EQ(CheckCardInsert(session()), 5012);
}

TEST_F(EngineOnCardStack, ReconnectingWhileHoldingTheCardRunsOnTheHeldConnection) {
  Connect();
  // The second connect is refused (this process holds the card exclusively)
  // and the sequence runs on the held connection.
  EXPECT_EQ(ConnectCard(session()), 0) << session().ErrorInfo;
  EXPECT_EQ(ReadBasicData(session()), 0) << session().ErrorInfo;
}

// A second browser process is refused while this one holds the card.
TEST_F(EngineOnCardStack, SecondProcessIsRefused) {
  Connect();
  // The child builds its own port and session, so it opens its own PC/SC contexts apart from the
  // parent's held card.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PcscLitePort pcsc;
    SessionPorts ports;
    ports.pcsc = &pcsc;
    CardSession other(ports, LoadSettings(QVL_SAMPLE_SETTINGS));
    ConnectDriver(other, kHostNpapi);
    other.ReaderName = fisc_sim::kDefaultReader;
    const int32_t result = ConnectCard(other);
    // The expected message is compared exactly, leading space included.
    const bool ok =
        result == 5014 && other.ErrorInfo == " Card is already connect and locked. (5014)";
    // _exit leaves the child without running googletest's or the process's exit handlers, and
    // reports only through its exit status.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The child exits 0 only when it saw the 5014 refusal with that message.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The first process still holds a working connection.
  EXPECT_EQ(ReadBasicData(session()), 0);
}

TEST_F(EngineOnCardStack, CheckCardInsertSeesThePulledCard) {
  Connect();
  EXPECT_EQ(CheckCardInsert(session()), 0);
  EXPECT_TRUE(session().ReaderInsertFlag);
  ASSERT_TRUE(PullCard());
  // A missing card is not an error for CheckCardInsert: it returns 0 and clears the flag.
  EXPECT_EQ(CheckCardInsert(session()), 0);
  EXPECT_FALSE(session().ReaderInsertFlag);
  // The held connection is gone with the card.
  EXPECT_EQ(ReadBasicData(session()), 5035);
  ASSERT_TRUE(InsertCard());
  EXPECT_EQ(CheckCardInsert(session()), 0);
  EXPECT_TRUE(session().ReaderInsertFlag);
  // The stale exclusive handle does not keep the card from reconnecting.
  EXPECT_EQ(ConnectCard(session()), 0) << session().ErrorInfo;
  EXPECT_EQ(ReadBasicData(session()), 0);
}

TEST_F(EngineOnCardStack, CheckCardChangeSeesAnotherCard) {
  Connect();
  EXPECT_EQ(ReadBasicData(session()), 0);
  // ReadBasicData first, then the same card, gives no change.
  EXPECT_EQ(CheckCardChange(session()), 0);
  EXPECT_FALSE(session().CardChangeFlag);
  ASSERT_TRUE(SwapTo("other_bank.ini"));
  // The swapped card must be connected before CheckCardChange can compare it with what was read
  // before.
  ASSERT_EQ(ConnectCard(session()), 0) << session().ErrorInfo;
  EXPECT_EQ(CheckCardChange(session()), 0);
  EXPECT_TRUE(session().CardChangeFlag);
}

TEST_F(EngineOnCardStack, DisconnectCardEjects) {
  Connect();
  EXPECT_EQ(DisconnectCard(session()), 0);
  // 5021 is 0x139D, the hex in the message.
  EXPECT_EQ(ReadBasicData(session()), 5021);
  EXPECT_EQ(session().ErrorInfo, "Card is not connect (139d)");
}

// pcscd refuses a client's 201st context: a page that reconnects in every
// transaction must keep working.
TEST_F(EngineOnCardStack, ManyReconnectionsKeepWorking) {
  session().ReaderName = fisc_sim::kDefaultReader;
  // 300 calls go past pcscd's limit of 200 contexts per client, so this passes only if
  // reconnecting does not leave earlier contexts in use up to that limit.
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(ConnectDriver(session(), kHostNpapi), 0) << "reconnection " << i;
  }
  EXPECT_EQ(ConnectCard(session()), 0) << session().ErrorInfo;
}

}  // namespace
}  // namespace qvl::e2e

namespace qvl::e2e {
namespace {

// pcscd restarted: the context is gone; CheckCardInsert establishes a new
// one and connects the card again, after which the card answers.
TEST_F(EngineOnCardStack, CheckCardInsertRepairsAfterPcscdRestart) {
  Connect();
  session().ReaderType = 1;
  const std::string restart =
      std::string(QVL_SOURCE_DIR) + "/scripts/card-stack restart-pcscd >/dev/null 2>&1";
  // std::system returns 0 only when the script exits 0; its output is discarded.
  ASSERT_EQ(std::system(restart.c_str()), 0) << "could not restart pcscd";
  std::string error;
  // The check below runs only once the default reader is back on the restarted pcscd.
  ASSERT_TRUE(fisc_sim::WaitForReader(fisc_sim::kDefaultReader, true, 10000, &error)) << error;
  // Kept to show that CheckCardInsert established a new context rather than reusing the dead one.
  const auto old_context = session().Context;
  EXPECT_EQ(CheckCardInsert(session()), 0) << session().ErrorInfo;
  EXPECT_TRUE(session().ReaderInsertFlag);
  EXPECT_NE(session().Context, old_context);
  EXPECT_EQ(ReadBasicData(session()), 0) << session().ErrorInfo;
}

}  // namespace
}  // namespace qvl::e2e
