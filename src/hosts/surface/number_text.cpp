/*
 * Formats a double as script text: shortest round-trip digits from to_chars, then plain notation
 * when the decimal point position lies from -5 to 21, and exponent notation otherwise.
 */
#include "hosts/surface/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace qvl::surface {

std::string ScriptNumberText(double number) {
  if (std::isnan(number)) return "NaN";
  if (number == 0) return "0";
  // Negatives recurse on the magnitude, so negative infinity comes out as a sign followed by
  // Infinity.
  if (number < 0) return "-" + ScriptNumberText(-number);
  if (std::isinf(number)) return "Infinity";

  // The shortest round-trip digits d.ddd and the exponent e: the value is
  // digits x 10^(point - count), with point = e + 1.
  char buffer[64];
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::scientific);
  if (ec != std::errc()) return "NaN";
  const std::string_view text(buffer, static_cast<size_t>(end - buffer));
  const size_t e_at = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e_at)) {
    if (c != '.') digits += c;
  }
  const int point = std::atoi(std::string(text.substr(e_at + 1)).c_str()) + 1;
  const int count = static_cast<int>(digits.size());

  // For 1500: digits 15, point 4, count 2, padded with two zeros to 1500.
  if (count <= point && point <= 21)
    return digits + std::string(static_cast<size_t>(point - count), '0');
  if (0 < point && point <= 21) {
    return digits.substr(0, static_cast<size_t>(point)) + "." +
           digits.substr(static_cast<size_t>(point));
  }
  // For 0.00125: digits 125, point -2, giving 0.00125.
  if (-6 < point && point <= 0)
    return "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  // For 1e21: point 22 exceeds 21, so the result is 1e+21.
  const int exponent = point - 1;
  std::string out = digits.substr(0, 1);
  if (count > 1) out += "." + digits.substr(1);
  out += exponent < 0 ? "e-" : "e+";
  return out + std::to_string(std::abs(exponent));
}

}  // namespace qvl::surface
