/*
 * Checks a new CardSession's defaults, the copy of deployment values from Settings, the
 * stop-at-NUL rule for stored text, and how WriteAmount pads, parses and bounds an amount.
 * Sessions are built with empty ports, so nothing here reaches a reader or a shared record.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "engine/card_session.h"

namespace qvl {
namespace {

TEST(CardSessionDefaults, FreshSessionReadsItsDefaults) {
  CardSession s(SessionPorts{}, Settings{});
  EXPECT_EQ(s.ReaderCount, 0);
  EXPECT_EQ(s.ReaderType, 0);
  EXPECT_EQ(s.HostKind, 0);
  EXPECT_EQ(s.ErrorInfo, "");
  EXPECT_EQ(s.CardIsActive, "");
  EXPECT_EQ(s.CardType, 0);
  // Before any card is connected, the session assumes protocol T1 and a response length of 272.
  EXPECT_EQ(s.ActiveProtocol, kProtocolT1);
  EXPECT_EQ(s.ResponseLength, 272u);
  EXPECT_FALSE(s.Context.has_value());
  EXPECT_FALSE(s.Card.has_value());
  EXPECT_FALSE(s.PinVerified);
  EXPECT_FALSE(s.ReaderInsertFlag);
  EXPECT_FALSE(s.CardChangeFlag);
  for (const auto& a : s.AccountNo) EXPECT_EQ(a, "0000000000000000");
  for (const auto& b : s.AuthInBankNo) EXPECT_EQ(b, "00000000");
  for (const auto& a : s.AuthInAccountNo) EXPECT_EQ(a, "0000000000000000");
  for (const auto& r : s.Reader) EXPECT_EQ(r, "");
  for (const auto& l : s.TACLog) EXPECT_EQ(l, "");
  EXPECT_EQ(s.Value, "");
  EXPECT_EQ(s.ValueTAC, "");
  EXPECT_EQ(s.NonoKey, "");
  EXPECT_EQ(s.AmountValue, 0);
}

TEST(CardSessionDefaults, DeploymentValuesComeFromSettings) {
  Settings settings;
  settings.fixed_key = "m4tr8vkq2zxw7hpa";
  settings.key_char_table = std::string(1000, 'A');
  CardSession s(SessionPorts{}, settings);
  EXPECT_EQ(s.FixedKey, "m4tr8vkq2zxw7hpa");
  EXPECT_EQ(s.KeyCharTable.size(), 1000u);
  // ChainText already has 16 characters, though the test gives Settings no value for it.
  EXPECT_EQ(s.ChainText.size(), 16u);
}

TEST(PropertyWrites, StoreUpToFirstNulAndAbsentAsEmpty) {
  // The explicit length 5 keeps the embedded NUL inside the view, so the "12" result shows storing
  // stops there.
  EXPECT_EQ(CardSession::StoredText(std::string_view("12\0"
                                                     "34",
                                                     5)),
            "12");
  EXPECT_EQ(CardSession::StoredText(std::nullopt), "");
  EXPECT_EQ(CardSession::StoredText(""), "");
}

struct AmountCase {
  std::optional<std::string> written;
  std::string amount;
  int32_t value;
};

class AmountWriteTest : public testing::TestWithParam<AmountCase> {};

// Each case starts from a previous write of "777" so that "unchanged" shows.
TEST_P(AmountWriteTest, NormalisesOrKeepsPrevious) {
  CardSession s(SessionPorts{}, Settings{});
  s.WriteAmount("777");
  const AmountCase& c = GetParam();
  s.WriteAmount(c.written ? std::optional<std::string_view>(*c.written) : std::nullopt);
  EXPECT_EQ(s.Amount, c.amount);
  EXPECT_EQ(s.AmountValue, c.value);
}

// Text of up to 12 characters is left-padded with zeros to 12 and gets "00" appended, so "1500"
// becomes eight zeros, 1500, then 00. Longer text up to 20 characters gets only the "00", while 21
// characters or no text keeps the previous 777. AmountValue is the leading integer, with leading
// space and sign allowed ("12.50" gives 12), and it saturates at 2147483647.
INSTANTIATE_TEST_SUITE_P(
    Cases, AmountWriteTest,
    testing::Values(AmountCase{"1500", "00000000150000", 1500},
                    AmountCase{"12.50", "000000012.5000", 12}, AmountCase{"", "00000000000000", 0},
                    AmountCase{"123456789012", "12345678901200", 2147483647},
                    AmountCase{"1234567890123", "123456789012300", 2147483647},
                    AmountCase{std::string(20, '1'), std::string(20, '1') + "00", 2147483647},
                    AmountCase{std::string(21, '1'), "00000000077700", 777},
                    AmountCase{std::nullopt, "00000000077700", 777},
                    AmountCase{" -42", "00000000 -4200", -42},
                    AmountCase{"+7x", "000000000+7x00", 7},
                    AmountCase{"abc", "000000000abc00", 0}));

}  // namespace
}  // namespace qvl
