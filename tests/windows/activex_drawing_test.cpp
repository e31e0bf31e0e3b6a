// The caption drawn on a GDI memory context, as a container that asks the
// control to draw itself would see it: ink around the middle of the
// rectangle and none outside it; no context, no drawing.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

#include "hosts/activex/drawing.h"

namespace qvl::activex {
namespace {

TEST(ActiveXDrawing, DrawsTheCaptionInTheMiddleOfItsRectangle) {
  constexpr int kWidth = 200;
  constexpr int kHeight = 60;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, kWidth, kHeight);
  ReleaseDC(nullptr, screen);
  ASSERT_NE(dc, nullptr);
  ASSERT_NE(bitmap, nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  const RECT all{0, 0, kWidth, kHeight};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));

  // The right half of the bitmap: the caption centres on x = 150.
  ASSERT_TRUE(DrawCaption(dc, RECTL{100, 0, kWidth, kHeight}));
  int ink_left = kWidth;
  int ink_right = -1;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (GetPixel(dc, x, y) != RGB(255, 255, 255)) {
        ink_left = std::min(ink_left, x);
        ink_right = std::max(ink_right, x);
      }
    }
  }
  EXPECT_GE(ink_left, 100);
  EXPECT_GT(ink_right, ink_left);
  EXPECT_NEAR((ink_left + ink_right) / 2, 150, 6);

  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

TEST(ActiveXDrawing, NoContextNoDrawing) {
  EXPECT_FALSE(DrawCaption(nullptr, RECTL{0, 0, 10, 10}));
}

}  // namespace
}  // namespace qvl::activex
