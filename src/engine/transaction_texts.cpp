/*
 * Counts UTF-8 characters and decides from that count which transaction value rows are shown.
 */
#include "engine/transaction_texts.h"

namespace qvl {

size_t CharacterCount(std::string_view text) {
  size_t count = 0;
  for (char c : text) {
    // Only bytes that are not continuation bytes (10xxxxxx) are counted, so the two-byte "é"
    // counts once.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

bool TransactionTexts::ShowsValue(int row) const {
  if (row == 1 || row == 3) return CharacterCount(values.at(static_cast<size_t>(row))) >= 2;
  return row >= 0 && row < kRows;
}

}  // namespace qvl
