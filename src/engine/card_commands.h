// The card commands of the FISC application, as bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/card_link.h"

namespace qvl::card_commands {

// SELECT of an elementary file by its identifier.
constexpr Apdu SelectFile(uint8_t high, uint8_t low) {
  const std::array<uint8_t, 2> id{high, low};
  return Apdu{0x00, 0xA4, 0x02, 0x00, id};
}

inline constexpr std::array<uint8_t, 8> kApplicationId = {0xA0, 0x00, 0x00, 0x01,
                                                          0x72, 0x95, 0x00, 0x01};

inline constexpr Apdu kSelectBasicData = SelectFile(0x10, 0x01);
inline constexpr Apdu kSelectInbound = SelectFile(0x10, 0x02);
inline constexpr Apdu kSelectLog = SelectFile(0x10, 0x80);
inline constexpr Apdu kSelectActivation = SelectFile(0x00, 0x02);
inline constexpr Apdu kSelectPinFile = SelectFile(0x00, 0xC2);
inline constexpr Apdu kSelectApplication{0x00, 0xA4, 0x04, 0x00, kApplicationId, 0x00};
inline constexpr Apdu kReadBinary16{0x00, 0xB0, 0x00, 0x00, {}, 0x10};
inline constexpr Apdu kGetCardRandom{0x00, 0x86, 0x00, 0x00, {}, 0x08};

// READ RECORD n of the current file.
constexpr Apdu ReadRecord(uint8_t record) {
  return Apdu{0x00, 0xB2, record, 0x04, {}, 0x00};
}

// VERIFY and the PIN write with a PIN block (PinBlock's 16 hexadecimal
// characters as 8 bytes).
SecretApdu VerifyPin(std::string_view pin);
SecretApdu WritePin(std::string_view pin);

// VERIFY templates a second-generation reader completes from its own pad:
// the full template (all F) on the reader that takes one, the bare header
// on the others; and the change template.
inline constexpr std::array<uint8_t, 8> kAllF = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
inline constexpr std::array<uint8_t, 8> kAllF0 = {0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0};
inline constexpr Apdu kVerifyFullTemplate{0x00, 0x20, 0x00, 0x10, kAllF};
inline constexpr Apdu kVerifyHeaderTemplate{0x80, 0x20, 0x00, 0x10};
inline constexpr Apdu kChangeTemplate{0x00, 0x20, 0x00, 0x10, kAllF0};

// Compute TAC over a record, cut or filled with zero bytes to length.
Apdu ComputeTac(std::string_view record, uint8_t length);

// The key authentication with the activation key's 8 bytes.
SecretApdu AuthenticateKey(std::span<const uint8_t, 8> key);

}  // namespace qvl::card_commands
