/*
 * Decides which commands a second-generation reader holds back for its pad user and, once the user
 * is done, what goes to the card instead. A command is held when it matches one of the fixed PIN
 * templates byte for byte, or when it carries the compute-TAC header and the user confirms
 * transactions. A held PIN template never reaches the card itself: a VERIFY built from the pad PIN
 * takes its place, so the short CLA 80 template is answered by a CLA 00 VERIFY.
 */
#include "second_gen_reader.h"

#include <algorithm>

namespace fisc_sim {

namespace {

enum class PadCommand { kNone, kVerifyTemplate, kChangeTemplate, kTransaction };

const Bytes kVerifyTemplate = {0x00, 0x20, 0x00, 0x10, 0x08, 0xFF, 0xFF,
                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const Bytes kShortVerifyTemplate = {0x80, 0x20, 0x00, 0x10};
const Bytes kChangeTemplate = {0x00, 0x20, 0x00, 0x10, 0x08, 0xF0, 0xF0,
                               0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0};

// The four-iterator std::equal also compares lengths, so only an exact match counts, never a
// prefix or a longer command.
bool Is(std::span<const uint8_t> command, const Bytes& pattern) {
  return std::equal(command.begin(), command.end(), pattern.begin(), pattern.end());
}

PadCommand Classify(std::span<const uint8_t> command, const ReaderUser& user) {
  if (Is(command, kVerifyTemplate) || Is(command, kShortVerifyTemplate)) {
    return PadCommand::kVerifyTemplate;
  }
  if (Is(command, kChangeTemplate)) return PadCommand::kChangeTemplate;
  if (user.confirm_transactions && command.size() > 4 && command[0] == 0x00 && command[1] == 0xE2) {
    return PadCommand::kTransaction;
  }
  return PadCommand::kNone;
}

Bytes PinCommand(uint8_t ins, uint8_t p1, uint8_t p2, const std::string& pin) {
  // The header always carries Lc 8, and PinBlock's encoding of the digits follows it.
  Bytes command = {0x00, ins, p1, p2, 0x08};
  Bytes block = PinBlock(pin);
  command.insert(command.end(), block.begin(), block.end());
  return command;
}

Bytes VerifyPadPin(FiscCard& card, const ReaderUser& user) {
  return card.Process(PinCommand(0x20, 0x00, 0x10, user.pad_pin));
}

}  // namespace

bool WaitsForReaderUser(std::span<const uint8_t> command, const ReaderUser& user) {
  return Classify(command, user) != PadCommand::kNone;
}

Bytes FinishWithReaderUser(FiscCard& card, const ReaderUser& user,
                           std::span<const uint8_t> command) {
  // Cancel is checked before classifying, so it yields 69 F0 for whatever command is passed, and
  // the card never sees that command.
  if (user.action == ReaderAction::kCancel) return StatusOnly(kSwReaderCancelled);
  switch (Classify(command, user)) {
    case PadCommand::kVerifyTemplate:
      return VerifyPadPin(card, user);
    case PadCommand::kChangeTemplate: {
      // The reader verifies the old PIN, then writes the new one into
      // record 1 of the file the card session selected (the PIN file).
      Bytes verified = VerifyPadPin(card, user);
      if (StatusWord(verified) != kSwOk) return verified;
      return card.Process(PinCommand(0xD2, 0x01, 0x04, user.pad_new_pin));
    }
    case PadCommand::kTransaction:
      // The pad PIN is verified first only when the session has not verified it yet. A failed
      // VERIFY response is returned as it is, and the TAC command is not sent.
      if (!card.pin_verified()) {
        Bytes verified = VerifyPadPin(card, user);
        if (StatusWord(verified) != kSwOk) return verified;
      }
      return card.Process(command);
    case PadCommand::kNone:
      break;
  }
  return card.Process(command);
}

}  // namespace fisc_sim
