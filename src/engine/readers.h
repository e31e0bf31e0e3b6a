// Reader management: the PC/SC context, the reader list, the reader type,
// and polling the chosen reader for its card.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/card_session.h"

namespace qvl {

inline constexpr uint32_t kReaderListRoom = 2000;
inline constexpr uint32_t kCardInsertTimeoutMs = 1000;

int32_t ConnectDriver(CardSession& session, int32_t host_kind);
int32_t DisconnectDriver(CardSession& session);
int32_t ListReadersName(CardSession& session);
int32_t SetReaderType(CardSession& session, std::optional<std::string_view> text);
int32_t CheckCardInsert(CardSession& session);
int32_t CheckCardChange(CardSession& session);

// One look at the reader on the session's current context (the flows
// reconnect the driver between showings of a dialog, which releases the
// old one): true when no card is in it, nothing when it could not be asked.
std::optional<bool> IsCardAbsent(CardSession& session, const std::string& reader);

}  // namespace qvl
