/*
 * Tests DoInput, which opens the session key with NonoKey, runs the scripted keypad and, on OK,
 * stores the digits in Value and their seal under the work key in ValueTAC. Cancel, a corrupt
 * entry, or a session key that cannot be opened or holds another key end with an error code and
 * leave the earlier entry as it was. A keypad that cannot be shown, or no prompt port, returns
 * success and changes nothing. The last test reaches DoInput and Value through the scripting
 * surface's member lookup and dispatch.
 */
#include "engine/keypad_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text_helpers.h"
#include "engine/card_session.h"
#include "hosts/surface/member_table.h"
#include "sealing.h"
#include "sequence_generator.h"
#include "ui/scripted/scripted_prompts.h"

namespace qvl {
namespace {

using enum UserAction;
using testing::SequenceGenerator;
using testing_support::SealHex;

constexpr char kNonoKey[] = "N0n0K3yF0rT3st!!";
constexpr char kWorkKey[] = "ATM1234567890XYZ";

// Every session here uses the same 1000-character key table, so only the keys and the keypad
// script vary between tests.
Settings WithKeyTable() {
  Settings settings;
  settings.key_char_table = std::string(1000, 'K');
  return settings;
}

class DoInputTest : public ::testing::Test {
 protected:
  DoInputTest() {
    prompts_.set_digit_generator(&digits_);
    session_.NonoKey = kNonoKey;
    // The session key is the work key sealed under NonoKey, the form DoInput must open before it
    // shows the keypad.
    session_.SessionKey = SealHex(kNonoKey, kWorkKey);
  }

  // Keypad script clicking the given digits (by what the keys show).
  static std::vector<ScriptStep> Digits(const std::string& digits) {
    std::vector<ScriptStep> steps;
    // Each step names the digit a key shows, not its position, so the script does not depend on
    // the shuffle drawn from digits_.
    for (char c : digits) steps.push_back({0, kClickDigit, c - '0'});
    return steps;
  }
  static std::vector<ScriptStep> Then(std::vector<ScriptStep> steps, UserAction last) {
    steps.push_back({0, last});
    return steps;
  }

  SequenceGenerator digits_{{7, 7, 7}};
  ScriptedPrompts prompts_;
  CardSession session_{SessionPorts{nullptr, nullptr, &prompts_, nullptr}, WithKeyTable()};
};

TEST_F(DoInputTest, ConfirmedDigitsBecomeValueAndItsProtectedForm) {
  struct Case {
    std::string digits;
    size_t hex_digits;
  };
  // Four and sixteen digits both seal to 32 hex digits, while twenty digits need 64.
  const Case cases[] = {{"1234", 32}, {"0123456789012345", 32}, {"01234567890123456789", 64}};
  for (const Case& c : cases) {
    prompts_.Expect(Then(Digits(c.digits), kOk));
    EXPECT_EQ(DoInput(session_), 0);
    EXPECT_EQ(session_.Value, c.digits);
    EXPECT_EQ(session_.ValueTAC, SealHex(kWorkKey, c.digits));
    EXPECT_EQ(session_.ValueTAC.size(), c.hex_digits);
    EXPECT_EQ(session_.ErrorInfo, "Command successful. (0)");
  }
}

TEST_F(DoInputTest, TheTwentyFirstDigitIsNotStored) {
  // The script clicks 21 digits; the keypad holds at most 20.
  prompts_.Expect(Then(Digits("012345678901234567891"), kOk));
  EXPECT_EQ(DoInput(session_), 0);
  EXPECT_EQ(session_.Value, "01234567890123456789");
}

TEST_F(DoInputTest, ClearThenOkStoresEmptyValues) {
  session_.Value = "55";
  session_.ValueTAC = "AB";
  // Clear empties the entry, so OK confirms nothing and both stored values become empty rather
  // than staying "55" and "AB".
  prompts_.Expect(Then(Then(Digits("987"), kClear), kOk));
  EXPECT_EQ(DoInput(session_), 0);
  EXPECT_EQ(session_.Value, "");
  EXPECT_EQ(session_.ValueTAC, "");
}

TEST_F(DoInputTest, CancelAndAFailedCheckKeepTheEarlierEntry) {
  prompts_.Expect(Then(Digits("4321"), kOk));
  ASSERT_EQ(DoInput(session_), 0);
  const std::string value_tac = session_.ValueTAC;

  prompts_.Expect(Then(Digits("99"), kEscape));
  EXPECT_EQ(DoInput(session_), 5036);
  EXPECT_EQ(session_.ErrorInfo, "User Cancel to do Txn Tac. (5036)");
  EXPECT_EQ(session_.Value, "4321");
  EXPECT_EQ(session_.ValueTAC, value_tac);

  prompts_.Expect(Then(Then(Digits("99"), kCorruptEntry), kOk));
  // 5060 is hex 13c4, the form the error text shows it in.
  EXPECT_EQ(DoInput(session_), 5060);
  EXPECT_EQ(session_.ErrorInfo, "Other Error! (13c4)");
  EXPECT_EQ(session_.Value, "4321");
  EXPECT_EQ(session_.ValueTAC, value_tac);
}

TEST_F(DoInputTest, AnUnopenableSessionKeyEndsBeforeTheKeypad) {
  // "0123" cannot be opened as a sealed key, so DoInput fails with 5043 before any prompt is shown
  // and Value stays "1".
  session_.SessionKey = "0123";
  session_.Value = "1";
  EXPECT_EQ(DoInput(session_), 5043);
  EXPECT_EQ(session_.ErrorInfo, " SessionKey is not valid. (5043)");
  EXPECT_TRUE(prompts_.shown().empty());
  EXPECT_EQ(session_.Value, "1");

  // This key opens but holds a different work key text, which gives 5034, again without showing
  // the keypad.
  session_.SessionKey = SealHex(kNonoKey, "XTM1234567890XYZ");
  EXPECT_EQ(DoInput(session_), 5034);
  EXPECT_TRUE(prompts_.shown().empty());
}

TEST_F(DoInputTest, AKeypadThatCannotBeShownAsksNothingAndReportsSuccess) {
  session_.Value = "12";
  session_.ValueTAC = "CD";
  prompts_.set_display(false);
  EXPECT_EQ(DoInput(session_), 0);
  EXPECT_EQ(session_.Value, "12");
  EXPECT_EQ(session_.ValueTAC, "CD");
  EXPECT_EQ(session_.ErrorInfo, "Command successful. (0)");

  // A session with no ports at all also reports 0 and leaves Value empty.
  CardSession no_prompts(SessionPorts{}, WithKeyTable());
  no_prompts.NonoKey = kNonoKey;
  no_prompts.SessionKey = SealHex(kNonoKey, kWorkKey);
  EXPECT_EQ(DoInput(no_prompts), 0);
  EXPECT_EQ(no_prompts.Value, "");
}

TEST_F(DoInputTest, ReachableThroughTheScriptingSurface) {
  using namespace surface;
  prompts_.Expect(Then(Digits("2468"), kOk));
  const Member* member = FindByName("DoInput", MemberKind::kMethod, kHostNpapi);
  ASSERT_NE(member, nullptr);
  // The call runs on the same session_, so the Value read after DoInput sees the digits the
  // scripted keypad entered.
  CallContext call{session_, kHostNpapi, "", ""};
  EXPECT_EQ(Dispatch(call, *member, {}), Value::Int(0));
  const Member* value = FindByName("Value", MemberKind::kRead, kHostNpapi);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(Dispatch(call, *value, {}), Value::Text("2468"));
}

}  // namespace
}  // namespace qvl
