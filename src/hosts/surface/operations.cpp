#include "hosts/surface/operations.h"

#include "engine/card_connection.h"
#include "engine/card_data.h"
#include "engine/keypad_input.h"
#include "engine/pin.h"
#include "engine/readers.h"
#include "engine/result_codes.h"
#include "hosts/surface/page_check.h"

namespace qvl::surface {

// The host passes its own kind: the ActiveX control 1, the NPAPI plug-in 2.
Value OpConnectDriver(CallContext& call, const Member&, std::span<const Value>) {
  return Value::Int(ConnectDriver(call.session, call.host_kind));
}

Value OpDisconnectDriver(CallContext& call, const Member&, std::span<const Value>) {
  return Value::Int(DisconnectDriver(call.session));
}

Value OpListReadersName(CallContext& call, const Member&, std::span<const Value>) {
  return Value::Int(ListReadersName(call.session));
}

Value OpCheckCardInsert(CallContext& call, const Member&, std::span<const Value>) {
  return Value::Int(CheckCardInsert(call.session));
}

// Only the bank's own pages may connect the card; any other page gets 5004
// and the card is not touched.
Value OpConnectCard(CallContext& call, const Member&, std::span<const Value>) {
  if (!IsBankPage(call.page_url, call.bank_domain)) {
    return Value::Int(call.session.RecordResult(kUrlNotSupported));
  }
  return Value::Int(ConnectCard(call.session));
}

Value OpDisconnectCard(CallContext& call, const Member&, std::span<const Value>) {
  return Value::Int(DisconnectCard(call.session));
}

Value OpCheckCardChange(CallContext& call, const Member&, std::span<const Value>) {
  return Value::Int(CheckCardChange(call.session));
}

Value OpSetReaderType(CallContext& call, const Member&, std::span<const Value> args) {
  return Value::Int(SetReaderType(call.session, args[0].AsText()));
}

Value OpReadBasicData(CallContext& call, const Member&, std::span<const Value>) {
  return Value::Int(ReadBasicData(call.session));
}

Value OpReadAuthInAcctNo(CallContext& call, const Member&, std::span<const Value>) {
  return Value::Int(ReadAuthInAcctNo(call.session));
}

Value OpReadTACLog(CallContext& call, const Member&, std::span<const Value>) {
  return Value::Int(ReadTACLog(call.session));
}

Value OpDoInput(CallContext& call, const Member&, std::span<const Value>) {
  return Value::Int(DoInput(call.session));
}

Value OpVerifyPIN(CallContext& call, const Member&, std::span<const Value> args) {
  return Value::Int(VerifyPIN(call.session, args[0].AsText()));
}

Value OpChangePIN(CallContext& call, const Member&, std::span<const Value> args) {
  return Value::Int(ChangePIN(call.session, args[0].AsText(), args[1].AsText()));
}

}  // namespace qvl::surface
