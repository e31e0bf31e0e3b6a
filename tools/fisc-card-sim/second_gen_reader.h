// A second-generation reader between the card session and the card: it
// holds back the PIN templates (and, when its user is asked to confirm
// transactions, the compute-TAC command) until its user has typed on the
// pad, then completes them with the pad PIN, or answers 69 F0 when the user
// cancels. Every other command goes straight to the card.
#pragma once

#include <span>

#include "fisc_card.h"
#include "sim_control.h"

namespace fisc_sim {

// True when the command waits for the reader's user.
bool WaitsForReaderUser(std::span<const uint8_t> command, const ReaderUser& user);

// What the reader answers once its user is done with the command.
Bytes FinishWithReaderUser(FiscCard& card, const ReaderUser& user,
                           std::span<const uint8_t> command);

}  // namespace fisc_sim
