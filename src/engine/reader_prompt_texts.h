// What the operations tell the user at a second-generation reader, and the
// one reader that takes the full PIN template: shared by the PIN and the
// transaction prompts.
#pragma once

namespace qvl::reader_prompt_texts {

// Type the PIN on the reader's keypad and press (its confirm key).
inline constexpr const char kPadInstruction[] = "並依照字幕顯示需要按讀卡機上數字鍵輸入密碼並按";
inline constexpr const char kShortPadInstruction[] = "並依照字幕顯示需要按讀卡機上數字鍵輸入密碼";
// Follow the reader's display (the PIN was typed on the computer).
inline constexpr const char kComputerPinInstruction[] = "並依照字幕顯示需要按讀卡機上";
inline constexpr const char kSpacedInstruction[] =
    "並  依  照  字  幕  顯  示  需  要  按  讀  卡  機  上";

// The reader whose pad wants the full VERIFY with a blank PIN block and
// that shows a transaction's details.
inline constexpr const char kFullTemplateReader[] = "Todos eCode Connectable 0";

}  // namespace qvl::reader_prompt_texts
