/*
 * Tests the text helpers for accounts, dates and amounts, each against fixed inputs and exact
 * expected strings.
 */
#include "engine/display_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace qvl {
namespace {

TEST(DisplayLines, AccountLineShowsTheBanksFirstThreeDigits) {
  // The line is the bank number's first three characters, a slash, then the account. An empty
  // account leaves just the prefix and slash.
  EXPECT_EQ(AccountLine("00400000", "0040000012345678"), "004/0040000012345678");
  EXPECT_EQ(AccountLine("00812345", ""), "008/");
  EXPECT_EQ(AccountLine("04", "1"), "04/1") << "a short bank number is shown as it is";
}

TEST(DisplayLines, DatesAreWrittenOutFromTheServerTime) {
  EXPECT_EQ(DateLine("20140305080910"), "2014/03/05 08:09:10");
  EXPECT_EQ(DateLine("19991231235959"), "1999/12/31 23:59:59");
  // The year counted from 1912, without leading zeros.
  EXPECT_EQ(RocDateLine("20140305080910"), "103/03/05 08:09:10");
  // 1921 gives year 10 and 1912 gives year 1. The year is written without padding, while month,
  // day and time keep two digits.
  EXPECT_EQ(RocDateLine("19210101000000"), "10/01/01 00:00:00");
  EXPECT_EQ(RocDateLine("19120101000000"), "1/01/01 00:00:00");
}

struct AmountCase {
  int32_t amount;
  const char* line;
};

TEST(DisplayLines, AmountLineGroupsThreeDigitsFromTheRight) {
  const AmountCase cases[] = {
      {0, "0"},
      {7, "7"},
      {999, "999"},
      {1000, "1,000"},
      {1500, "1,500"},
      {100000, "100,000"},
      {999999, "999,999"},
      {1234567, "1,234,567"},
      {2147483647, "2,147,483,647"},
  };
  // Commas go every three digits from the right, up to the int32 maximum, 2,147,483,647.
  for (const AmountCase& c : cases) EXPECT_EQ(AmountLine(c.amount), c.line) << c.amount;
}

}  // namespace
}  // namespace qvl
