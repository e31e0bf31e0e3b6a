// The confirmation by re-insertion: the dialog shows the transaction and
// counts down from 45 ticks; only after the card went out of the reader and
// came back in does OK become usable. It sends no card command: on every
// tick it asks the presence query the engine handed it.
#pragma once

#include <cstdint>
#include <string>

#include "engine/prompt_port.h"

namespace qvl {

class CTransferDlg {
 public:
  static constexpr int32_t kCountdownStart = 45;
  static constexpr unsigned kChangesToConfirm = 2;

  explicit CTransferDlg(const ConfirmationRequest& request);
  CTransferDlg(const CTransferDlg&) = delete;
  CTransferDlg& operator=(const CTransferDlg&) = delete;

  const std::string& title() const { return request_.title; }
  const TransactionTexts& texts() const { return request_.texts; }

  // Backend side. Open returns false when the dialog ended at once (no card).
  bool Open();
  void Tick();
  void Ok();  // ignored while OK is disabled
  void Cancel();
  int32_t NotShown();

  // One presence query. A failed query counts as no change: it answers what
  // the last look saw (at opening: present, so that a reader that cannot be
  // asked never traps the user in the no-card loop; the countdown and
  // Cancel still end the dialog).
  bool IsCardAbsent();

  int32_t countdown() const { return countdown_; }
  // The text of the countdown field: refreshed only on ticks without a
  // presence change.
  const std::string& countdown_text() const { return countdown_text_; }
  bool ok_enabled() const { return ok_enabled_; }
  unsigned changes() const { return changes_; }
  bool closed() const { return closed_; }
  int32_t result() const { return result_; }

 private:
  void Close(int32_t result);

  const ConfirmationRequest& request_;
  int32_t countdown_ = kCountdownStart;
  std::string countdown_text_;
  bool last_absent_ = false;
  unsigned changes_ = 0;
  bool ok_enabled_ = false;
  bool closed_ = false;
  int32_t result_ = 0;
};

}  // namespace qvl
