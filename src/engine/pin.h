// PIN verification and change on the three kinds of reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/card_session.h"

namespace qvl {

inline constexpr size_t kPinBlockMax = 16;  // characters a PIN block holds

// The 16 hexadecimal characters of a PIN block: the PIN's characters, then
// 'F' up to 16. The caller wipes it after use.
std::string PinBlock(std::string_view pin);

int32_t VerifyPIN(CardSession& session, std::optional<std::string_view> pin);
int32_t ChangePIN(CardSession& session, std::optional<std::string_view> old_pin,
                  std::optional<std::string_view> new_pin);

}  // namespace qvl
