#include "engine/activation.h"

#include <gtest/gtest.h>

#include "scripted_session.h"

namespace qvl {
namespace {

class ActivationTest : public testing_support::ScriptedSessionTest {
 protected:
  CardSession& Session(int32_t active_state) {
    CardSession& session = ConnectedSession();
    session.CardActiveState = active_state;
    session.Key = "0011223344556677";
    session.ServerDateTime = "20261213";
    return session;
  }
};

// The exchange counts a response beginning 66 02 as success; a mark the
// card did not take must not be reported as an activated card, and the PIN
// is not changed.
TEST_F(ActivationTest, MarkTheCardDidNotTakeIsReportedWithItsStatus) {
  pcsc_.Apdu("0082002008 0011223344556677", "9000")
      .Apdu("00A40200020002", "9000")
      .Apdu("00D2010404 20261213", "6602");
  auto& s = Session(1);
  EXPECT_EQ(SetCardActive(s), 0x6602);
  EXPECT_EQ(s.ErrorInfo, "Other Error! (6602)");
  EXPECT_EQ(s.CardActiveState, 1);
}

TEST_F(ActivationTest, RefusedKeyIsReportedAsKeyAuthError) {
  pcsc_.Apdu("0082002008 0011223344556677", "6602");
  auto& s = Session(1);
  EXPECT_EQ(SetCardActive(s), 5058);
  EXPECT_EQ(s.ErrorInfo, " C4 Key Auth Error (5058)");
}

TEST_F(ActivationTest, ShortKeyIsNeverReadPastItsEnd) {
  pcsc_.Apdu("0082002008 1234000000000000", "6602");
  auto& s = Session(1);
  s.Key = "1234";
  EXPECT_EQ(SetCardActive(s), 5058);
}

}  // namespace
}  // namespace qvl
