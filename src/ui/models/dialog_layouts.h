// The dialogs' templates as data, read by every view (GTK and Win32): the
// window sizes, fonts, control ids and rectangles (in dialog units), fixed
// texts and their colours. A view only decides how to draw them.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "engine/prompt_port.h"
#include "engine/transaction_texts.h"

namespace qvl::layout {

// A rectangle of a template, in dialog units.
struct UnitRect {
  int x, y, width, height;
};

enum class TextColour { kDefault, kBlue, kRed };

// The templates' two fonts: 標楷體 (a Kai face) and 新細明體 (a Ming face).
enum class FontFace { kKai, kMing };
struct TemplateFont {
  FontFace face;
  int points;
};
inline constexpr TemplateFont kKaiFont{FontFace::kKai, 14};
inline constexpr TemplateFont kMingFont{FontFace::kMing, 12};

// A static text of a template; instruction marks the control that shows
// the instruction line handed to the prompt (its text is then null).
struct StaticText {
  int id;
  UnitRect rect;
  const char* text;
  TextColour colour = TextColour::kDefault;
  bool instruction = false;
};

// A push button of a template.
struct ButtonLayout {
  int id;
  UnitRect rect;
  const char* text;
};

// The dialogs' numbers, by which tests and screenshot tools tell them apart.
inline constexpr int32_t kKeypadDialog = 731;
inline constexpr int32_t kConfirmationDialog = 104;
inline constexpr int32_t kMessageBoxDialog = 0;

// ---- The keypad (dialog 731) ----
namespace keypad {
inline constexpr char kCaption[] = "輸入資料 Enter Data";
inline constexpr int kWidth = 132;
inline constexpr int kHeight = 195;
inline constexpr TemplateFont kFont = kMingFont;
inline constexpr StaticText kTexts[] = {
    {0, {12, 7, 110, 9}, "請以滑鼠按動態鍵盤輸入資料"},
    {0,
     {12, 17, 110, 16},
     "Please click the dynamic on-screen keyboard by your mouse to enter data."},
};
inline constexpr int kEntryId = 401;
inline constexpr UnitRect kEntryRect{11, 37, 105, 12};
// Digit positions 0 to 8 are controls 405 to 413, position 9 is 415.
inline constexpr std::array<int, 10> kPositionIds = {405, 406, 407, 408, 409,
                                                     410, 411, 412, 413, 415};
inline constexpr std::array<UnitRect, 10> kPositionRects = {{
    {13, 53, 30, 21},
    {49, 54, 30, 21},
    {86, 54, 30, 21},
    {13, 81, 30, 21},
    {49, 81, 30, 21},
    {86, 81, 30, 21},
    {13, 108, 30, 21},
    {49, 108, 30, 21},
    {86, 108, 30, 21},
    {14, 136, 30, 21},
}};
inline constexpr int kClearId = 414;
inline constexpr UnitRect kClearRect{50, 136, 66, 21};
inline constexpr ButtonLayout kOk{1, {22, 166, 40, 18}, "確 認 OK"};
inline constexpr ButtonLayout kCancel{2, {69, 166, 40, 18}, "取消 Cancel"};
}  // namespace keypad

// ---- The reader prompts (dialogs 103, 105, 106) ----
struct PromptTemplate {
  int width, height;
  std::span<const StaticText> texts;
};
inline constexpr TemplateFont kPromptFont = kKaiFont;
// The prompt's template; the detailed prompt also has the transaction rows.
PromptTemplate ReaderPromptTemplate(ReaderPromptKind kind);

// ---- The transaction rows (confirmation dialog and detailed prompt) ----
inline constexpr int kHeaderIds[] = {209, 210};
inline constexpr UnitRect kHeaderRects[] = {{5, 4, 158, 8}, {6, 4, 160, 9}};
inline constexpr int kFirstLabelId = 201;
inline constexpr int kFirstValueId = 205;
inline constexpr UnitRect kLabelRects[] = {
    {5, 13, 34, 9}, {5, 28, 34, 9}, {5, 41, 34, 8}, {5, 54, 34, 8}};
inline constexpr UnitRect kValueRects[] = {
    {50, 13, 107, 9}, {50, 28, 107, 9}, {50, 41, 107, 9}, {50, 55, 107, 9}};

// Places the transaction rows on a view's dialog (anything with
// AddLabel(id, rect, text) and AddSunkenValue(id, rect, text)): the header
// lines, the labels, and the values the texts do not hide.
template <typename Dialog>
void AddTransactionRows(Dialog& dialog, const TransactionTexts& texts, bool sunken_values) {
  dialog.AddLabel(kHeaderIds[0], kHeaderRects[0], texts.header1);
  dialog.AddLabel(kHeaderIds[1], kHeaderRects[1], texts.header2);
  for (int row = 0; row < TransactionTexts::kRows; ++row) {
    const auto at = static_cast<size_t>(row);
    dialog.AddLabel(kFirstLabelId + row, kLabelRects[at], texts.labels[at]);
    if (!texts.ShowsValue(row)) continue;
    if (sunken_values) {
      dialog.AddSunkenValue(kFirstValueId + row, kValueRects[at], texts.values[at]);
    } else {
      dialog.AddLabel(kFirstValueId + row, kValueRects[at], texts.values[at]);
    }
  }
}

// ---- The confirmation by re-insertion (dialog 104) ----
namespace confirmation {
inline constexpr int kWidth = 174;
inline constexpr int kHeight = 152;
inline constexpr TemplateFont kFont = kKaiFont;
inline constexpr StaticText kTexts[] = {
    {212, {3, 72, 168, 17}, "為確保交易安全，請於時間內將晶片卡插拔一次，才能繼續進行交易。"},
    {211, {3, 92, 33, 9}, "請於倒數"},
    {214, {53, 92, 112, 9}, "秒內將晶片卡拔出，再插入讀卡"},
    {215, {3, 104, 121, 9}, "機，以完成交易。"},
};
inline constexpr int kCountdownId = 213;
inline constexpr UnitRect kCountdownRect{41, 92, 8, 9};
inline constexpr TextColour kCountdownColour = TextColour::kRed;
inline constexpr ButtonLayout kOk{1, {36, 122, 39, 17}, "確認"};
inline constexpr ButtonLayout kCancel{2, {84, 122, 39, 17}, "取消"};
}  // namespace confirmation

// ---- The one-button message box ----
namespace message_box {
inline constexpr int kWidth = 150;
inline constexpr int kHeight = 52;
inline constexpr TemplateFont kFont = kMingFont;
inline constexpr int kTextId = 0xFFFF;
inline constexpr UnitRect kTextRect{10, 10, 130, 16};
inline constexpr ButtonLayout kOk{1, {55, 32, 40, 14}, "確定"};
}  // namespace message_box

// Text colours as RGB.
struct Rgb {
  uint8_t r, g, b;
};
inline constexpr Rgb kBlue{0, 0, 255};
inline constexpr Rgb kRed{255, 0, 0};

}  // namespace qvl::layout
