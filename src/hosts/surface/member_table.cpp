/*
 * Binds each scripting member to the card session: a constant table pairs every name and dispatch
 * id with a kind, result type, host mask, parameter list and an operation pointer, and the
 * property operations are small templates that read or write one CardSession field through a
 * member pointer. Hosts find a row by name or by dispatch id, filtered by kind and by the host's
 * mask bit, then pass it to Dispatch, which pads the arguments to a fixed three before calling the
 * row's operation. A property's read and write rows share name and dispatch id and differ only in
 * kind, so every lookup names the kind.
 */
#include "hosts/surface/member_table.h"

#include <algorithm>
#include <array>

#include "base/version.h"
#include "engine/activation.h"
#include "engine/card_connection.h"
#include "engine/card_data.h"
#include "engine/card_session.h"
#include "engine/keypad_input.h"
#include "engine/pin.h"
#include "engine/protected_store.h"
#include "engine/readers.h"
#include "engine/transaction_flows.h"
#include "hosts/surface/operations.h"

namespace qvl::surface {
namespace {

using enum MemberKind;
using enum ValueType;

// ---- property access, one template per shape of value ----

template <std::string CardSession::*field>
Value ReadText(CallContext& call, const Member&, std::span<const Value>) {
  // One instantiation per CardSession text field, chosen by the member pointer in the row; the
  // field is copied into the result, so later session changes do not alter a value already
  // returned.
  return Value::Text(call.session.*field);
}

// auto accepts a member pointer to any field offering at(); the row's index picks the element, so
// the Reader3 row, with index 3, reads element 3 of Reader, and the AccountNo, AuthInBankNo,
// AuthInAccountNo and TACLog rows reuse this template on their own fields.
template <auto field>
Value ReadTextAt(CallContext& call, const Member& member, std::span<const Value>) {
  return Value::Text((call.session.*field).at(static_cast<size_t>(member.index)));
}

template <int32_t CardSession::*field>
Value ReadInt(CallContext& call, const Member&, std::span<const Value>) {
  // Integer fields such as ReaderCount and CardType come back as script numbers, unchanged.
  return Value::Int(call.session.*field);
}

template <bool CardSession::*flag>
Value ReadFlag(CallContext& call, const Member&, std::span<const Value>) {
  // Flags cross the surface as the texts Y or N, not as numbers or booleans, so scripts compare
  // them as strings.
  return Value::Text(call.session.*flag ? "Y" : "N");
}

template <std::string CardSession::*field>
Value WriteText(CallContext& call, const Member&, std::span<const Value> args) {
  // Only args[0] is read, and Dispatch has padded it, so a write with no argument or a numeric one
  // hands StoredText an empty optional; what is stored then follows StoredText's rule.
  call.session.*field = CardSession::StoredText(args[0].AsText());
  return Value::Void();
}

template <int32_t CardSession::*field>
Value WriteInt(CallContext& call, const Member&, std::span<const Value> args) {
  // No conversion is tried: a number is stored as given, while a text such as "2" or an absent
  // argument stores 0.
  call.session.*field = args[0].type == kInt32 ? args[0].number : 0;
  return Value::Void();
}

Value WriteAmount(CallContext& call, const Member&, std::span<const Value> args) {
  // Amounts go through the session's WriteAmount instead of a direct field store, receiving the
  // same optional text the other writes pass.
  call.session.WriteAmount(args[0].AsText());
  return Value::Void();
}

// Setting nono derives the key that opens the session key.
Value WriteNono(CallContext& call, const Member&, std::span<const Value> args) {
  // Qualified so the call names the engine's WriteNono, which takes the session and a text, rather
  // than this same-named operation.
  qvl::WriteNono(call.session, args[0].AsText());
  return Value::Void();
}

// Writes the interface accepts and drops.
Value IgnoreWrite(CallContext&, const Member&, std::span<const Value>) {
  // Backs the ActiveX-only write rows ReaderInsert and TACLog5; the argument is discarded and the
  // session is left unchanged.
  return Value::Void();
}

// Methods that do nothing and report success, leaving ErrorInfo as it was.
Value DoNothing(CallContext&, const Member&, std::span<const Value>) {
  // Backs the GetAtmCode and test rows: their declared parameters are accepted and ignored, and
  // the script receives the number 0.
  return Value::Int(0);
}

Value GetComVersion(CallContext&, const Member&, std::span<const Value>) {
  // Reports the build's version text; no session state is read.
  return Value::Text(kComVersion);
}

// clang-format off
constexpr Member kMembers[] = {
    {"GetComVersion", 0x01, kMethod, kText, kBothHosts, "", "pVal", 0, GetComVersion},
    {"ConnectDriver", 0x02, kMethod, kInt32, kBothHosts, "", "pVal", 0, OpConnectDriver},
    {"DisconnectDriver", 0x03, kMethod, kInt32, kBothHosts, "", "pVal", 0, Run<DisconnectDriver>},
    {"ListReadersName", 0x04, kMethod, kInt32, kBothHosts, "", "pVal", 0, Run<ListReadersName>},
    {"CheckCardInsert", 0x05, kMethod, kInt32, kBothHosts, "", "pVal", 0, Run<CheckCardInsert>},
    {"ConnectCard", 0x06, kMethod, kInt32, kBothHosts, "", "pVal", 0, OpConnectCard},
    {"DisconnectCard", 0x07, kMethod, kInt32, kBothHosts, "", "pVal", 0, Run<DisconnectCard>},
    {"CheckCardChange", 0x08, kMethod, kInt32, kBothHosts, "", "pVal", 0, Run<CheckCardChange>},
    {"ReadBasicData", 0x09, kMethod, kInt32, kBothHosts, "", "pVal", 0, Run<ReadBasicData>},
    {"ReadAuthInAcctNo", 0x0A, kMethod, kInt32, kBothHosts, "", "pVal", 0, Run<ReadAuthInAcctNo>},
    {"SetReaderType", 0x0B, kMethod, kInt32, kBothHosts, "ReaderType", "pVal", 0, RunWithText<SetReaderType>},
    {"VerifyPIN", 0x0C, kMethod, kInt32, kBothHosts, "PIN", "pVal", 0, RunWithText<VerifyPIN>},
    {"ChangePIN", 0x0D, kMethod, kInt32, kBothHosts, "oldPIN,newPIN", "pVal", 0, OpChangePIN},
    {"DoLoginTAC", 0x0E, kMethod, kInt32, kBothHosts, "", "pVal", 0, Run<DoLoginTAC>},
    {"DoInquiryTAC", 0x0F, kMethod, kInt32, kBothHosts, "PIN", "pVal", 0, RunWithText<DoInquiryTAC>},
    {"DoTransferTAC", 0x10, kMethod, kInt32, kBothHosts, "PIN", "pVal", 0, RunWithText<DoTransferTAC>},
    {"DoPayTaxTAC", 0x11, kMethod, kInt32, kBothHosts, "PIN", "pVal", 0, RunWithText<DoPayTaxTAC>},
    {"DoPayFeeTAC", 0x12, kMethod, kInt32, kBothHosts, "PIN", "pVal", 0, RunWithText<DoPayFeeTAC>},
    {"DoInsBorrowTAC", 0x13, kMethod, kInt32, kBothHosts, "PIN", "pVal", 0, RunWithText<DoInsBorrowTAC>},
    {"ReadTACLog", 0x14, kMethod, kInt32, kBothHosts, "", "pVal", 0, Run<ReadTACLog>},
    {"GetAtmCode", 0x15, kMethod, kInt32, kBothHosts, "wkInAccountNo,wkAmount,wkSessionKey", "pVal", 0, DoNothing},
    {"ErrorInfo", 0x16, kRead, kText, kBothHosts, "", "pVal", 0, ReadText<&CardSession::ErrorInfo>},
    {"ReaderCount", 0x17, kRead, kInt32, kBothHosts, "", "pVal", 0, ReadInt<&CardSession::ReaderCount>},
    {"Reader0", 0x18, kRead, kText, kBothHosts, "", "pVal", 0, ReadTextAt<&CardSession::Reader>},
    {"Reader1", 0x19, kRead, kText, kBothHosts, "", "pVal", 1, ReadTextAt<&CardSession::Reader>},
    {"Reader2", 0x1A, kRead, kText, kBothHosts, "", "pVal", 2, ReadTextAt<&CardSession::Reader>},
    {"Reader3", 0x1B, kRead, kText, kBothHosts, "", "pVal", 3, ReadTextAt<&CardSession::Reader>},
    {"Reader4", 0x1C, kRead, kText, kBothHosts, "", "pVal", 4, ReadTextAt<&CardSession::Reader>},
    {"Reader5", 0x1D, kRead, kText, kBothHosts, "", "pVal", 5, ReadTextAt<&CardSession::Reader>},
    {"Reader6", 0x1E, kRead, kText, kBothHosts, "", "pVal", 6, ReadTextAt<&CardSession::Reader>},
    {"Reader7", 0x1F, kRead, kText, kBothHosts, "", "pVal", 7, ReadTextAt<&CardSession::Reader>},
    {"Reader8", 0x20, kRead, kText, kBothHosts, "", "pVal", 8, ReadTextAt<&CardSession::Reader>},
    {"Reader9", 0x21, kRead, kText, kBothHosts, "", "pVal", 9, ReadTextAt<&CardSession::Reader>},
    {"ReaderName", 0x22, kRead, kText, kBothHosts, "", "pVal", 0, ReadText<&CardSession::ReaderName>},
    {"ReaderName", 0x22, kWrite, kText, kBothHosts, "", "pVal", 0, WriteText<&CardSession::ReaderName>},
    {"ReaderType", 0x23, kRead, kInt32, kActiveXOnly, "", "pVal", 0, ReadInt<&CardSession::ReaderType>},
    {"ReaderType", 0x23, kWrite, kInt32, kBothHosts, "", "pVal", 0, WriteInt<&CardSession::ReaderType>},
    {"ReaderInsert", 0x24, kRead, kText, kBothHosts, "", "pVal", 0, ReadFlag<&CardSession::ReaderInsertFlag>},
    {"ReaderInsert", 0x24, kWrite, kText, kActiveXOnly, "", "pVal", 0, IgnoreWrite},
    {"CardChange", 0x25, kRead, kText, kBothHosts, "", "pVal", 0, ReadFlag<&CardSession::CardChangeFlag>},
    {"shSW12", 0x26, kRead, kText, kBothHosts, "", "pVal", 0, ReadText<&CardSession::shSW12>},
    {"IssuerBankNo", 0x27, kRead, kText, kBothHosts, "", "pVal", 0, ReadText<&CardSession::IssuerBankNo>},
    {"CardRemark", 0x28, kRead, kText, kBothHosts, "", "pVal", 0, ReadText<&CardSession::CardRemark>},
    {"AccountNo0", 0x29, kRead, kText, kBothHosts, "", "pVal", 0, ReadTextAt<&CardSession::AccountNo>},
    {"AccountNo1", 0x2A, kRead, kText, kBothHosts, "", "pVal", 1, ReadTextAt<&CardSession::AccountNo>},
    {"AccountNo2", 0x2B, kRead, kText, kBothHosts, "", "pVal", 2, ReadTextAt<&CardSession::AccountNo>},
    {"AccountNo3", 0x2C, kRead, kText, kBothHosts, "", "pVal", 3, ReadTextAt<&CardSession::AccountNo>},
    {"AccountNo4", 0x2D, kRead, kText, kBothHosts, "", "pVal", 4, ReadTextAt<&CardSession::AccountNo>},
    {"AccountNo5", 0x2E, kRead, kText, kBothHosts, "", "pVal", 5, ReadTextAt<&CardSession::AccountNo>},
    {"AccountNo6", 0x2F, kRead, kText, kBothHosts, "", "pVal", 6, ReadTextAt<&CardSession::AccountNo>},
    {"AccountNo7", 0x30, kRead, kText, kBothHosts, "", "pVal", 7, ReadTextAt<&CardSession::AccountNo>},
    {"CardNo", 0x31, kRead, kText, kBothHosts, "", "pVal", 0, ReadText<&CardSession::CardNo>},
    {"AuthInBankNo0", 0x32, kRead, kText, kBothHosts, "", "pVal", 0, ReadTextAt<&CardSession::AuthInBankNo>},
    {"AuthInBankNo1", 0x33, kRead, kText, kBothHosts, "", "pVal", 1, ReadTextAt<&CardSession::AuthInBankNo>},
    {"AuthInBankNo2", 0x34, kRead, kText, kBothHosts, "", "pVal", 2, ReadTextAt<&CardSession::AuthInBankNo>},
    {"AuthInBankNo3", 0x35, kRead, kText, kBothHosts, "", "pVal", 3, ReadTextAt<&CardSession::AuthInBankNo>},
    {"AuthInBankNo4", 0x36, kRead, kText, kBothHosts, "", "pVal", 4, ReadTextAt<&CardSession::AuthInBankNo>},
    {"AuthInBankNo5", 0x37, kRead, kText, kBothHosts, "", "pVal", 5, ReadTextAt<&CardSession::AuthInBankNo>},
    {"AuthInBankNo6", 0x38, kRead, kText, kBothHosts, "", "pVal", 6, ReadTextAt<&CardSession::AuthInBankNo>},
    {"AuthInBankNo7", 0x39, kRead, kText, kBothHosts, "", "pVal", 7, ReadTextAt<&CardSession::AuthInBankNo>},
    {"AuthInAccountNo0", 0x3A, kRead, kText, kBothHosts, "", "pVal", 0, ReadTextAt<&CardSession::AuthInAccountNo>},
    {"AuthInAccountNo1", 0x3B, kRead, kText, kBothHosts, "", "pVal", 1, ReadTextAt<&CardSession::AuthInAccountNo>},
    {"AuthInAccountNo2", 0x3C, kRead, kText, kBothHosts, "", "pVal", 2, ReadTextAt<&CardSession::AuthInAccountNo>},
    {"AuthInAccountNo3", 0x3D, kRead, kText, kBothHosts, "", "pVal", 3, ReadTextAt<&CardSession::AuthInAccountNo>},
    {"AuthInAccountNo4", 0x3E, kRead, kText, kBothHosts, "", "pVal", 4, ReadTextAt<&CardSession::AuthInAccountNo>},
    {"AuthInAccountNo5", 0x3F, kRead, kText, kBothHosts, "", "pVal", 5, ReadTextAt<&CardSession::AuthInAccountNo>},
    {"AuthInAccountNo6", 0x40, kRead, kText, kBothHosts, "", "pVal", 6, ReadTextAt<&CardSession::AuthInAccountNo>},
    {"AuthInAccountNo7", 0x41, kRead, kText, kBothHosts, "", "pVal", 7, ReadTextAt<&CardSession::AuthInAccountNo>},
    {"AuthInCount", 0x42, kRead, kInt32, kBothHosts, "", "pVal", 0, ReadInt<&CardSession::AuthInCount>},
    {"SessionKey", 0x43, kWrite, kText, kBothHosts, "", "pVal", 0, WriteText<&CardSession::SessionKey>},
    {"SessionTAC", 0x44, kRead, kText, kBothHosts, "", "pVal", 0, ReadText<&CardSession::SessionTAC>},
    {"AccountCount", 0x45, kRead, kInt32, kBothHosts, "", "pVal", 0, ReadInt<&CardSession::AccountCount>},
    {"PCode", 0x46, kWrite, kText, kBothHosts, "", "pVal", 0, WriteText<&CardSession::PCode>},
    {"FdId", 0x47, kWrite, kText, kBothHosts, "", "pVal", 0, WriteText<&CardSession::FdId>},
    {"FdChkCode", 0x48, kWrite, kText, kBothHosts, "", "pVal", 0, WriteText<&CardSession::FdChkCode>},
    {"AccountNo", 0x49, kWrite, kText, kBothHosts, "", "pVal", 0, WriteText<&CardSession::AccountNoInput>},
    {"Amount", 0x4A, kWrite, kText, kBothHosts, "", "pVal", 0, WriteAmount},
    {"InBankNo", 0x4B, kWrite, kText, kBothHosts, "", "pVal", 0, WriteText<&CardSession::InBankNo>},
    {"ServerDateTime", 0x4C, kWrite, kText, kBothHosts, "", "pVal", 0, WriteText<&CardSession::ServerDateTime>},
    {"InAccountNo", 0x4D, kWrite, kText, kBothHosts, "", "pVal", 0, WriteText<&CardSession::InAccountNo>},
    {"AgentBankNo", 0x4E, kWrite, kText, kBothHosts, "", "pVal", 0, WriteText<&CardSession::AgentBankNo>},
    {"IccSeqNo", 0x4F, kRead, kText, kBothHosts, "", "pVal", 0, ReadText<&CardSession::IccSeqNo>},
    {"EncTAC", 0x50, kRead, kText, kBothHosts, "", "pVal", 0, ReadText<&CardSession::EncTAC>},
    {"FeeName", 0x51, kWrite, kText, kBothHosts, "", "pVal", 0, WriteText<&CardSession::FeeName>},
    {"FeeType", 0x52, kWrite, kText, kBothHosts, "", "pVal", 0, WriteText<&CardSession::FeeType>},
    {"TACLog0", 0x53, kRead, kText, kBothHosts, "", "pVal", 0, ReadTextAt<&CardSession::TACLog>},
    {"TACLog1", 0x54, kRead, kText, kBothHosts, "", "pVal", 1, ReadTextAt<&CardSession::TACLog>},
    {"TACLog2", 0x55, kRead, kText, kBothHosts, "", "pVal", 2, ReadTextAt<&CardSession::TACLog>},
    {"TACLog3", 0x56, kRead, kText, kBothHosts, "", "pVal", 3, ReadTextAt<&CardSession::TACLog>},
    {"TACLog4", 0x57, kRead, kText, kBothHosts, "", "pVal", 4, ReadTextAt<&CardSession::TACLog>},
    {"TACLog5", 0x58, kRead, kText, kBothHosts, "", "pVal", 5, ReadTextAt<&CardSession::TACLog>},
    {"TACLog5", 0x58, kWrite, kText, kActiveXOnly, "", "pVal", 5, IgnoreWrite},
    {"TACLog6", 0x59, kRead, kText, kBothHosts, "", "pVal", 6, ReadTextAt<&CardSession::TACLog>},
    {"TACLog7", 0x5A, kRead, kText, kBothHosts, "", "pVal", 7, ReadTextAt<&CardSession::TACLog>},
    {"TACLog8", 0x5B, kRead, kText, kBothHosts, "", "pVal", 8, ReadTextAt<&CardSession::TACLog>},
    {"TACLog9", 0x5C, kRead, kText, kBothHosts, "", "pVal", 9, ReadTextAt<&CardSession::TACLog>},
    {"Kind", 0x5D, kWrite, kText, kBothHosts, "", "pVal", 0, WriteText<&CardSession::Kind>},
    {"AccountName", 0x5E, kWrite, kText, kBothHosts, "", "pVal", 0, WriteText<&CardSession::AccountName>},
    {"DoPayMoneyTAC", 0x5F, kMethod, kInt32, kBothHosts, "PIN", "pVal", 0, RunWithText<DoPayMoneyTAC>},
    {"MerchantId", 0x60, kWrite, kText, kBothHosts, "", "pVal", 0, WriteText<&CardSession::MerchantId>},
    {"nono", 0x61, kWrite, kText, kBothHosts, "", "pVal", 0, WriteNono},
    {"MasterAccountNo", 0x62, kRead, kText, kBothHosts, "", "pVal", 0, ReadText<&CardSession::MasterAccountNo>},
    {"DoActiveTAC", 0x63, kMethod, kInt32, kBothHosts, "", "pVal", 0, Run<DoActiveTAC>},
    {"RandomNo", 0x64, kRead, kText, kBothHosts, "", "pVal", 0, ReadText<&CardSession::RandomNo>},
    {"SetCardActive", 0x65, kMethod, kInt32, kBothHosts, "", "ret", 0, Run<SetCardActive>},
    {"Key", 0x66, kWrite, kText, kBothHosts, "", "pVal", 0, WriteText<&CardSession::Key>},
    {"CheckCardActive", 0x67, kMethod, kInt32, kBothHosts, "", "ret", 0, Run<CheckCardActive>},
    {"CardIsActive", 0x68, kRead, kText, kBothHosts, "", "pVal", 0, ReadText<&CardSession::CardIsActive>},
    {"CardType", 0x69, kRead, kInt32, kBothHosts, "", "pVal", 0, ReadInt<&CardSession::CardType>},
    {"InAccountNoShow", 0x6A, kWrite, kText, kBothHosts, "", "pVal", 0, WriteText<&CardSession::InAccountNoShow>},
    {"fNewPin", 0x6B, kWrite, kText, kBothHosts, "", "pVal", 0, WriteText<&CardSession::fNewPin>},
    {"DoInput", 0x6C, kMethod, kInt32, kBothHosts, "", "ret", 0, Run<DoInput>},
    {"Value", 0x6D, kRead, kText, kBothHosts, "", "pVal", 0, ReadText<&CardSession::Value>},
    {"ValueTAC", 0x6E, kRead, kText, kBothHosts, "", "pVal", 0, ReadText<&CardSession::ValueTAC>},
    {"TxnName", 0x6F, kWrite, kText, kBothHosts, "", "pVal", 0, WriteText<&CardSession::TxnName>},
    {"DoNetbankTAC", 0x70, kMethod, kInt32, kBothHosts, "newVal", "pVal", 0, RunWithText<DoNetbankTAC>},
    {"test", 0x71, kMethod, kInt32, kActiveXOnly, "", "pVal", 0, DoNothing},
    {"TxnType", 0x72, kWrite, kText, kBothHosts, "", "pVal", 0, WriteText<&CardSession::TxnType>},
    {"Channel", 0x73, kWrite, kText, kBothHosts, "", "pVal", 0, WriteText<&CardSession::Channel>},
};
// clang-format on

constexpr size_t kMaxArgs = 3;

}  // namespace

bool Member::OfferedBy(int32_t host_kind) const {
  // Only kHostActiveX selects the ActiveX bit; every other host_kind value is treated as the NPAPI
  // host. For example, the ReaderType read row has hosts 1, so 1 & 2 is 0 and the NPAPI host does
  // not see it, while kBothHosts, 3, passes either bit.
  const uint8_t bit = host_kind == kHostActiveX ? kActiveXOnly : kNpapiOnly;
  return (hosts & bit) != 0;
}

int Member::ParamCount() const {
  // A property write always takes exactly its one new value, whatever params holds.
  if (kind == kWrite) return 1;
  // An empty list means no parameters; without this check the comma count below would still add 1
  // and report one parameter.
  if (params[0] == '\0') return 0;
  // Counts separators plus one: "oldPIN,newPIN" has one comma, so 2, and
  // "wkInAccountNo,wkAmount,wkSessionKey" has two, so 3, the largest count any row declares and
  // the size Dispatch pads to.
  return 1 +
         static_cast<int>(std::count(params, params + std::char_traits<char>::length(params), ','));
}

// The span covers the table itself, in declaration order, with no copy.
std::span<const Member> AllMembers() {
  return kMembers;
}

const Member* FindByName(std::string_view name, MemberKind kind, int32_t host_kind) {
  for (const Member& m : kMembers) {
    // Linear scan returning the first row that matches; since a property's read and write rows
    // share a name, kind is what separates them, and a row the host does not offer is skipped as
    // if it were not in the table.
    if (m.kind == kind && m.OfferedBy(host_kind) && name == m.name) return &m;
  }
  // nullptr when no row has this name, kind and host; callers must check it before calling
  // Dispatch.
  return nullptr;
}

const Member* FindByDispid(int32_t dispid, MemberKind kind, int32_t host_kind) {
  for (const Member& m : kMembers) {
    // Same scan keyed by dispatch id; the ReaderName read and write rows both carry 0x22, so only
    // kind tells them apart.
    if (m.kind == kind && m.OfferedBy(host_kind) && m.dispid == dispid) return &m;
  }
  return nullptr;
}

Value Dispatch(CallContext& call, const Member& member, std::span<const Value> args) {
  // Every operation may read up to its parameter count; missing arguments
  // are absent texts.
  std::array<Value, kMaxArgs> padded{};
  // Arguments beyond three are dropped without error; with fewer, the remaining slots keep their
  // default Value, kVoid, which AsText reports as an empty optional.
  const size_t given = std::min(args.size(), padded.size());
  // Copies the given arguments into the front slots, in order.
  std::copy_n(args.begin(), given, padded.begin());
  // The operation always receives a span of exactly three, so args[0] is valid even for a call
  // with no arguments; VerifyPIN() with none passes a void first argument to its operation.
  return member.op(call, member, padded);
}

}  // namespace qvl::surface
