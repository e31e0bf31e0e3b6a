#include "hosts/activex/dual_interface.h"

#include <cstdlib>
#include <span>
#include <typeinfo>
#include <utility>

#include "hosts/activex/control.h"

namespace qvl::activex {
namespace {

using namespace com;
using surface::Member;
using surface::MemberKind;
using surface::ValueType;

// Slots are stored untyped; each is called through its own signature.
using AnySlot = void (*)();

template <typename F>
AnySlot Slot(F* function) {
  return reinterpret_cast<AnySlot>(function);
}

HRESULT QueryInterfaceSlot(DualObject* self, REFIID riid, void** object) {
  return self->control->QueryInterface(riid, object);
}
ULONG AddRefSlot(DualObject* self) {
  return self->control->AddRef();
}
ULONG ReleaseSlot(DualObject* self) {
  return self->control->Release();
}
HRESULT GetTypeInfoCountSlot(DualObject* self, UINT* count) {
  return self->control->GetTypeInfoCount(count);
}
HRESULT GetTypeInfoSlot(DualObject* self, UINT index, LCID lcid, ITypeInfo** info) {
  return self->control->GetTypeInfo(index, lcid, info);
}
HRESULT GetIDsOfNamesSlot(DualObject* self, REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                          DISPID* dispids) {
  return self->control->GetIDsOfNames(riid, names, count, lcid, dispids);
}
HRESULT InvokeSlot(DualObject* self, DISPID dispid, REFIID riid, LCID lcid, WORD flags,
                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, UINT* arg_error) {
  return self->control->Invoke(dispid, riid, lcid, flags, params, result, exception, arg_error);
}

// A method or property read of row Row: text arguments, then the result.
template <size_t Row, typename Out, typename... In>
HRESULT CallSlot(DualObject* self, In... in, Out* out) {
  const BSTR texts[sizeof...(In) + 1] = {in..., nullptr};
  return self->control->CallRow(Row, std::span<const BSTR>(texts, sizeof...(In)), out);
}

// A property write of row Row.
template <size_t Row, typename In>
HRESULT PutSlot(DualObject* self, In value) {
  return self->control->PutRow(Row, value);
}

template <size_t Row, typename Out>
AnySlot CallSlotFor(int params) {
  switch (params) {
    case 0:
      return Slot(&CallSlot<Row, Out>);
    case 1:
      return Slot(&CallSlot<Row, Out, BSTR>);
    case 2:
      return Slot(&CallSlot<Row, Out, BSTR, BSTR>);
    default:
      return Slot(&CallSlot<Row, Out, BSTR, BSTR, BSTR>);
  }
}

template <size_t Row>
AnySlot SlotFor(const Member& m) {
  if (m.kind == MemberKind::kWrite)
    return m.type == ValueType::kInt32 ? Slot(&PutSlot<Row, LONG>) : Slot(&PutSlot<Row, BSTR>);
  return m.type == ValueType::kText ? CallSlotFor<Row, BSTR>(m.ParamCount())
                                    : CallSlotFor<Row, LONG>(m.ParamCount());
}

// The table with the two words the C++ ABI keeps before the first slot
// (offset to the object's start, type information), so that a C++ client
// holding it as an IDispatch finds what its runtime expects there.
struct Table {
  std::ptrdiff_t offset_to_top;
  const std::type_info* type;
  AnySlot slots[kDispatchSlots + kMemberSlots];
};

template <size_t... Rows>
void FillMemberSlots(AnySlot* slots, std::span<const Member> members,
                     std::index_sequence<Rows...>) {
  ((slots[Rows] = SlotFor<Rows>(members[Rows])), ...);
}

Table Build() {
  const std::span<const Member> members = surface::AllMembers();
  // The interface has exactly this many members; a table of another size is
  // a build that must not run.
  if (members.size() != kMemberSlots) std::abort();
  Table table{};
  table.type = &typeid(IDispatch);
  const AnySlot dispatch[kDispatchSlots] = {Slot(&QueryInterfaceSlot), Slot(&AddRefSlot),
                                            Slot(&ReleaseSlot),        Slot(&GetTypeInfoCountSlot),
                                            Slot(&GetTypeInfoSlot),    Slot(&GetIDsOfNamesSlot),
                                            Slot(&InvokeSlot)};
  std::copy(std::begin(dispatch), std::end(dispatch), table.slots);
  FillMemberSlots(table.slots + kDispatchSlots, members, std::make_index_sequence<kMemberSlots>());
  return table;
}

}  // namespace

const void* DualVtable() {
  static const Table table = Build();
  return table.slots;
}

}  // namespace qvl::activex
