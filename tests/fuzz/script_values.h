// The member, the kind of access and the arguments of one script call, as
// the fuzzer picks them, for the host targets.
#pragma once

#include <cstdint>

#include "fuzz_bytes.h"
#include "hosts/surface/member_table.h"

namespace qvl::fuzz {

enum class Access : uint8_t { kCall, kGet, kSet };

struct ScriptCall {
  const surface::Member* member = nullptr;
  Access access = Access::kCall;
  uint8_t arg_count = 0;  // up to a few more than any member takes
};

inline ScriptCall NextCall(FuzzBytes& input) {
  const auto members = surface::AllMembers();
  ScriptCall call;
  call.member = &members[input.U16() % members.size()];
  call.access = static_cast<Access>(input.Below(3));
  call.arg_count = static_cast<uint8_t>(input.Below(6));
  return call;
}

}  // namespace qvl::fuzz
