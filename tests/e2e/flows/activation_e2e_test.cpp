// Card activation on the card stack: the state found at connection, and
// activating a card of the bank's own issue (key authentication, the
// activation mark, the PIN changed).
#include <gtest/gtest.h>

#include <vector>

#include "engine/activation.h"
#include "engine/card_connection.h"
#include "engine/pin.h"
#include "engine/result_codes.h"
#include "flow_stack.h"

namespace qvl::flows_e2e {
namespace {

constexpr const char kAuthKey[] = "0011223344556677";  // of the cards awaiting activation

struct ActiveRow {
  const char* card;
  const char* is_active;
  int32_t card_type;
};

TEST_F(FlowsOnCardStack, CheckCardActiveReportsWhatTheConnectionFound) {
  session().ErrorInfo = "before";
  EXPECT_EQ(CheckCardActive(session()), 0);
  EXPECT_EQ(session().CardIsActive, "Y") << "nothing connected yet";
  EXPECT_EQ(session().CardType, 3);
  EXPECT_EQ(session().ErrorInfo, "before") << "no message is recorded";

  const ActiveRow rows[] = {{"own_state1.ini", "N", 1},
                            {"own_state2.ini", "N", 2},
                            {"own_state3.ini", "Y", 1},
                            {"own_state4.ini", "Y", 2},
                            {"other_bank.ini", "Y", 3}};
  for (const ActiveRow& row : rows) {
    SCOPED_TRACE(row.card);
    StartWith(CardFile(row.card));
    Connect(1);
    EXPECT_EQ(CheckCardActive(session()), 0);
    EXPECT_EQ(session().CardIsActive, row.is_active);
    EXPECT_EQ(session().CardType, row.card_type);
  }
}

struct ActivationCase {
  const char* card;
  const char* pin;
  const char* key;
  std::vector<std::string> marking;  // commands between key and PIN change
  uint16_t mark_file;
  int mark_record;
  int32_t state_after_reconnect;
};

// A card awaiting activation gets its mark; an activated card only its PIN.
TEST_F(FlowsOnCardStack, SetCardActiveMarksTheCardAndChangesThePin) {
  // Record 2 of file 1001 of the second kind: the default remark bytes 10 to
  // 2D with the activation byte (E5) at record byte 20.
  std::string remark;
  for (int b = 0x10; b < 0x2E; ++b) remark.push_back(static_cast<char>(b));
  std::string marked = remark;
  marked[18] = static_cast<char>(0xD6);
  const ActivationCase cases[] = {
      {"own_state1.ini", "1234", kAuthKey, {"00A40200020002", "00D201040420240401"}, 0x0002, 1, 3},
      {"own_state2.ini",
       "2468",
       kAuthKey,
       {"00A40200021001", "00B2020400", "00D202041E" + Hex(marked)},
       0x1001,
       2,
       4},
      {"own_state4.ini", "1234", "1122334455667788", {}, 0, 0, 4},
  };
  for (const ActivationCase& c : cases) {
    SCOPED_TRACE(c.card);
    StartWith(CardFile(c.card));
    Connect(1);
    ASSERT_EQ(VerifyPIN(session(), std::string_view(c.pin)), 0);
    session().Key = c.key;
    session().ServerDateTime = "20240401";
    session().fNewPin = "5678";
    TakeExchanges();
    EXPECT_EQ(SetCardActive(session()), 0) << session().ErrorInfo;

    std::vector<std::string> expected = {"0082002008" + std::string(c.key)};
    expected.insert(expected.end(), c.marking.begin(), c.marking.end());
    expected.insert(expected.end(),
                    {"00A402000200C2", "0020001008" + std::string(c.pin) + "FFFFFFFFFFFF",
                     "00D20104085678FFFFFFFFFFFF"});
    EXPECT_EQ(Commands(TakeExchanges()), expected);
    if (c.mark_file == 0x0002) {
      EXPECT_EQ(control_.ReadRecord(c.mark_file, c.mark_record).value_or("").substr(4, 8),
                "20240401");
    } else if (c.mark_file == 0x1001) {
      EXPECT_EQ(control_.ReadRecord(c.mark_file, c.mark_record).value_or("").substr(4),
                Hex(marked));
    }

    // Until the card is connected again it counts as activated and not ours.
    EXPECT_EQ(session().CardActiveState, 0);
    CheckCardActive(session());
    EXPECT_EQ(session().CardIsActive, "Y");
    EXPECT_EQ(session().CardType, 3);
    EXPECT_EQ(VerifyPIN(session(), std::string_view("5678")), 0) << "the new PIN";
    // Put in again (a new power cycle), the card shows its mark.
    MoveCard(UserAction::kPullCard);
    MoveCard(UserAction::kInsertCard);
    DisconnectCard(session());
    ASSERT_EQ(ConnectCard(session()), 0) << session().ErrorInfo;
    EXPECT_EQ(session().CardActiveState, c.state_after_reconnect);
  }
}

TEST_F(FlowsOnCardStack, ARefusedKeyWritesNothing) {
  StartWith(CardFile("own_state1.ini"));
  Connect(1);
  ASSERT_EQ(VerifyPIN(session(), std::string_view("1234")), 0);
  session().ServerDateTime = "20240401";
  session().fNewPin = "5678";
  // A short key is completed with zero bytes, never read past its end.
  for (const char* key : {"0011223344556600", "00112233"}) {
    SCOPED_TRACE(key);
    session().Key = key;
    TakeExchanges();
    EXPECT_EQ(SetCardActive(session()), kKeyAuthError);
    // The refusal is what ErrorInfo says, not the key command's success.
    EXPECT_EQ(session().ErrorInfo, " C4 Key Auth Error (5058)");
    std::string sent = key;
    sent.resize(16, '0');
    EXPECT_EQ(Commands(TakeExchanges()), std::vector<std::string>{"0082002008" + sent});
    EXPECT_EQ(session().CardActiveState, 1);
  }
}

TEST_F(FlowsOnCardStack, AFirstKindCardNeedsEightDigitsOfActivationMark) {
  StartWith(CardFile("own_state1.ini"));
  Connect(1);
  ASSERT_EQ(VerifyPIN(session(), std::string_view("1234")), 0);
  session().Key = kAuthKey;
  session().ServerDateTime = "20240401080910";
  session().fNewPin = "5678";
  TakeExchanges();
  EXPECT_EQ(SetCardActive(session()), kServerDateTimeInvalid);
  EXPECT_EQ(Commands(TakeExchanges()),
            (std::vector<std::string>{"0082002008" + std::string(kAuthKey), "00A40200020002"}));
  EXPECT_EQ(control_.ReadRecord(0x0002, 1).value_or("").substr(4, 8), "00000000");
  EXPECT_EQ(session().CardActiveState, 1);
  EXPECT_EQ(VerifyPIN(session(), std::string_view("1234")), 0) << "the PIN stays";
}

// The card refuses one command of the activation TAC: a record of the
// basic data read first, the compute-TAC itself, or the random number
// after it. Once the card has computed its TAC (and counted it), the page
// gets it and the sequence number, also when the random number is
// refused; the random number keeps its old value.
TEST_F(FlowsOnCardStack, ARefusedActivationCommandLeavesWhatTheCardGaveBeforeIt) {
  struct Case {
    const char* name;
    int refused;  // the command of the call, 1 its first
    bool tac_given;
  };
  // SELECT, records 1 to 10, READ BINARY, compute-TAC, random number.
  const Case cases[] = {
      {"basic data record 1", 2, false}, {"compute-TAC", 13, false}, {"random number", 14, true}};
  constexpr uint16_t kRefusal = 0x6F00;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartWith(CardFile("own_state1.ini"));
    Connect(0);
    TakeExchanges();
    session().IccSeqNo = "old seq";
    session().EncTAC = "old tac";
    session().RandomNo = "old random";
    ASSERT_TRUE(control_.FailAtCommand(c.refused, kRefusal)) << control_.error();

    EXPECT_EQ(Run(kActive, std::nullopt), kRefusal);
    EXPECT_EQ(session().ErrorInfo, "Other Error! (6f00)");
    const auto log = TakeExchanges();
    ASSERT_EQ(log.size(), static_cast<size_t>(c.refused));
    const fisc_sim::ApduExchange* tac = c.tac_given ? FindComputeTac(log) : nullptr;
    ASSERT_EQ(tac != nullptr, c.tac_given);
    EXPECT_EQ(session().IccSeqNo, tac ? IccSeqNoOf(*tac) : "old seq");
    EXPECT_EQ(session().EncTAC, tac ? CardTacOf(*tac) : "old tac");
    EXPECT_EQ(session().RandomNo, "old random");
    if (tac) {
      EXPECT_EQ(Status().icc_seq_no, session().IccSeqNo) << "the card counted the TAC";
    }
  }
}

}  // namespace
}  // namespace qvl::flows_e2e
