/*
 * Tests the keypad's parts. DrawDigitOrder places the ten digits on ten positions: a drawn digit
 * that is already taken moves up to the next free digit, wrapping 9 to 0. LcgDigitGenerator yields
 * digits from a linear congruential state, and SystemRandomSeed gives varying seeds. CInputDlg
 * maps clicks on positions to digits, keeps up to 20 digits with a count and a sum checked at OK,
 * and stops reacting once closed. CAtlBitmapButton decides from press, move, leave and focus
 * events whether a release is a click and which image to draw.
 */
#include "ui/models/keypad_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engine/prompt_port.h"
#include "sequence_generator.h"
#include "ui/models/digit_generator.h"

namespace qvl {
namespace {

using testing::SequenceGenerator;

// Sorting a copy turns any permutation of 0 to 9 into 0,1,…,9, so each slot must hold its own
// index.
bool IsPermutation(const std::array<int, 10>& order) {
  std::array<int, 10> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  for (int d = 0; d < 10; ++d) {
    if (sorted[static_cast<size_t>(d)] != d) return false;
  }
  return true;
}

TEST(KeypadDigitOrder, EveryOpeningPlacesEachDigitOnExactlyOnePosition) {
  SystemDigitGenerator system;
  std::set<std::array<int, 10>> orders;
  // Every one of 2000 system-seeded orders must be a permutation, and more than 1000 of them must
  // differ.
  for (int opening = 0; opening < 2000; ++opening) {
    const auto order = DrawDigitOrder(system);
    ASSERT_TRUE(IsPermutation(order)) << "opening " << opening;
    orders.insert(order);
  }
  // The shuffle really moves the digits around between openings.
  EXPECT_GT(orders.size(), 1000u);

  for (uint32_t seed = 0; seed < 3000; ++seed) {
    // The multiplication wraps in 32 bits, spreading the 3000 consecutive seeds far apart across
    // the state range.
    LcgDigitGenerator lcg(seed * 2654435761u);
    ASSERT_TRUE(IsPermutation(DrawDigitOrder(lcg))) << "seed " << seed;
  }
}

TEST(KeypadDigitOrder, TakenCandidatesProbeUpwardsWrappingNineToZero) {
  struct Case {
    std::vector<int> candidates;
    std::array<int, 10> order;
  };
  // Tracing {7,7,7}: the first draw puts 7 at position 0, the next 7 is taken so it moves to 8,
  // the next passes 7 and 8 to 9, and so on round to 6. For {3,9,9,4} the second 9 is taken and
  // wraps to 0.
  const Case cases[] = {
      {{7, 7, 7}, {7, 8, 9, 0, 1, 2, 3, 4, 5, 6}},
      {{9, 9, 9}, {9, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {{3, 9, 9, 4}, {3, 9, 0, 4, 5, 6, 7, 8, 1, 2}},
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {{5, 2, 5, 2, 5}, {5, 2, 6, 3, 7, 8, 9, 0, 1, 4}},
  };
  for (const Case& c : cases) {
    SequenceGenerator generator(c.candidates);
    EXPECT_EQ(DrawDigitOrder(generator), c.order);
    // Probing past taken digits never draws again, so ten positions always cost 11 draws.
    EXPECT_EQ(generator.draws(), 11u)
        << "one draw first and one after each position, none to probe";
  }
}

TEST(KeypadDigitOrder, LcgDrawsBitsSixteenToThirtyModuloTen) {
  // States 1 -> 2745024 -> 1210316419 -> ...: rand() values 41, 18467, 6334, 26500.
  LcgDigitGenerator lcg(1);
  // Each digit is bits 16 to 30 of the state modulo 10: 2745024 >> 16 is 41, giving 1; then 18467
  // gives 7, 6334 gives 4, 26500 gives 0.
  EXPECT_EQ(lcg.NextDigit(), 1);
  EXPECT_EQ(lcg.NextDigit(), 7);
  EXPECT_EQ(lcg.NextDigit(), 4);
  EXPECT_EQ(lcg.NextDigit(), 0);
}

TEST(KeypadDigitOrder, SeedsComeFromTheSystemRandomSource) {
  std::set<uint32_t> seeds;
  for (int i = 0; i < 8; ++i) seeds.insert(SystemRandomSeed());
  // Eight calls returning at least two distinct seeds show the seed is not fixed.
  EXPECT_GT(seeds.size(), 1u);
}

TEST(KeypadDigitOrder, ButtonsCarryTheirDigitsImages) {
  SequenceGenerator generator({4, 4, 4});
  CInputDlg keypad(generator);
  for (int position = 0; position < CInputDlg::kPositions; ++position) {
    CAtlBitmapButton& button = keypad.buttons()[static_cast<size_t>(position)];
    const int digit = keypad.DigitAt(position);
    EXPECT_EQ(button.value(), digit);
    // A digit button's normal image is 732 plus its digit and its hover image 743 plus its digit;
    // the clear button uses 716 and 717.
    EXPECT_EQ(button.ImageToDraw(), 732 + digit);
    button.PointerMoved(true);
    EXPECT_EQ(button.ImageToDraw(), 743 + digit);
    EXPECT_EQ(keypad.PositionOf(digit), position);
  }
  CAtlBitmapButton& clear = keypad.buttons()[CInputDlg::kClearPosition];
  EXPECT_EQ(clear.ImageToDraw(), 716);
  clear.PointerMoved(true);
  EXPECT_EQ(clear.ImageToDraw(), 717);
}

class KeypadEntryTest : public ::testing::Test {
 protected:
  // Drawing 0 to 9 in order leaves every digit free on its own draw, so position i shows digit i.
  SequenceGenerator generator_{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}};  // position i shows digit i
  CInputDlg keypad_{generator_};
};

TEST_F(KeypadEntryTest, ClicksEnterTheDigitsOfTheirPositions) {
  SequenceGenerator shuffled({7, 7, 7});  // 7 8 9 0 1 2 3 4 5 6
  CInputDlg keypad(shuffled);
  for (int position : {0, 3, 9, 2}) keypad.ClickPosition(position);
  // With the order 7 8 9 0 1 2 3 4 5 6, positions 0, 3, 9 and 2 show 7, 0, 6 and 9.
  EXPECT_EQ(keypad.EntryText(), "7069");
  keypad.Ok();
  EXPECT_TRUE(keypad.closed());
  EXPECT_EQ(keypad.outcome(), kKeypadOk);
  EXPECT_EQ(keypad.EntryText(), "7069");
}

TEST_F(KeypadEntryTest, TwentyDigitsAreAcceptedAndTheTwentyFirstIgnored) {
  const std::string twenty = "12345678901234567890";
  for (char c : twenty) keypad_.ClickPosition(c - '0');
  EXPECT_EQ(keypad_.EntryText(), twenty);
  keypad_.ClickPosition(5);
  EXPECT_EQ(keypad_.EntryText(), twenty);
  EXPECT_EQ(keypad_.entry().count, 20);
  keypad_.Ok();
  EXPECT_EQ(keypad_.outcome(), kKeypadOk);
  EXPECT_EQ(keypad_.EntryText(), twenty);
}

TEST_F(KeypadEntryTest, ClearEmptiesTheEntryAndOkThenConfirmsNothing) {
  for (int position : {1, 2, 3}) keypad_.ClickPosition(position);
  keypad_.Clear();
  EXPECT_EQ(keypad_.EntryText(), "");
  // Clear resets the running sum along with the text, so later digits are checked against a fresh
  // sum.
  EXPECT_EQ(keypad_.entry().sum, 0);
  keypad_.ClickPosition(4);
  EXPECT_EQ(keypad_.EntryText(), "4");
  keypad_.Clear();
  keypad_.Ok();
  EXPECT_EQ(keypad_.outcome(), kKeypadOk);
  EXPECT_EQ(keypad_.EntryText(), "");
}

TEST_F(KeypadEntryTest, AnEntryThatNoLongerMatchesItsSumFailsOk) {
  for (int position : {1, 2, 3, 4}) keypad_.ClickPosition(position);
  // Changing a stored digit behind the keypad's back leaves the sum stale, which Ok reports as an
  // integrity failure and closes.
  keypad_.entry().digits[2] = '9';
  keypad_.Ok();
  EXPECT_TRUE(keypad_.closed());
  EXPECT_EQ(keypad_.outcome(), kKeypadIntegrityFailure);
}

TEST_F(KeypadEntryTest, AnOutOfRangeCountNeitherReadsNorWritesPastTheEntry) {
  keypad_.entry().count = 25;
  // A count above 20 is read as 20, and a negative one as empty; a click then leaves the bad count
  // as it is.
  EXPECT_EQ(keypad_.EntryText().size(), 20u);
  keypad_.ClickPosition(1);
  keypad_.entry().count = -3;
  EXPECT_EQ(keypad_.EntryText(), "");
  keypad_.ClickPosition(1);
  EXPECT_EQ(keypad_.entry().count, -3);
}

TEST_F(KeypadEntryTest, CancelAndNotShownCloseAndLaterActionsChangeNothing) {
  keypad_.ClickPosition(1);
  keypad_.Cancel();
  EXPECT_EQ(keypad_.outcome(), kKeypadCancel);
  // Once Cancel has closed the keypad, clicks, Clear and Ok change neither the outcome nor the
  // entry.
  keypad_.ClickPosition(2);
  keypad_.Clear();
  keypad_.Ok();
  EXPECT_EQ(keypad_.outcome(), kKeypadCancel);
  EXPECT_EQ(keypad_.EntryText(), "1");

  CInputDlg unseen(generator_);
  EXPECT_EQ(unseen.NotShown(), kKeypadNotShown);
  EXPECT_TRUE(unseen.closed());
}

TEST_F(KeypadEntryTest, ClicksOutsideTheTenPositionsAreIgnored) {
  // Only positions 0 to 9 enter digits; the clear button's position is handled by Clear, not by
  // ClickPosition.
  keypad_.ClickPosition(-1);
  keypad_.ClickPosition(CInputDlg::kClearPosition);
  EXPECT_EQ(keypad_.EntryText(), "");
}

TEST(BitmapButton, PressAndReleaseOnTheButtonIsAClick) {
  struct Case {
    const char* name;
    std::vector<char> events;  // p press, i move inside, o move outside, l leave, f focus lost
    bool release_inside;
    bool click;
  };
  const Case cases[] = {
      {"press release", {'p'}, true, true},
      {"dragged out and released outside", {'p', 'o'}, false, false},
      {"dragged out and back", {'p', 'o', 'i'}, true, true},
      {"focus lost while held", {'p', 'f'}, true, false},
      {"release without press", {'i'}, true, false},
  };
  for (const Case& c : cases) {
    // The first three numbers are the normal, pressed and hover images, as the drawing test below
    // shows.
    CAtlBitmapButton button(1, 2, 3, 5);
    for (char e : c.events) {
      if (e == 'p') button.Pressed();
      if (e == 'i') button.PointerMoved(true);
      if (e == 'o') button.PointerMoved(false);
      if (e == 'l') button.PointerLeft();
      if (e == 'f') button.FocusLost();
    }
    // A release is a click only if a press was being tracked and the pointer is inside; losing
    // focus drops the press, and tracking always ends at release.
    EXPECT_EQ(button.Released(c.release_inside), c.click) << c.name;
    EXPECT_FALSE(button.tracking()) << c.name;
  }
}

TEST(BitmapButton, DrawsPressedThenHoverThenNormal) {
  CAtlBitmapButton button(1, 2, 3, 5);
  EXPECT_EQ(button.ImageToDraw(), 1);
  button.PointerMoved(true);
  EXPECT_EQ(button.ImageToDraw(), 3);
  button.Pressed();
  // Pressing clears hover, so the pressed image wins until release.
  EXPECT_FALSE(button.hover());
  EXPECT_EQ(button.ImageToDraw(), 2);
  button.PointerMoved(false);
  EXPECT_EQ(button.ImageToDraw(), 1);
  button.PointerMoved(true);
  // While the press is held, moving back inside draws the pressed image again rather than the
  // hover one.
  EXPECT_EQ(button.ImageToDraw(), 2);
  button.Released(true);
  button.PointerMoved(true);
  EXPECT_EQ(button.ImageToDraw(), 3);
  button.PointerLeft();
  EXPECT_EQ(button.ImageToDraw(), 1);

  CAtlBitmapButton plain;
  // A default-built button has no image to draw.
  EXPECT_EQ(plain.ImageToDraw(), CAtlBitmapButton::kNoImage);
}

}  // namespace
}  // namespace qvl
