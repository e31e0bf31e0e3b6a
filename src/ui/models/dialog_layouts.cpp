/*
 * Holds the static-text lists of the three reader prompt templates and returns the one for a
 * prompt kind, along with that template's width and height. Each entry gives a control id, a
 * rectangle in dialog units, a text, a colour and whether it is the instruction line. Phrases used
 * by several lists are defined once.
 */
#include "ui/models/dialog_layouts.h"

namespace qvl::layout {
namespace {

using enum TextColour;

// The lists below store pointers to these arrays, so the arrays need static storage at namespace
// scope.
constexpr char kOn[] = "請在";
constexpr char kReader[] = "二代晶片卡讀卡機";
constexpr char kOperate[] = "操作：";
constexpr char kConfirm[] = "確認";
constexpr char kOr[] = "或";
constexpr char kCancel[] = "取消";
constexpr char kAbandon[] = "鍵放棄交易";
constexpr char kWithin60[] = "您需在60秒的時間內完成交易確認，否則交易將取消。";

// clang-format off
constexpr StaticText kPinPrompt[] = {
    {201, {12, 8, 17, 8}, kOn},
    {205, {32, 8, 68, 8}, kReader, kBlue},
    {206, {102, 8, 37, 8}, kOperate},
    {202, {19, 18, 191, 8}, nullptr, kDefault, true},
    {207, {210, 19, 18, 8}, kConfirm, kRed},
    {203, {19, 29, 8, 8}, kOr},
    {208, {29, 29, 18, 8}, kCancel, kRed},
    {209, {49, 29, 51, 8}, kAbandon},
    {204, {12, 40, 201, 8}, kWithin60, kRed},
};

// The instruction line is control 210 here, not 202 as in the PIN prompt. A view must take each id
// from its entry rather than assume one.
constexpr StaticText kShortPrompt[] = {
    {201, {12, 8, 17, 8}, kOn},
    {205, {32, 8, 69, 8}, kReader, kBlue},
    {206, {104, 8, 25, 8}, kOperate},
    {203, {16, 19, 11, 8}, "按"},
    {208, {29, 19, 17, 8}, kConfirm, kRed},
    {209, {50, 19, 99, 8}, "鍵繼續進行交易 (多次)"},
    {210, {16, 29, 195, 8}, nullptr, kDefault, true},
    {211, {215, 29, 18, 8}, kConfirm, kRed},
    {207, {16, 39, 8, 8}, kOr},
    {212, {26, 39, 18, 8}, kCancel, kRed},
    {213, {46, 39, 55, 8}, kAbandon},
    {204, {12, 52, 200, 8}, kWithin60, kRed},
};

// The texts start at y 75 because AddTransactionRows fills the top of this template with rows
// ending near y 64. The entry with id 0 is a plain label.
constexpr StaticText kDetailedPrompt[] = {
    {211, {5, 75, 17, 8}, kOn},
    {215, {25, 75, 70, 8}, kReader, kBlue},
    {216, {96, 75, 33, 8}, kOperate},
    {212, {5, 85, 201, 8}, nullptr, kDefault, true},
    {0, {5, 96, 24, 8}, "並按"},
    {217, {30, 96, 18, 8}, kConfirm, kRed},
    {213, {52, 96, 8, 8}, kOr},
    {218, {66, 96, 18, 8}, kCancel, kRed},
    {219, {88, 96, 41, 8}, kAbandon},
    {214, {6, 107, 192, 8}, kWithin60, kRed},
};
// clang-format on

}  // namespace

PromptTemplate ReaderPromptTemplate(ReaderPromptKind kind) {
  switch (kind) {
    case ReaderPromptKind::kPin:
      return {247, 56, kPinPrompt};
    case ReaderPromptKind::kShort:
      return {249, 75, kShortPrompt};
    case ReaderPromptKind::kDetailed:
      // The detailed kind breaks out, and so does any value outside the listed cases, so every
      // call returns a template.
      break;
  }
  return {222, 120, kDetailedPrompt};
}

}  // namespace qvl::layout
