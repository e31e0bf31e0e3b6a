#include "engine/pin.h"

#include "engine/card_link.h"
#include "engine/result_codes.h"
#include "engine/text_helpers.h"

namespace qvl {
namespace {

inline constexpr ApduText kSelectPinFile{"00", "A4", "02", "00", "02", "00C2", {}};

// A PIN typed on the computer must be given and fit the block. The check
// holds for every reader type that builds a block here or in a prompt.
bool FitsBlock(std::optional<std::string_view> pin) {
  return pin.has_value() && pin->size() <= kPinBlockMax;
}

// Sends a command carrying a PIN block and wipes the block afterwards.
int32_t SendWithBlock(CardSession& session, const char* cla, const char* ins, const char* p1,
                      const char* p2, std::string_view pin) {
  std::string block = PinBlock(pin);
  const int32_t result =
      session.RecordResult(TransmitApdu(session, {cla, ins, p1, p2, "08", block, {}}));
  SecureWipe(block);
  return result;
}

void RememberPin(CardSession& session, std::string_view pin) {
  session.PinVerified = true;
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
  if (!FitsBlock(pin)) return session.RecordResult(kParameterError);
  const int32_t result = SendWithBlock(session, "00", "20", "00", "10", *pin);
  if (result == 0) RememberPin(session, *pin);
  return result;
}

int32_t ChangePIN(CardSession& session, std::optional<std::string_view> old_pin,
                  std::optional<std::string_view> new_pin) {
  if (!FitsBlock(old_pin) || !FitsBlock(new_pin)) return session.RecordResult(kParameterError);
  int32_t result = session.RecordResult(TransmitApdu(session, kSelectPinFile));
  if (result != 0) return result;
  if ((result = VerifyPIN(session, old_pin)) != 0) return result;
  result = SendWithBlock(session, "00", "D2", "01", "04", *new_pin);
  if (result == 0) RememberPin(session, *new_pin);
  return result;
}

}  // namespace qvl
