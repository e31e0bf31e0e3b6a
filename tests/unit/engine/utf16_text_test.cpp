// UTF-8 to UTF-16 and back, as the Windows rooms pass the engine's texts to
// the wide-character APIs: the dialogs' Chinese, reader multi-strings with
// their zero separators, and malformed input replaced, never trusted.
#include "base/utf16_text.h"

#include <gtest/gtest.h>

#include <string>

namespace qvl {
namespace {

struct Both {
  std::string utf8;
  std::u16string utf16;
};

class Utf16Both : public testing::TestWithParam<Both> {};

TEST_P(Utf16Both, ConvertsEachWayAlike) {
  EXPECT_EQ(Utf16FromUtf8(GetParam().utf8), GetParam().utf16);
  EXPECT_EQ(Utf8FromUtf16(GetParam().utf16), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Utf16Both,
    testing::Values(Both{"", u""}, Both{"Virtual PCD 00 00", u"Virtual PCD 00 00"},
                    Both{"密碼認證", u"\u5BC6\u78BC\u8A8D\u8B49"},
                    Both{std::string("A\0B\0\0", 5), std::u16string(u"A\0B\0\0", 5)},
                    Both{"\xC2\xA9\xE2\x82\xAC", u"\u00A9\u20AC"},
                    Both{"\xF0\x9F\x98\x80", u"\xD83D\xDE00"}));

using Malformed = Both;  // the UTF-8 given, the UTF-16 it reads as

class Utf16Malformed : public testing::TestWithParam<Malformed> {};

TEST_P(Utf16Malformed, BecomesTheReplacementCharacter) {
  EXPECT_EQ(Utf16FromUtf8(GetParam().utf8), GetParam().utf16);
}

INSTANTIATE_TEST_SUITE_P(
    Utf8, Utf16Malformed,
    testing::Values(Malformed{"\x80"
                              "A",
                              u"\uFFFDA"},  // a lone continuation byte
                    Malformed{"\xE5\xAF"
                              "A",
                              u"\uFFFDA"},                     // cut short, the next kept
                    Malformed{"\xC0\xAF", u"\uFFFD"},          // an overlong form
                    Malformed{"\xED\xA0\x80", u"\uFFFD"},      // an encoded surrogate
                    Malformed{"\xF4\x90\x80\x80", u"\uFFFD"},  // beyond U+10FFFF
                    Malformed{"\xFF", u"\uFFFD"}));

TEST(Utf16Text, LoneSurrogatesBecomeTheReplacementCharacter) {
  EXPECT_EQ(Utf8FromUtf16(std::u16string(u"A") + char16_t(0xD800) + u"B"),
            "A\xEF\xBF\xBD"
            "B");
  EXPECT_EQ(Utf8FromUtf16(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace qvl
