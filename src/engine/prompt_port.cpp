#include "engine/prompt_port.h"

#include "base/secure_wipe.h"

namespace qvl {

KeypadResult::KeypadResult(int32_t outcome_, std::string digits_)
    : outcome(outcome_), digits(std::move(digits_)) {}

// The digits the user typed are the page's value, but no copy of them
// outlives its use.
KeypadResult::~KeypadResult() {
  SecureWipe(digits);
}

}  // namespace qvl
