// Reading the card's data: basic data, designated inbound accounts and the
// transaction log.
#pragma once

#include <cstdint>

#include "engine/card_session.h"

namespace qvl {

int32_t ReadBasicData(CardSession& session);
int32_t ReadAuthInAcctNo(CardSession& session);
int32_t ReadTACLog(CardSession& session);

}  // namespace qvl
