#include "ui/models/confirmation_model.h"

#include "engine/card_session.h"
#include "ui/prompts.h"

namespace qvl {

CTransferDlg::CTransferDlg(CardSession& session)
    : reader_name(session.ReaderName),
      session_(session),
      countdown_text_(std::to_string(kCountdownStart)) {}

int32_t CTransferDlg::DoModal() {
  PromptPort* port = session_.ports().prompts;
  return port != nullptr ? port->RunConfirmation(*this) : NotShown();
}

bool CTransferDlg::IsCardAbsent() {
  // The session's current context, not one kept from construction: the flow
  // reconnects the driver between showings, which releases the old context.
  if (!session_.Context || session_.ports().pcsc == nullptr) return last_absent_;
  ReaderStateQuery state{reader_name, kStateUnaware, 0};
  const int32_t rc =
      session_.pcsc().GetStatusChange(*session_.Context, kInfiniteTimeout, &state, 1);
  if (rc != 0) return last_absent_;
  return (state.event_state & kStatePresent) == 0;
}

bool CTransferDlg::Open() {
  countdown_ = kCountdownStart;
  countdown_text_ = std::to_string(kCountdownStart);
  changes_ = 0;
  ok_enabled_ = false;
  closed_ = false;
  result_ = 0;
  last_absent_ = false;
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
