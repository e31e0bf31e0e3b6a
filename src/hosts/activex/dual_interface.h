// The table behind IQuorvelATM's dual face: the seven IDispatch slots, then
// one slot per member in interface order, each with the signature a
// compiled client of the interface calls:
//   method       HRESULT Name(DualObject*, BSTR arg..., LONG* or BSTR* result)
//   property get HRESULT get_Name(DualObject*, LONG* or BSTR* value)
//   property put HRESULT put_Name(DualObject*, LONG or BSTR value)
// The table is built from the member table when first needed, so that the
// interface and the scripting surface cannot drift apart.
#pragma once

#include <cstddef>

namespace qvl::activex {

inline constexpr size_t kDispatchSlots = 7;
inline constexpr size_t kMemberSlots = 119;

// What DualObject::vtable points at.
const void* DualVtable();

}  // namespace qvl::activex
