/*
 * Checks that ScriptNumberText renders each double as a page script's String(n) would: whole
 * numbers without a fraction, the shortest digits that read back to the same double, exponent form
 * from 1e21 upwards and below 1e-6, and NaN and the infinities by name.
 */
#include "hosts/surface/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qvl::surface {
namespace {

// What a page's script prints for each number (String(n)).
TEST(ScriptNumberText, PrintsNumbersAsTheScriptDoes) {
  struct Case {
    double number;
    const char* text;
  };
  // Negative zero prints as "0", and 0.1 + 0.2 needs all seventeen digits to stay apart from 0.3.
  const Case cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {1500, "1500"},
      {12.5, "12.5"},
      {12345.0, "12345"},
      {-7, "-7"},
      {4294967296.0, "4294967296"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456789012345680000.0, "123456789012345680000"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {-2.5e-7, "-2.5e-7"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
  };
  // The expected text is streamed as the failure message so a mismatch names its case.
  for (const Case& c : cases) EXPECT_EQ(ScriptNumberText(c.number), c.text) << c.text;
}

}  // namespace
}  // namespace qvl::surface
