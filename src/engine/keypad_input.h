// DoInput: the page asks the user for digits on the on-screen keypad.
#pragma once

#include <cstdint>

#include "engine/card_session.h"

namespace qvl {

// Opens the session key, then shows the keypad. A confirmed entry becomes
// Value and, protected, ValueTAC (both empty for an empty entry); Cancel
// gives 5036 and a stored entry that fails its check 5060, both leaving the
// earlier values in place. A keypad that could not be shown (no display)
// also leaves them and reports 0.
int32_t DoInput(CardSession& session);

}  // namespace qvl
