#include "engine/pin.h"

#include "engine/card_link.h"
#include "engine/reader_prompt_texts.h"
#include "engine/result_codes.h"
#include "engine/text_helpers.h"
#include "ui/models/reader_prompt_model.h"
#include "ui/prompts.h"

namespace qvl {
namespace {

using namespace reader_prompt_texts;

inline constexpr ApduText kSelectPinFile{"00", "A4", "02", "00", "02", "00C2", {}};

// Second-generation readers: what the PIN prompt shows and, for the reader
// pad, the template the reader completes from its own keypad.
inline constexpr const char kVerifyTitle[] = "密碼認證";
inline constexpr const char kChangeTitle[] = "密碼變更";

CardCommand VerifyTemplate(const CardSession& session) {
  if (session.ReaderName == kFullTemplateReader) {
    return {"00", "20", "00", "10", "08", "FFFFFFFFFFFFFFFF", std::nullopt};
  }
  return {"80", "20", "00", "10", std::nullopt, std::nullopt, std::nullopt};
}

const CardCommand kChangeTemplate{"00", "20", "00", "10", "08", "F0F0F0F0F0F0F0F0", std::nullopt};

// Shows the PIN prompt and maps its outcome: Escape is the user's cancel.
int32_t RunPinPrompt(CardSession& session, CTwoReaderShow& prompt) {
  const int32_t outcome = prompt.DoModal();
  return session.RecordResult(outcome == kPromptCancel ? kUserCancel : outcome);
}

// A PIN typed on the computer must be given and fit the block. The check
// holds for every reader type that builds a block here or in a prompt.
bool FitsBlock(std::optional<std::string_view> pin) {
  return pin.has_value() && pin->size() <= kPinBlockMax;
}

// Sends a command carrying a PIN block and wipes the block afterwards.
int32_t SendWithBlock(CardSession& session, const char* cla, const char* ins, const char* p1,
                      const char* p2, std::string_view pin) {
  std::string block = PinBlock(pin);
  const int32_t result = RecordedExchange(session, {cla, ins, p1, p2, "08", block, {}});
  SecureWipe(block);
  return result;
}

void RememberPin(CardSession& session, std::string_view pin) {
  session.PinVerified = true;
  // Presenting the remembered PIN again hands in a view of VerifiedPin
  // itself, which the wipe below would empty before it is copied back.
  if (pin == session.VerifiedPin) return;
  SecureWipe(session.VerifiedPin);
  session.VerifiedPin.assign(pin);
}

}  // namespace

std::string PinBlock(std::string_view pin) {
  std::string block(kPinBlockMax, 'F');
  block.replace(0, std::min(pin.size(), kPinBlockMax), pin.substr(0, kPinBlockMax));
  return block;
}

int32_t VerifyPIN(CardSession& session, std::optional<std::string_view> pin) {
  if (session.ReaderType == 2) {
    // The PIN is typed on the reader; what the page passed is remembered.
    CTwoReaderShow prompt(session);
    prompt.title = kVerifyTitle;
    prompt.instruction = kPadInstruction;
    prompt.reader_type = 2;
    prompt.command = VerifyTemplate(session);
    const int32_t result = RunPinPrompt(session, prompt);
    if (result == 0) RememberPin(session, pin.value_or(std::string_view{}));
    return result;
  }
  if (!FitsBlock(pin)) return session.RecordResult(kParameterError);
  if (session.ReaderType == 3) {
    CTwoReaderShow prompt(session);
    prompt.title = kVerifyTitle;
    prompt.instruction = kComputerPinInstruction;
    prompt.reader_type = 3;
    prompt.pin.assign(*pin);
    const int32_t result = RunPinPrompt(session, prompt);
    if (result == 0) RememberPin(session, *pin);
    return result;
  }
  const int32_t result = SendWithBlock(session, "00", "20", "00", "10", *pin);
  if (result == 0) RememberPin(session, *pin);
  return result;
}

int32_t ChangePIN(CardSession& session, std::optional<std::string_view> old_pin,
                  std::optional<std::string_view> new_pin) {
  const bool on_reader_pad = session.ReaderType == 2;
  if (!on_reader_pad && (!FitsBlock(old_pin) || !FitsBlock(new_pin))) {
    return session.RecordResult(kParameterError);
  }
  int32_t result = RecordedExchange(session, kSelectPinFile);
  if (result != 0) return result;
  if (session.ReaderType == 2 || session.ReaderType == 3) {
    CTwoReaderShow prompt(session);
    prompt.title = kChangeTitle;
    prompt.instruction = kPadInstruction;
    prompt.reader_type = session.ReaderType;
    prompt.change_mode = true;
    if (on_reader_pad) {
      prompt.command = kChangeTemplate;
    } else {
      prompt.pin.assign(*old_pin);
      prompt.new_pin.assign(*new_pin);
    }
    result = RunPinPrompt(session, prompt);
    if (result == 0) RememberPin(session, new_pin.value_or(std::string_view{}));
    return result;
  }
  if ((result = VerifyPIN(session, old_pin)) != 0) return result;
  result = SendWithBlock(session, "00", "D2", "01", "04", *new_pin);
  if (result == 0) RememberPin(session, *new_pin);
  return result;
}

}  // namespace qvl
