// Reading scenario files: words, values, and what a run reports.
#include "scenario.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace qvl::npapi_host {
namespace {

// Runs of spaces and tabs separate words. A quoted word stays one word with its quotes, its inner
// blanks and its backslash escapes intact, and an escaped quote does not end it. A blank line
// gives no words. An unclosed quote makes the whole line unreadable rather than yielding a partial
// word.
TEST(ScenarioWords, QuotedWordsKeepTheirBlanks) {
  EXPECT_EQ(SplitWords("call  VerifyPIN \"12 34\"\t x"),
            (std::vector<std::string>{"call", "VerifyPIN", "\"12 34\"", "x"}));
  EXPECT_EQ(SplitWords(R"(set A "say \"hi\" \\")"),
            (std::vector<std::string>{"set", "A", R"("say \"hi\" \\")"}));
  EXPECT_EQ(SplitWords("   "), std::vector<std::string>{});
  EXPECT_FALSE(SplitWords("set A \"open"));
}

// A word as it would stand in a scenario line, and the value ParseValue must make of it.
struct ValueCase {
  const char* word;
  ScriptValue value;
};

class ScenarioValues : public testing::TestWithParam<ValueCase> {};

// Each word is parsed on its own, and the word is streamed on failure so the failing case is
// named.
TEST_P(ScenarioValues, ParseAndPrintBack) {
  EXPECT_EQ(ParseValue(GetParam().word), GetParam().value) << GetParam().word;
}

// Quoted words lose their quotes and escapes. Bare integers become Int only while they fit in
// int32, so 2147483648 (one past 2147483647) stays text. A bare word that starts with digits but
// is not a number, like 12ab, is text too. So are bare words that are not the keywords void, null
// or true.
INSTANTIATE_TEST_SUITE_P(Words, ScenarioValues,
                         testing::Values(ValueCase{"\"2,2,0,1\"", ScriptValue::String("2,2,0,1")},
                                         ValueCase{"\"\"", ScriptValue::String("")},
                                         ValueCase{R"("a\"b")", ScriptValue::String("a\"b")},
                                         ValueCase{"0", ScriptValue::Int(0)},
                                         ValueCase{"-5004", ScriptValue::Int(-5004)},
                                         ValueCase{"2147483648", ScriptValue::String("2147483648")},
                                         ValueCase{"1.5", ScriptValue::Double(1.5)},
                                         ValueCase{"void", ScriptValue::Void()},
                                         ValueCase{"null", ScriptValue::Null()},
                                         ValueCase{"true", ScriptValue::Bool(true)},
                                         ValueCase{"Virtual", ScriptValue::String("Virtual")},
                                         ValueCase{"12ab", ScriptValue::String("12ab")}));

// Strings print re-quoted with their inner quotes escaped, which is the form ParseValue reads
// back. A whole-numbered double prints with ".0", so Double(2) reads "2.0" and not "2" like an
// Int.
TEST(ScenarioValuesPrinted, AsTheyAreExpected) {
  EXPECT_EQ(ScriptValue::String("say \"hi\"").ToString(), R"("say \"hi\"")");
  EXPECT_EQ(ScriptValue::Int(-2146435069).ToString(), "-2146435069");
  EXPECT_EQ(ScriptValue::Double(2).ToString(), "2.0");
  EXPECT_EQ(Outcome::Refused().ToString(), "refused");
  EXPECT_EQ(Outcome::Of(ScriptValue::Void()).ToString(), "void");
}

TEST(ScenarioRun, ReportsStepsFailedExpectationsAndUnreadableLines) {
  // Set before the module is loaded, and the third argument 1 overwrites any value already in the
  // environment.
  setenv("QVLATM_SETTINGS", QVL_TEST_SETTINGS, 1);
  Browser browser(QVL_NPAPI_MODULE);
  ASSERT_TRUE(browser.loaded());
  std::istringstream in(
      "# a comment\n"
      "call GetComVersion\n"  // no page yet
      "page https://bank.example/\n"
      "call GetComVersion\n"
      "expect \"2,2,0,1\"\n"
      "get ReaderType\n"
      "expect refused\n"
      "set ReaderName \"Virtual PCD 00 00\"\n"
      "expect false\n"
      "frobnicate\n"
      "use 2\n"
      "\n");
  std::ostringstream out;
  // The report goes to out, one line per step, while the counts come back in the result.
  const ScenarioResult result = RunScenario(in, browser, out);
  EXPECT_EQ(result.steps, 10);
  EXPECT_EQ(result.failed_expectations, 1);
  EXPECT_EQ(result.errors, 2);
  EXPECT_FALSE(result.ok());
  const std::string printed = out.str();
  EXPECT_NE(printed.find("call GetComVersion => \"2,2,0,1\"\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("expect false: FAILED at line 9, got true"), std::string::npos) << printed;
  EXPECT_NE(printed.find("use 2 => no such page"), std::string::npos) << printed;
  // Shut down before reading violations, so the browser's end-of-run checks have run when they are
  // read.
  browser.Shutdown();
  EXPECT_TRUE(browser.violations().empty());
}

}  // namespace
}  // namespace qvl::npapi_host
