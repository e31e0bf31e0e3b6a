// VerifyPIN and ChangePIN on the three reader types, the transaction log
// behind the verification, and the lost-context repair that presents the
// remembered PIN again; the bytes the card received read from its log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin_page.h"

namespace qvl::e2e {
namespace {

using enum UserAction;
using fisc_sim::ReaderAction;

constexpr const char kCardPin[] = "1234";
constexpr const char kSelectPinFile[] = "00A402000200C2 9000";
constexpr const char kFullTemplate[] = "0020001008FFFFFFFFFFFFFFFF";
constexpr const char kShortTemplate[] = "80200010";
constexpr const char kChangeTemplate[] = "0020001008F0F0F0F0F0F0F0F0";
constexpr const char kVerifyTitle[] = "密碼認證";
constexpr const char kChangeTitle[] = "密碼變更";
constexpr const char kPadInstruction[] = "並依照字幕顯示需要按讀卡機上數字鍵輸入密碼並按";
constexpr const char kComputerPinInstruction[] = "並依照字幕顯示需要按讀卡機上";

// A command carrying a PIN block (the PIN's digits, then F up to sixteen)
// and the card's answer, as the card's log shows them.
std::string WithBlock(const std::string& head, const std::string& pin, const char* status) {
  return head + pin + std::string(16 - pin.size(), 'F') + " " + status;
}
std::string Verify(const std::string& pin, const char* status) {
  return WithBlock("0020001008", pin, status);
}
std::string WritePin(const std::string& pin, const char* status) {
  return WithBlock("00D2010408", pin, status);
}

struct PadUser {
  ReaderAction action = ReaderAction::kComplete;
  const char* pin = kCardPin;
  const char* new_pin = "5678";
};

class PinOnCardStack : public PluginOnCardStack {
 protected:
  void PadUserDoes(const PadUser& pad) {
    fisc_sim::ReaderUser user;
    user.action = pad.action;
    user.pad_pin = pad.pin;
    user.pad_new_pin = pad.new_pin;
    ASSERT_TRUE(SetReaderUser(user));
  }

  // What the lost-context repair did: the page's driver is released under
  // the card, and CheckCardInsert establishes a new one, connects the card
  // and, for the ordinary reader, presents the remembered PIN again.
  struct Repair {
    npapi_host::Outcome result;
    std::vector<std::string> verifications;  // the VERIFY exchanges it made
  };
  Repair RepairLostContext() {
    EXPECT_EQ(Call("SetReaderType", {"1"}), Int(0));
    Set("ReaderName", fisc_sim::kDefaultReader);
    EXPECT_EQ(Call("DisconnectDriver"), Int(0));
    TakeExchanges();
    Repair repair{Call("CheckCardInsert"), {}};
    for (const std::string& line : TakeLog()) {
      if (line.starts_with("00200010")) repair.verifications.push_back(line);
    }
    EXPECT_EQ(Get("ReaderInsert"), Text("Y"));
    return repair;
  }

  size_t ShownBefore() { return user().shown().size(); }
};

// ---- VerifyPIN ----

struct VerifyCase {
  const char* name;
  const char* reader_type;
  std::vector<std::string> args;
  int32_t result;
  const char* error_info;
  std::vector<std::string> log;  // what the card received and answered
  // Reader types 2 and 3: the prompt shown; the name written over the
  // virtual reader's once the card is connected (the pad's template depends
  // on it); the user at the reader and at the screen.
  const char* prompt_instruction = nullptr;
  const char* reader_name = nullptr;
  PadUser pad = {};
  std::vector<ScriptStep> screen = {};
};

const VerifyCase kVerifyCases[] = {
    // The PIN typed on the computer and passed by the page.
    {"Type1Right", "1", {"1234"}, 0, "Command successful. (0)", {Verify("1234", "9000")}},
    {"Type1Wrong", "1", {"9999"}, 5031, "PIN Error. (5031)", {Verify("9999", "6608")}},
    {"Type1SixteenDigits",
     "1",
     {"1234567890123456"},
     5031,
     "PIN Error. (5031)",
     {"00200010081234567890123456 6608"}},
    {"Type1SeventeenCharacters", "1", {"12345678901234567"}, 6002, " para input error. (6002)", {}},
    {"Type1NoPin", "1", {}, 6002, " para input error. (6002)", {}},
    // The reader's pad: the prompt sends the template of the reader, the
    // reader completes it with the PIN typed on its keypad.
    {"Type2FullTemplateReader",
     "2",
     {"page text"},
     0,
     "Command successful. (0)",
     {std::string(kFullTemplate) + " 9000"},
     kPadInstruction,
     "Todos eCode Connectable 0"},
    {"Type2OtherReader",
     "2",
     {"page text"},
     0,
     "Command successful. (0)",
     {std::string(kShortTemplate) + " 9000"},
     kPadInstruction,
     "Other Pad Reader 0"},
    {"Type2WrongPinOnThePad",
     "2",
     {""},
     5031,
     "PIN Error. (5031)",
     {std::string(kShortTemplate) + " 6608"},
     kPadInstruction,
     "Other Pad Reader 0",
     {ReaderAction::kComplete, "9999"}},
    {"Type2CancelOnTheReader",
     "2",
     {""},
     5036,
     "User Cancel to do Txn Tac. (5036)",
     {std::string(kFullTemplate) + " 69F0"},
     kPadInstruction,
     "Todos eCode Connectable 0",
     {ReaderAction::kCancel}},
    {"Type2EscapeBeforeTheReaderIsAsked",
     "2",
     {""},
     5036,
     "User Cancel to do Txn Tac. (5036)",
     {},
     kPadInstruction,
     nullptr,
     {},
     {{1, kEscape}}},
    {"Type2EnterBeforeTheReaderIsAsked",
     "2",
     {""},
     1,
     "Other Error! (1)",
     {},
     kPadInstruction,
     nullptr,
     {},
     {{1, kOk}}},
    // The PIN typed on the computer and handed to the prompt, which sends it.
    {"Type3Right",
     "3",
     {"1234"},
     0,
     "Command successful. (0)",
     {Verify("1234", "9000")},
     kComputerPinInstruction},
    {"Type3Wrong",
     "3",
     {"9999"},
     5031,
     "PIN Error. (5031)",
     {Verify("9999", "6608")},
     kComputerPinInstruction},
    {"Type3SeventeenCharacters", "3", {"12345678901234567"}, 6002, " para input error. (6002)", {}},
};

class VerifyPin : public PinOnCardStack, public testing::WithParamInterface<VerifyCase> {};

TEST_P(VerifyPin, SendsWhatTheReaderTypeWants) {
  const VerifyCase& c = GetParam();
  ConnectCard(c.reader_type);
  if (c.reader_name != nullptr) Set("ReaderName", c.reader_name);
  PadUserDoes(c.pad);
  user().Expect(c.screen);
  const size_t shown_before = ShownBefore();

  EXPECT_EQ(Call("VerifyPIN", c.args), Int(c.result));
  EXPECT_EQ(Get("ErrorInfo"), Text(c.error_info));
  EXPECT_EQ(TakeLog(), c.log);

  const auto& shown = user().shown();
  if (c.prompt_instruction == nullptr) {
    EXPECT_EQ(shown.size(), shown_before) << "no prompt";
  } else {
    ASSERT_EQ(shown.size(), shown_before + 1);
    EXPECT_EQ(shown.back().title, kVerifyTitle);
    EXPECT_EQ(shown.back().instruction, c.prompt_instruction);
    EXPECT_EQ(shown.back().reader_type, c.reader_type[0] - '0');
  }
  // The verification is what opens the transaction log, for the process.
  if (fresh_session()) {
    EXPECT_EQ(Call("ReadTACLog"), Int(c.result == 0 ? 0 : 5033));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, VerifyPin, testing::ValuesIn(kVerifyCases),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

TEST_F(PinOnCardStack, ThreeWrongPinsLockTheCard) {
  ConnectCard();
  const char* locked = "FISC Card Locked (over error try 3 times). (5032)";
  EXPECT_EQ(Call("VerifyPIN", {"9999"}), Int(5031));
  EXPECT_EQ(Call("VerifyPIN", {"9999"}), Int(5031));
  EXPECT_EQ(Call("VerifyPIN", {"9999"}), Int(5032));
  EXPECT_EQ(Get("ErrorInfo"), Text(locked));
  // Locked: the right PIN no longer opens it.
  EXPECT_EQ(Call("VerifyPIN", {kCardPin}), Int(5032));
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{Verify("9999", "6608"), Verify("9999", "6608"),
                                                 Verify("9999", "6620"), Verify("1234", "6620")}));
}

// ---- ChangePIN ----

struct ChangeCase {
  const char* name;
  const char* reader_type;
  std::vector<std::string> args;
  PadUser pad;
  int32_t result;
  std::vector<std::string> log;
  const char* card_pin;      // the card's PIN afterwards
  const char* verified_pin;  // the PIN the session presents again afterwards
};

const ChangeCase kChangeCases[] = {
    {"Type1Right",
     "1",
     {"1234", "5678"},
     {},
     0,
     {kSelectPinFile, Verify("1234", "9000"), WritePin("5678", "9000")},
     "5678",
     "5678"},
    {"Type1WrongOldPin",
     "1",
     {"9999", "5678"},
     {},
     5031,
     {kSelectPinFile, Verify("9999", "6608")},
     "1234",
     "1234"},
    {"Type1NewPinTooLong", "1", {"1234", "12345678901234567"}, {}, 6002, {}, "1234", "1234"},
    // The pad verifies the PIN typed on it and writes the new one typed on
    // it; the session remembers the new PIN the page passed.
    {"Type2Right",
     "2",
     {"0000", "2468"},
     {ReaderAction::kComplete, "1234", "5678"},
     0,
     {kSelectPinFile, std::string(kChangeTemplate) + " 9000"},
     "5678",
     "2468"},
    {"Type2WrongOldPin",
     "2",
     {"0000", "2468"},
     {ReaderAction::kComplete, "9999", "5678"},
     5031,
     {kSelectPinFile, std::string(kChangeTemplate) + " 6608"},
     "1234",
     "1234"},
    {"Type2CancelOnTheReader",
     "2",
     {"0000", "2468"},
     {ReaderAction::kCancel},
     5036,
     {kSelectPinFile, std::string(kChangeTemplate) + " 69F0"},
     "1234",
     "1234"},
    {"Type3Right",
     "3",
     {"1234", "567890"},
     {},
     0,
     {kSelectPinFile, Verify("1234", "9000"), WritePin("567890", "9000")},
     "567890",
     "567890"},
    {"Type3WrongOldPin",
     "3",
     {"9999", "5678"},
     {},
     5031,
     {kSelectPinFile, Verify("9999", "6608")},
     "1234",
     "1234"},
};

class ChangePin : public PinOnCardStack, public testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangePin, WritesTheNewPinAndRemembersIt) {
  const ChangeCase& c = GetParam();
  ConnectCard();
  // A PIN remembered before the change.
  ASSERT_EQ(Call("VerifyPIN", {kCardPin}), Int(0));
  ASSERT_EQ(Call("SetReaderType", {c.reader_type}), Int(0));
  PadUserDoes(c.pad);
  TakeExchanges();
  const size_t shown_before = ShownBefore();

  EXPECT_EQ(Call("ChangePIN", c.args), Int(c.result)) << Get("ErrorInfo").ToString();
  EXPECT_EQ(TakeLog(), c.log);
  if (c.reader_type[0] != '1' && c.result != 6002) {
    ASSERT_EQ(user().shown().size(), shown_before + 1);
    EXPECT_EQ(user().shown().back().title, kChangeTitle);
    EXPECT_EQ(user().shown().back().instruction, kPadInstruction);
  }

  // The session presents the remembered PIN when it repairs a lost context.
  const Repair repair = RepairLostContext();
  const bool accepted = std::string(c.verified_pin) == c.card_pin;
  EXPECT_EQ(repair.result, Int(accepted ? 0 : 5031));
  EXPECT_EQ(repair.verifications,
            std::vector<std::string>{Verify(c.verified_pin, accepted ? "9000" : "6608")});
  // The card holds its PIN.
  EXPECT_EQ(Call("VerifyPIN", {c.card_pin}), Int(0));
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangePin, testing::ValuesIn(kChangeCases),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

// ---- the remembered PIN ----

// The repair presents the same PIN every time it runs.
TEST_F(PinOnCardStack, RepairPresentsTheRememberedPinEachTime) {
  ConnectCard();
  ASSERT_EQ(Call("VerifyPIN", {kCardPin}), Int(0));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const Repair repair = RepairLostContext();
    EXPECT_EQ(repair.result, Int(0)) << Get("ErrorInfo").ToString();
    EXPECT_EQ(repair.verifications, std::vector<std::string>{Verify(kCardPin, "9000")});
  }
}

// On the reader's pad the PIN never reaches the computer: what the page
// passed is what the session remembers.
TEST_F(PinOnCardStack, PadReaderRemembersWhatThePagePassed) {
  ConnectCard("2");
  ASSERT_EQ(Call("VerifyPIN", {"2468"}), Int(0));
  const Repair repair = RepairLostContext();
  EXPECT_EQ(repair.result, Int(5031));
  EXPECT_EQ(repair.verifications, std::vector<std::string>{Verify("2468", "6608")});
}

// ---- the transaction log ----

TEST_F(PinOnCardStack, TransactionLogOpensWithTheVerificationForTheProcess) {
  if (!fresh_session()) GTEST_SKIP() << "needs a new card session: run it alone (ctest does)";
  ConnectCard();
  EXPECT_EQ(Call("ReadTACLog"), Int(5033));
  EXPECT_EQ(Get("ErrorInfo"), Text("PIN is not verifyed. (5033)"));
  EXPECT_EQ(Get("TACLog0"), Text(""));
  EXPECT_EQ(TakeLog(), std::vector<std::string>{}) << "nothing sent";

  ASSERT_EQ(Call("VerifyPIN", {kCardPin}), Int(0));
  TakeExchanges();
  EXPECT_EQ(Call("ReadTACLog"), Int(0));
  const std::vector<std::string> expected_commands = ReadRecordCommands("00A40200021080", 10);
  std::vector<npapi_host::Outcome> entries;
  for (int record = 1; record <= 10; ++record) {
    const std::string entry = "TACLog" + std::to_string(record - 1);
    entries.push_back(Get(entry));
    EXPECT_EQ(entries.back(), Text(CardRecord(0x1080, record))) << entry;
    EXPECT_EQ(entries.back().value.text.size(), 40u) << entry;
  }
  EXPECT_EQ(TakeCommands(), expected_commands);
  // Read again: the same entries.
  EXPECT_EQ(Call("ReadTACLog"), Int(0));
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(Get("TACLog" + std::to_string(i)), entries[static_cast<size_t>(i)]);
  }

  // Another card, nothing verified on it: the log still opens.
  ASSERT_TRUE(SwapTo("inbound_2_and_5.ini"));
  ASSERT_EQ(Call("ConnectCard"), Int(0)) << Get("ErrorInfo").ToString();
  TakeExchanges();
  EXPECT_EQ(Call("ReadTACLog"), Int(0));
  EXPECT_EQ(TakeCommands(), expected_commands);
}

}  // namespace
}  // namespace qvl::e2e
