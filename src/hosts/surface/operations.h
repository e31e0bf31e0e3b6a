// The operations the member table reaches that are not plain property
// access: the card session's operations, with the hosts' own steps (host
// kind, page check) around the few that have them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "hosts/surface/member_table.h"

namespace qvl::surface {

// An operation of the session without arguments.
template <int32_t (*kOperation)(CardSession&)>
Value Run(CallContext& call, const Member&, std::span<const Value>) {
  return Value::Int(kOperation(call.session));
}

// An operation of the session with one text argument (absent when the
// script gave none, or not a text).
template <int32_t (*kOperation)(CardSession&, std::optional<std::string_view>)>
Value RunWithText(CallContext& call, const Member&, std::span<const Value> args) {
  return Value::Int(kOperation(call.session, args[0].AsText()));
}

// The host passes its own kind: the ActiveX control 1, the NPAPI plug-in 2.
Value OpConnectDriver(CallContext& call, const Member& member, std::span<const Value> args);
// Only the bank's own pages may connect the card.
Value OpConnectCard(CallContext& call, const Member& member, std::span<const Value> args);
Value OpChangePIN(CallContext& call, const Member& member, std::span<const Value> args);

}  // namespace qvl::surface
