/*
 * Three member-table operations that each call into the card session and return its integer result
 * as a Value. Only card connection adds a step of its own: the bank-page check, made before the
 * session is reached.
 */
#include "hosts/surface/operations.h"

#include "engine/card_connection.h"
#include "engine/pin.h"
#include "engine/readers.h"
#include "engine/result_codes.h"
#include "hosts/surface/page_check.h"

namespace qvl::surface {

Value OpConnectDriver(CallContext& call, const Member&, std::span<const Value>) {
  return Value::Int(ConnectDriver(call.session, call.host_kind));
}

// Any other page gets 5004 and the card is not touched.
Value OpConnectCard(CallContext& call, const Member&, std::span<const Value>) {
  if (!IsBankPage(call.page_url, call.bank_domain)) {
    // The refusal goes through the session's RecordResult, and that call's return is what the
    // script receives.
    return Value::Int(call.session.RecordResult(kUrlNotSupported));
  }
  return Value::Int(ConnectCard(call.session));
}

Value OpChangePIN(CallContext& call, const Member&, std::span<const Value> args) {
  // This reads args[0] and args[1] with no size check, so the member table must always hand this
  // operation at least two values.
  return Value::Int(ChangePIN(call.session, args[0].AsText(), args[1].AsText()));
}

}  // namespace qvl::surface
