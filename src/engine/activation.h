// Card activation: the activation TAC with the card's random number, the
// activation state found at connection, and activating a card of the
// bank's own issue.
#pragma once

#include <cstdint>

#include "engine/card_session.h"

namespace qvl {

int32_t DoActiveTAC(CardSession& session);
int32_t CheckCardActive(CardSession& session);
int32_t SetCardActive(CardSession& session);

}  // namespace qvl
