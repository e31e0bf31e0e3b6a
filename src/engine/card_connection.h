// Connecting the card in the chosen reader, selecting the FISC application
// and working out whether it is one of the bank's own cards.
#pragma once

#include <cstdint>
#include <string>

#include "engine/card_session.h"

namespace qvl {

// Longest reader name handed to PC/SC (it travels in a 208-byte buffer).
inline constexpr size_t kReaderNameMax = 207;

int32_t ConnectCard(CardSession& session);
int32_t DisconnectCard(CardSession& session);

// ReaderName as PC/SC receives it.
std::string ReaderNameForPcsc(const CardSession& session);

}  // namespace qvl
