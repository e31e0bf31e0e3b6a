/*
 * Builds the command APDUs that carry runtime values: a PIN block, a TAC record or an eight-byte
 * key. Commands holding a PIN block or key are returned as SecretApdu. Each temporary buffer of
 * command bytes is wiped before returning.
 */
#include "engine/card_commands.h"

#include <string>

#include "base/text_helpers.h"
#include "engine/pin.h"

namespace qvl::card_commands {
namespace {

// PinBlock's 16 hexadecimal characters become 8 bytes. Both the text and the byte copy are wiped
// once the command holds its own copy.
SecretApdu WithPinBlock(uint8_t ins, uint8_t p1, uint8_t p2, std::string_view pin) {
  std::string block = PinBlock(pin);
  std::array<uint8_t, kPinBlockMax / 2> bytes{};
  HexToBytes(block, static_cast<int>(bytes.size()), bytes.data());
  SecureWipe(block);
  SecretApdu command{0x00, ins, p1, p2, bytes};
  SecureWipe(bytes.data(), bytes.size());
  return command;
}

}  // namespace

SecretApdu VerifyPin(std::string_view pin) {
  return WithPinBlock(0x20, 0x00, 0x10, pin);
}

SecretApdu WritePin(std::string_view pin) {
  return WithPinBlock(0xD2, 0x01, 0x04, pin);
}

Apdu ComputeTac(std::string_view record, uint8_t length) {
  std::array<uint8_t, Apdu::kMaxData> bytes{};
  // A record shorter than length leaves zero bytes at the end. Record "ABCDE" with length 8 sends
  // 41 42 43 44 45 00 00 00. A length of 0 gives no Lc at all.
  std::copy_n(record.begin(), std::min<size_t>(record.size(), length), bytes.begin());
  Apdu command{0x00, 0xE2, 0x10, 0x80, std::span<const uint8_t>(bytes.data(), length), 0x00};
  SecureWipe(bytes.data(), bytes.size());
  return command;
}

SecretApdu AuthenticateKey(std::span<const uint8_t, 8> key) {
  return SecretApdu{0x00, 0x82, 0x00, 0x20, key};
}

}  // namespace qvl::card_commands
