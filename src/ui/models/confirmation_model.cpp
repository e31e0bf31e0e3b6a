/*
 * Holds the confirmation dialog's state. Open resets everything and closes at once if the card is
 * already absent. Each Tick counts down and closes as timed out at zero. It also counts changes in
 * card presence and enables OK after kChangesToConfirm changes. Cancel and NotShown close as
 * cancelled, and OK closes only once enabled. IsCardAbsent falls back to the last known state when
 * there is no probe or no answer.
 */
#include "ui/models/confirmation_model.h"

namespace qvl {

CTransferDlg::CTransferDlg(const ConfirmationRequest& request)
    : request_(request), countdown_text_(std::to_string(kCountdownStart)) {}

bool CTransferDlg::IsCardAbsent() {
  if (!request_.card_absent) return last_absent_;
  return request_.card_absent().value_or(last_absent_);
}

bool CTransferDlg::Open() {
  countdown_ = kCountdownStart;
  countdown_text_ = std::to_string(kCountdownStart);
  changes_ = 0;
  ok_enabled_ = false;
  closed_ = false;
  result_ = 0;
  last_absent_ = false;
  // last_absent_ is reset first so an unanswered probe at opening reads as present.
  last_absent_ = IsCardAbsent();
  if (last_absent_) Close(kTransferDlgNoCard);
  return !closed_;
}

void CTransferDlg::Tick() {
  if (closed_) return;
  if (--countdown_ <= 0) {
    Close(kTransferDlgTimedOut);
    return;
  }
  const bool absent = IsCardAbsent();
  if (absent != last_absent_) {
    ++changes_;
    last_absent_ = absent;
    if (changes_ == kChangesToConfirm) ok_enabled_ = true;
    return;
  }
  // On a tick where presence changed the countdown text is left as it was.
  countdown_text_ = std::to_string(countdown_);
}

void CTransferDlg::Ok() {
  if (!closed_ && ok_enabled_) Close(kTransferDlgOk);
}

void CTransferDlg::Cancel() {
  if (!closed_) Close(kTransferDlgCancel);
}

int32_t CTransferDlg::NotShown() {
  if (!closed_) Close(kTransferDlgCancel);
  return result_;
}

void CTransferDlg::Close(int32_t result) {
  closed_ = true;
  result_ = result;
}

}  // namespace qvl
