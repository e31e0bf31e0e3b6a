// The transaction authorization flows: the card computes a TAC over a
// record built from the page's inputs, after the user confirmed by pulling
// and re-inserting the card (ordinary readers) or on a second-generation
// reader, and the protected outputs are published for the page.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/card_session.h"

namespace qvl {

using PinArgument = std::optional<std::string_view>;

int32_t DoLoginTAC(CardSession& session);
int32_t DoInquiryTAC(CardSession& session, PinArgument pin);
int32_t DoTransferTAC(CardSession& session, PinArgument pin);
int32_t DoPayTaxTAC(CardSession& session, PinArgument pin);
int32_t DoPayFeeTAC(CardSession& session, PinArgument pin);
int32_t DoInsBorrowTAC(CardSession& session, PinArgument pin);
int32_t DoPayMoneyTAC(CardSession& session, PinArgument pin);
int32_t DoNetbankTAC(CardSession& session, PinArgument new_val);

// The issuer whose cards may pay from any account.
inline constexpr std::string_view kAnyAccountIssuer = "95100000";

// The paying account must be one of the card's (any account passes on a
// card of kAnyAccountIssuer).
bool CheckAccountOnCard(const CardSession& session, std::string_view account);

// How long ConfirmByReinsertion waits before its second connect attempt.
inline constexpr uint32_t kReconnectPauseMs = 1000;

}  // namespace qvl
