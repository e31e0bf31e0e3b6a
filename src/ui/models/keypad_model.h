// The on-screen keypad: ten digit positions whose digits are shuffled at
// every opening, a clear key, OK and Cancel. The entry can only grow by
// clicks; OK re-checks the stored digits against their running sum.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/models/bitmap_button_model.h"

namespace qvl {

class DigitGenerator;

// The digits entered so far with the running sum of their character codes.
struct KeypadEntry {
  static constexpr int32_t kMaxDigits = 20;

  std::array<char, kMaxDigits> digits{};
  int32_t count = 0;
  int32_t sum = 0;

  // The stored digits; a count out of range reads as none or all.
  std::string_view Text() const;
  // True when the stored digits still add up to the running sum.
  bool Intact() const;
};

class CInputDlg {
 public:
  static constexpr int kPositions = 10;
  static constexpr int kClearPosition = 10;  // the clear key in buttons()
  // Image numbers: digit d is drawn with kDigitImage + d (normal and
  // pressed) and kDigitHoverImage + d (hover); the clear key with its own.
  static constexpr int kDigitImage = 732;
  static constexpr int kDigitHoverImage = 743;
  static constexpr int kClearImage = 716;
  static constexpr int kClearHoverImage = 717;

  // Opens the keypad: draws the digit order with the generator and starts
  // with an empty entry.
  explicit CInputDlg(DigitGenerator& generator);
  ~CInputDlg();
  CInputDlg(const CInputDlg&) = delete;
  CInputDlg& operator=(const CInputDlg&) = delete;

  // User actions. Each does nothing once the keypad has closed.
  void ClickPosition(int position);  // a digit position 0 to 9
  void Clear();
  void Ok();
  void Cancel();
  // Ends a keypad that no window could show.
  int32_t NotShown();

  int DigitAt(int position) const { return order_.at(static_cast<size_t>(position)); }
  // Position of digit d in this opening's order.
  int PositionOf(int digit) const;
  // The text the entry field shows.
  std::string_view EntryText() const { return entry_.Text(); }
  // The stored entry, which OK checks (exposed so that its check can be
  // exercised).
  KeypadEntry& entry() { return entry_; }

  // The ten digit positions, then the clear key.
  std::array<CAtlBitmapButton, kPositions + 1>& buttons() { return buttons_; }

  bool closed() const { return closed_; }
  int32_t outcome() const { return outcome_; }

 private:
  void Close(int32_t outcome);

  std::array<int, kPositions> order_{};
  std::array<CAtlBitmapButton, kPositions + 1> buttons_{};
  KeypadEntry entry_;
  bool closed_ = false;
  int32_t outcome_ = 0;
};

// Draw and probe: a candidate is drawn; for each position in turn it is
// raised past digits already placed (9 wrapping to 0), placed, and a new
// candidate drawn.
std::array<int, CInputDlg::kPositions> DrawDigitOrder(DigitGenerator& generator);

}  // namespace qvl
