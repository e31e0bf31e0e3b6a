/*
 * Runs a bank page's card calls against a real PC/SC port and records each call's return code,
 * with chosen session fields, as one line of a transcript. Transcript drives a CardSession whose
 * prompts are scripted. SetTransaction refills the transaction fields and the sealed session key
 * before each TAC call. The scripted user's card moves go through a CardMover, and WaitForReader
 * polls the port until the reader reports the wanted state.
 */
#include "card_path_scenario.h"

#include <cstdint>
#include <fstream>
#include <string_view>
#include <vector>

#include "base/text_helpers.h"
#include "crypto/rijndael.h"
#include "engine/card_connection.h"
#include "engine/card_data.h"
#include "engine/card_session.h"
#include "engine/pin.h"
#include "engine/protected_store.h"
#include "engine/readers.h"
#include "engine/transaction_flows.h"
#include "ui/scripted/scripted_prompts.h"

namespace qvl::card_path {
namespace {

constexpr char kPin[] = "1234";
constexpr char kWorkKey[] = "ATMq7Zr2Lp9Xw3Rt";
constexpr char kNono[] = "017250999000005123456789010020030040050060070080";

// The session key block the bank's server sends: the work key sealed
// (AES-128, one block) under the key the nono picks from the key table.
std::string SealedWorkKey(const std::string& key_char_table) {
  // Each of the 16 three-digit groups of the nono, read as a decimal number, indexes the key
  // character table; a group "042" would make the character at index 42 the next key byte. at()
  // throws std::out_of_range when a group is not below the table's length.
  std::string key;
  for (size_t group = 0; group < 16; ++group) {
    key.push_back(key_char_table.at(std::stoul(std::string(kNono + group * 3, 3))));
  }
  CRijndael cipher;
  const std::vector<uint8_t> chain(16, 0);
  cipher.Setup(reinterpret_cast<const uint8_t*>(key.data()), chain.data());
  uint8_t sealed[16];
  cipher.EncryptBuffer(reinterpret_cast<const uint8_t*>(kWorkKey), sealed, sizeof sealed);
  return BytesToHex(sealed);
}

class Lines {
 public:
  // A line is the step name and its return code, followed by a space and the details only when
  // details is non-empty.
  void Add(std::string_view step, int32_t rc, const std::string& details = {}) {
    text_ += std::string(step) + " " + std::to_string(rc);
    if (!details.empty()) text_ += " " + details;
    text_ += "\n";
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// The values a bank page sets before a transaction, and the session key
// block its server sent.
void SetTransaction(CardSession& session, const Settings& settings) {
  session.PCode = "2500";
  session.FdId = "12345678";
  session.FdChkCode = "87654321";
  session.AccountNoInput = "0081234500000402";
  session.InBankNo = "00400000";
  session.InAccountNo = "0040000012345678";
  session.WriteAmount("1500");
  session.ServerDateTime = "20140305080910";
  WriteNono(session, std::string_view(kNono));
  session.SessionKey = SealedWorkKey(settings.key_char_table);
}

std::string TacDetails(const CardSession& session) {
  return "IccSeqNo=" + session.IccSeqNo + " EncTAC=" + session.EncTAC +
         " SessionTAC=" + session.SessionTAC + " ErrorInfo=" + session.ErrorInfo;
}

}  // namespace

bool WaitForReader(PcscPort& pcsc, const std::string& reader, bool present) {
  PcscContext context = 0;
  if (pcsc.EstablishContext(kScopeUser, &context) != 0) return false;
  ReaderStateQuery state{reader, kStateUnaware, 0};
  bool shown = false;
  // At most 100 waits of 100 each, about ten seconds in all; a call that fails uses up a try
  // without touching the state.
  for (int i = 0; i < 100 && !shown; ++i) {
    if (pcsc.GetStatusChange(context, 100, &state, 1) == 0) {
      // Compares presence with the wanted value, so the same loop waits for either insertion or
      // removal.
      shown = ((state.event_state & kStatePresent) != 0) == present;
      // Feeding the reported state back as the current one makes the next call wait for a further
      // change instead of returning at once.
      state.current_state = state.event_state;
    }
  }
  pcsc.ReleaseContext(context);
  return shown;
}

Settings SampleSettings(const std::string& path) {
  Settings settings;
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    const size_t equals = line.find('=');
    // Blank lines, # lines and lines without = are skipped. The key is everything before the first
    // = and the value everything after it, untrimmed. A later line for a key overwrites an earlier
    // one, and a file that cannot be opened yields default settings.
    if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (key == "BankDomain") settings.bank_domain = value;
    if (key == "HomeIssuerBankNo") settings.home_issuer_bank_no = value;
    if (key == "FixedKey") settings.fixed_key = value;
    if (key == "KeyCharTable") settings.key_char_table = value;
  }
  return settings;
}

std::string Transcript(PcscPort& pcsc, const Settings& settings, const std::string& reader,
                       CardMover& mover) {
  ScriptedPrompts prompts;
  // The scripted user's card moves, each done once the reader shows it.
  bool moves_ok = true;
  prompts.set_card_hook([&](UserAction move) {
    const bool in = move == UserAction::kInsertCard;
    // moves_ok latches false: because && short-circuits, no move or wait is tried after the first
    // failure.
    moves_ok = moves_ok && (in ? mover.Insert() : mover.Pull()) && WaitForReader(pcsc, reader, in);
  });
  SessionPorts ports;
  ports.pcsc = &pcsc;
  ports.prompts = &prompts;
  CardSession session(ports, settings);
  Lines lines;

  // Each step runs before its outcome is read.
  int32_t rc = ConnectDriver(session, kHostNpapi);
  lines.Add("ConnectDriver", rc);
  rc = ListReadersName(session);
  lines.Add("ListReadersName", rc,
            "count=" + std::to_string(session.ReaderCount) + " first=" + session.Reader[0]);
  session.ReaderName = reader;
  rc = ConnectCard(session);
  lines.Add("ConnectCard", rc, session.ErrorInfo);
  rc = SetReaderType(session, "1");
  lines.Add("SetReaderType", rc);
  rc = ReadBasicData(session);
  lines.Add("ReadBasicData", rc,
            "CardNo=" + session.CardNo + " IssuerBankNo=" + session.IssuerBankNo +
                " AccountCount=" + std::to_string(session.AccountCount) + " AccountNo0=" +
                session.AccountNo[0] + " MasterAccountNo=" + session.MasterAccountNo);
  rc = VerifyPIN(session, std::string_view(kPin));
  lines.Add("VerifyPIN", rc, std::string("PinVerified=") + (session.PinVerified ? "1" : "0"));

  SetTransaction(session, settings);
  rc = DoInquiryTAC(session, std::string_view(kPin));
  lines.Add("DoInquiryTAC", rc, TacDetails(session));

  // Set again so the transfer starts from the same transaction values as the inquiry.
  SetTransaction(session, settings);
  // The scripted answers for the transfer: take the card out, put it back, then OK.
  prompts.Expect({{1, UserAction::kPullCard}, {2, UserAction::kInsertCard}, {3, UserAction::kOk}});
  rc = DoTransferTAC(session, std::string_view(kPin));
  // The last prompt shown counts as the confirmation; when none was shown, a default ShownPrompt
  // is printed.
  const ShownPrompt confirmation = prompts.shown().empty() ? ShownPrompt{} : prompts.shown().back();
  lines.Add("DoTransferTAC", rc,
            "confirmation=" + std::to_string(confirmation.dialog) + ":" + confirmation.title +
                " result=" + std::to_string(confirmation.result) +
                " changes=" + std::to_string(confirmation.changes) +
                " moves=" + (moves_ok ? "ok" : "failed") + " " + TacDetails(session));

  rc = DisconnectCard(session);
  lines.Add("DisconnectCard", rc);
  rc = DisconnectDriver(session);
  lines.Add("DisconnectDriver", rc);
  return lines.text();
}

}  // namespace qvl::card_path
