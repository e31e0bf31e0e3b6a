// What the confirmation dialog and the detailed reader prompt show about a
// transaction: two header lines and four labelled values.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace qvl {

struct TransactionTexts {
  static constexpr int kRows = 4;

  std::string header1, header2;
  std::array<std::string, kRows> labels;
  std::array<std::string, kRows> values;

  // Rows 1 and 3 (the second and fourth value) are shown only when their
  // value has at least two characters; the others always.
  bool ShowsValue(int row) const;
};

// Number of characters (not bytes) of a UTF-8 text.
size_t CharacterCount(std::string_view text);

}  // namespace qvl
