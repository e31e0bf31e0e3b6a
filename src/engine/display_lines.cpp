/*
 * Builds display texts by cutting fixed positions out of strings. Any cut past a text's end reads
 * empty, so short input gives short fields instead of failing. Dates come from YYYYMMDDhhmmss, and
 * the ROC form changes only the year.
 */
#include "engine/display_lines.h"

#include <cstdlib>

namespace qvl {
namespace {

// Characters [start, start+length) of text; what lies beyond reads empty.
std::string_view Part(std::string_view text, size_t start, size_t length) {
  return start < text.size() ? text.substr(start, length) : std::string_view{};
}

std::string DateAndTime(std::string_view year, std::string_view t) {
  std::string line(year);
  line.append("/").append(Part(t, 4, 2)).append("/").append(Part(t, 6, 2));
  line.append(" ").append(Part(t, 8, 2)).append(":").append(Part(t, 10, 2));
  line.append(":").append(Part(t, 12, 2));
  return line;
}

}  // namespace

std::string AccountLine(std::string_view bank_no, std::string_view account) {
  std::string line(Part(bank_no, 0, 3));
  return line.append("/").append(account);
}

std::string DateLine(std::string_view t) {
  return DateAndTime(Part(t, 0, 4), t);
}

std::string RocDateLine(std::string_view t) {
  const std::string year(Part(t, 0, 4));
  // A non-numeric year reads as 0 through atoi; 2024 gives 113.
  return DateAndTime(std::to_string(std::atoi(year.c_str()) - 1911), t);
}

std::string AmountLine(int32_t amount) {
  // Grouping the digits of the magnitude; a negative amount keeps its sign
  // in front ("-1,500").
  const int64_t value = amount;
  // The value is widened to 64 bits first, so negating the lowest int32 cannot overflow.
  const std::string digits = std::to_string(value < 0 ? -value : value);
  std::string line;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before each digit whose remaining count is a multiple of three: 1234567 gives
    // 1,234,567.
    if (i != 0 && (digits.size() - i) % 3 == 0) line.push_back(',');
    line.push_back(digits[i]);
  }
  return value < 0 ? "-" + line : line;
}

}  // namespace qvl
