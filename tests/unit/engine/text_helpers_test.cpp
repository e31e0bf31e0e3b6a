/*
 * Tests the text helpers by their visible results: hex to bytes and back, cutting fixed-width
 * fields out of byte buffers, the blank test for 16-character fields, stopping at a NUL, and
 * ASCII-only case folding. Each test stands alone, and the table and parameter cases pair an input
 * with its expected answer.
 */
#include "base/text_helpers.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace qvl {
namespace {

// Each pair of characters makes one byte with the first as the high nibble, and the return is the
// number of bytes written.
TEST(HexToBytes, ConvertsPairsHighNibbleFirst) {
  std::array<uint8_t, 2> out{};
  EXPECT_EQ(HexToBytes("9A0F", 2, out.data()), 2);
  EXPECT_EQ(out, (std::array<uint8_t, 2>{0x9A, 0x0F}));
}

TEST(HexToBytes, CountBelowOneConvertsNothing) {
  std::array<uint8_t, 1> out{0x55};
  // A count of zero or below writes nothing; the 0x55 placed in out beforehand shows that no byte
  // was touched.
  EXPECT_EQ(HexToBytes("12", 0, out.data()), 0);
  EXPECT_EQ(HexToBytes("12", -3, out.data()), 0);
  EXPECT_EQ(out[0], 0x55);
}

TEST(HexToBytes, LowercaseFollowsTheArithmetic) {
  // 'a' - '7' = 42: lowercase is not hexadecimal here, as the page protocol
  // expects uppercase; the arithmetic is kept so that a lowercase key opens
  // to different bytes rather than silently to the same ones.
  std::array<uint8_t, 1> out{};
  HexToBytes("aa", 1, out.data());
  // (42 << 4) + 42 is 714, and the cast cuts it to 202 (0xCA), so the overflow from the high
  // nibble is part of the expected byte.
  EXPECT_EQ(out[0], static_cast<uint8_t>((42 << 4) + 42));
}

TEST(HexToBytes, NeverReadsPastTheText) {
  std::array<uint8_t, 3> out{};
  // With three bytes asked of three characters, 'C' becomes a high nibble with a zero low one
  // (0xC0), and the third byte is zero, yet the return still counts 3.
  EXPECT_EQ(HexToBytes("ABC", 3, out.data()), 3);
  EXPECT_EQ(out, (std::array<uint8_t, 3>{0xAB, 0xC0, 0x00}));
}

TEST(BytesToHex, UppercaseTwoDigitsPerByte) {
  const std::vector<uint8_t> bytes{0x00, 0xAB};
  EXPECT_EQ(BytesToHex(bytes), "00AB");
  // Empty input gives empty text.
  EXPECT_EQ(BytesToHex({}), "");
}

TEST(SubText, CutsInsideAndReadsZeroBeyond) {
  const std::vector<uint8_t> buffer{'a', 'b', 'c'};
  EXPECT_EQ(SubText(buffer, 1, 2), "bc");
  // Bytes past the buffer's end read as zero, so the result always has the length asked: start 2
  // with length 3 gives "c" and two NULs, and start 10 gives only NULs.
  EXPECT_EQ(SubText(buffer, 2, 3), std::string("c\0\0", 3));
  EXPECT_EQ(SubText(buffer, 10, 2), std::string(2, '\0'));
}

TEST(TextField, EndsAtFirstZeroByte) {
  const std::vector<uint8_t> buffer{'x', 'x', '1', '2', 0, '3'};
  EXPECT_EQ(TextField(buffer, 2, 4), "12");
  // The field ends at the first zero byte inside its window, so a width reaching past the buffer
  // changes nothing once that zero comes first.
  EXPECT_EQ(TextField(buffer, 2, 20), "12");
}

struct BlankCase {
  std::string text;
  bool blank;
};

class IsBlank16Test : public testing::TestWithParam<BlankCase> {};

TEST_P(IsBlank16Test, Classifies) {
  EXPECT_EQ(IsBlank16(GetParam().text), GetParam().blank);
}

// By these cases, 16 zeros, spaces or NULs are blank; mixes of zeros and spaces are not; a
// 17-character text whose first 16 are zeros is blank; "" is blank but 15 spaces are not.
INSTANTIATE_TEST_SUITE_P(
    Cases, IsBlank16Test,
    testing::Values(BlankCase{std::string(16, '0'), true}, BlankCase{std::string(16, ' '), true},
                    BlankCase{std::string(16, '\0'), true},
                    BlankCase{std::string(15, '0') + "1", false},
                    BlankCase{"0000" + std::string(12, ' '), false},
                    BlankCase{std::string(8, ' ') + std::string(8, '0'), false},
                    BlankCase{"1234567890123456", false},
                    BlankCase{std::string(16, '0') + "9", true}, BlankCase{"", true},
                    BlankCase{std::string(15, ' '), false}));

TEST(UpToNul, StopsAtFirstNul) {
  EXPECT_EQ(UpToNul(std::string_view("ab\0cd", 5)), "ab");
  EXPECT_EQ(UpToNul("abc"), "abc");
}

TEST(EqualsIgnoringAsciiCase, FoldsAsciiLettersOnly) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  // '@'/'`' and '['/'{' differ by the same 0x20 bit as 'A'/'a' but are not letters, so they stay
  // unequal; the two-byte UTF-8 letters are not folded either.
  for (const Case& c :
       {Case{"ConnectCard", "connectcard", true}, Case{"CLSID\\{A}", "clsid\\{a}", true},
        Case{"abc", "abcd", false}, Case{"", "", true}, Case{"@", "`", false},
        Case{"[", "{", false}, Case{"\xC3\x89", "\xC3\xA9", false}}) {
    EXPECT_EQ(EqualsIgnoringAsciiCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
  }
}

}  // namespace
}  // namespace qvl
