/*
 * Implements the keypad model. The digit order is drawn once at construction. The entry grows only
 * through position clicks, which append the position's digit and add its character code to the
 * running sum. Close freezes the outcome. OK compares the running sum with a fresh sum of the
 * stored digits.
 */
#include "ui/models/keypad_model.h"

#include "base/text_helpers.h"
#include "engine/prompt_port.h"
#include "ui/models/digit_generator.h"

namespace qvl {

std::string_view KeypadEntry::Text() const {
  // Clamps the count so a bad count cannot read past the array: -3 gives an empty view and 25
  // gives all 20 digits.
  const int32_t shown = count < 0 ? 0 : (count > kMaxDigits ? kMaxDigits : count);
  return {digits.data(), static_cast<size_t>(shown)};
}

bool KeypadEntry::Intact() const {
  int32_t fresh = 0;
  // For the entry "12" this gives 49 + 50 = 99, which must equal the sum ClickPosition kept.
  for (char c : Text()) fresh += static_cast<unsigned char>(c);
  return fresh == sum;
}

std::array<int, CInputDlg::kPositions> DrawDigitOrder(DigitGenerator& generator) {
  std::array<int, CInputDlg::kPositions> order{};
  std::array<bool, 10> taken{};
  // Folds any int, even a negative one from an injected generator, into 0 to 9: -3 gives ((-3 %
  // 10) + 10) % 10 = 7.
  auto draw = [&generator] { return ((generator.NextDigit() % 10) + 10) % 10; };
  int candidate = draw();
  for (int& digit : order) {
    while (taken[static_cast<size_t>(candidate)]) candidate = (candidate + 1) % 10;
    digit = candidate;
    taken[static_cast<size_t>(candidate)] = true;
    candidate = draw();
  }
  return order;
}

CInputDlg::CInputDlg(DigitGenerator& generator) : order_(DrawDigitOrder(generator)) {
  for (int position = 0; position < kPositions; ++position) {
    const int digit = order_[static_cast<size_t>(position)];
    buttons_[static_cast<size_t>(position)] =
        CAtlBitmapButton(kDigitImage + digit, kDigitImage + digit, kDigitHoverImage + digit, digit);
  }
  // The clear key takes the last slot and carries the value 0.
  buttons_[kClearPosition] = CAtlBitmapButton(kClearImage, kClearImage, kClearHoverImage, 0);
}

CInputDlg::~CInputDlg() {
  SecureWipe(entry_.digits.data(), entry_.digits.size());
}

void CInputDlg::ClickPosition(int position) {
  if (closed_ || position < 0 || position >= kPositions) return;
  // A 21st digit or a negative count is refused, and the sum is left unchanged.
  if (entry_.count < 0 || entry_.count + 1 > KeypadEntry::kMaxDigits) return;
  const char c = static_cast<char>('0' + order_[static_cast<size_t>(position)]);
  entry_.sum += static_cast<unsigned char>(c);
  entry_.digits[static_cast<size_t>(entry_.count)] = c;
  ++entry_.count;
}

void CInputDlg::Clear() {
  if (closed_) return;
  SecureWipe(entry_.digits.data(), entry_.digits.size());
  entry_.count = 0;
  entry_.sum = 0;
}

void CInputDlg::Ok() {
  if (closed_) return;
  // A sum mismatch closes the keypad with the integrity failure instead of OK.
  Close(entry_.Intact() ? kKeypadOk : kKeypadIntegrityFailure);
}

void CInputDlg::Cancel() {
  if (!closed_) Close(kKeypadCancel);
}

int32_t CInputDlg::NotShown() {
  if (!closed_) Close(kKeypadNotShown);
  return outcome_;
}

int CInputDlg::PositionOf(int digit) const {
  for (int position = 0; position < kPositions; ++position) {
    if (order_[static_cast<size_t>(position)] == digit) return position;
  }
  // When the digit is not found, the -1 makes ClickPosition ignore the click.
  return -1;
}

void CInputDlg::Close(int32_t outcome) {
  closed_ = true;
  outcome_ = outcome;
}

}  // namespace qvl
