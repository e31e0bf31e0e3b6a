/*
 * Start rebuilds the process's one stand for each input. It drops the old session, rewinds the
 * input, puts the card back, and resets the clock and prompts. It then builds a CardSession on
 * these ports, with settings and fields that get every flow past its input checks, as if a card
 * were already connected. Protect replaces the sealed session key. ScriptUser queues the user's
 * answers before each operation.
 */
#include "fuzz_stand.h"

#include <vector>

#include "sealing.h"

namespace qvl::fuzz {

CardSession& FuzzStand::Start(const uint8_t* data, size_t size, SharedStore* shared) {
  // The old session goes first, before the ports it points at are reset under it.
  session.reset();
  // pcsc holds a reference to this member, so assigning it moves the port onto the new data.
  input = FuzzBytes(data, size);
  pcsc.card_present = true;
  pcsc.BeginOperation();
  clock = testing_support::FakeClock();
  prompts.Reset();

  Settings settings;
  settings.bank_domain = kBankDomain;
  settings.home_issuer_bank_no = "00812345";
  settings.fixed_key = kFixedKey;
  settings.key_char_table = std::string(1000, 'K');
  session.emplace(SessionPorts{&pcsc, shared, &prompts, &clock}, settings);

  CardSession& s = *session;
  // These are the handles FuzzPcsc hands out, so the session's card matches the fuzzed reader's.
  s.Context = 0x1001;
  s.Card = 0x2002;
  s.CardConnectedHere = true;
  s.ReaderName = kFuzzReader;
  s.ReaderType = 1;
  s.NonoKey = kNonoKey;
  s.PCode = "2500";
  s.FdId = "12345678";
  s.FdChkCode = "87654321";
  s.AccountNoInput = "0081234500000402";
  s.InBankNo = "00400000";
  s.InAccountNo = "0040000012345678";
  s.WriteAmount("1500");
  s.ServerDateTime = "20140305080910";
  s.FeeType = "FT001";
  s.FeeName = "WATER";
  s.InAccountNoShow = "BILL-7781";
  s.Kind = "2";
  s.AccountName = "POLICY 88";
  s.MerchantId = "M12345678901234567890123456789";
  s.TxnName = "TRANSFER";
  s.TxnType = "A";
  s.Channel = "07";
  // Sessions start under the nono key; Protect(true) switches to the fixed key.
  Protect(false);
  return s;
}

void FuzzStand::Protect(bool fixed_key) {
  session->SessionKey = testing_support::SealHex(fixed_key ? kFixedKey : kNonoKey, kWorkKey);
}

void FuzzStand::ScriptUser(uint8_t choice) {
  using enum UserAction;
  prompts.Reset();
  // Card moves in the script drive what GetStatusChange and Connect report.
  prompts.set_card_hook([this](UserAction move) { pcsc.card_present = move == kInsertCard; });
  // Dialogs close within a few ticks: a long countdown adds nothing a
  // short one does not reach.
  prompts.set_max_ticks(8);
  // Example: choice 0x0D gives tick 3 and case 1: pull at 4, insert at 5, OK at 6.
  const int32_t tick = choice >> 2 & 3;
  std::vector<ScriptStep> script;
  switch (choice & 3) {
    case 0:
      script = {{tick, kOk}};
      break;
    case 1:
      script = {{tick + 1, kPullCard}, {tick + 2, kInsertCard}, {tick + 3, kOk}};
      break;
    case 2:
      script = {{tick, kEscape}};
      break;
    // With choice & 3 equal to 3, the script stays empty, so the dialogs get no answer.
    default:
      break;
  }
  // One script for each dialog an operation may show.
  for (int i = 0; i < 4; ++i) prompts.Expect(script);
}

}  // namespace qvl::fuzz
