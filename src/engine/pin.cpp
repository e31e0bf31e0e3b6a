#include "engine/pin.h"

#include "base/text_helpers.h"
#include "engine/card_commands.h"
#include "engine/card_link.h"
#include "engine/reader_pad.h"
#include "engine/reader_prompt_texts.h"
#include "engine/result_codes.h"

namespace qvl {
namespace {

using namespace reader_prompt_texts;

// Second-generation readers: what the PIN prompt shows.
inline constexpr const char kVerifyTitle[] = "密碼認證";
inline constexpr const char kChangeTitle[] = "密碼變更";

// The VERIFY template the reader completes from its own pad.
const Apdu& VerifyTemplate(const CardSession& session) {
  return session.ReaderName == kFullTemplateReader ? card_commands::kVerifyFullTemplate
                                                   : card_commands::kVerifyHeaderTemplate;
}

// Shows the PIN prompt with its job and maps its outcome: Escape is the
// user's cancel.
int32_t RunPinPrompt(CardSession& session, const char* title, const char* instruction,
                     const PinPadJob& job) {
  ReaderPromptRequest request{.kind = ReaderPromptKind::kPin,
                              .title = title,
                              .instruction = instruction,
                              .reader_type = job.reader_type};
  request.job = [&session, &job] { return job.Run(session); };
  const int32_t outcome = ShowReaderPrompt(session, request);
  return session.RecordResult(outcome == kPromptCancel ? kUserCancel : outcome);
}

// A PIN typed on the computer must be given and fit the block. The check
// holds for every reader type that builds a block here or in a prompt.
bool FitsBlock(std::optional<std::string_view> pin) {
  return pin.has_value() && pin->size() <= kPinBlockMax;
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
  if (session.ReaderType == kPadReader) {
    // The PIN is typed on the reader; what the page passed is remembered.
    const PinPadJob job{.reader_type = kPadReader, .pad_template = &VerifyTemplate(session)};
    const int32_t result = RunPinPrompt(session, kVerifyTitle, kPadInstruction, job);
    if (result == 0) RememberPin(session, pin.value_or(std::string_view{}));
    return result;
  }
  if (!FitsBlock(pin)) return session.RecordResult(kParameterError);
  if (session.ReaderType == kComputerPinReader) {
    const PinPadJob job{.reader_type = kComputerPinReader, .pin = std::string(*pin)};
    const int32_t result = RunPinPrompt(session, kVerifyTitle, kComputerPinInstruction, job);
    if (result == 0) RememberPin(session, *pin);
    return result;
  }
  const int32_t result = RecordedExchange(session, card_commands::VerifyPin(*pin));
  if (result == 0) RememberPin(session, *pin);
  return result;
}

int32_t ChangePIN(CardSession& session, std::optional<std::string_view> old_pin,
                  std::optional<std::string_view> new_pin) {
  const bool on_reader_pad = session.ReaderType == kPadReader;
  if (!on_reader_pad && (!FitsBlock(old_pin) || !FitsBlock(new_pin))) {
    return session.RecordResult(kParameterError);
  }
  int32_t result = RecordedExchange(session, card_commands::kSelectPinFile);
  if (result != 0) return result;
  if (session.ReaderType == kPadReader || session.ReaderType == kComputerPinReader) {
    PinPadJob job{.reader_type = session.ReaderType, .change = true};
    if (on_reader_pad) {
      job.pad_template = &card_commands::kChangeTemplate;
    } else {
      job.pin.assign(*old_pin);
      job.new_pin.assign(*new_pin);
    }
    result = RunPinPrompt(session, kChangeTitle, kPadInstruction, job);
    if (result == 0) RememberPin(session, new_pin.value_or(std::string_view{}));
    return result;
  }
  if ((result = VerifyPIN(session, old_pin)) != 0) return result;
  result = RecordedExchange(session, card_commands::WritePin(*new_pin));
  if (result == 0) RememberPin(session, *new_pin);
  return result;
}

}  // namespace qvl
