#include "hosts/npapi/scriptable_object.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "engine/card_session.h"
#include "hosts/npapi/browser_funcs.h"
#include "hosts/process_session.h"
#include "hosts/surface/member_table.h"
#include "hosts/surface/number_text.h"

namespace qvl::npapi {
namespace {

using surface::Member;
using surface::MemberKind;
using surface::Value;
using surface::ValueType;

struct NamedIdentifier {
  const char* name;
  NPIdentifier id;
};

// One entry per member name this host offers, in interface order.
std::vector<NamedIdentifier>& IdentifierTable() {
  static std::vector<NamedIdentifier> table = [] {
    std::vector<NamedIdentifier> names;
    for (const Member& m : surface::AllMembers()) {
      if (!m.OfferedBy(kHostNpapi)) continue;
      const bool seen = std::any_of(names.begin(), names.end(), [&](const NamedIdentifier& n) {
        return std::string_view(n.name) == m.name;
      });
      if (!seen) names.push_back({m.name, nullptr});
    }
    return names;
  }();
  return table;
}

// A bound member this host offers, found through the browser's identifier.
const Member* FindMember(NPIdentifier name, MemberKind kind) {
  const char* member_name = MemberNameOf(name);
  return member_name ? surface::FindByName(member_name, kind, kHostNpapi) : nullptr;
}

// An argument or written value as the surface takes it: a copied text (a
// number as the text the script would print for it), or for a number
// property an integer; anything else (a boolean, null, an object) is
// absent.
Value ScriptValue(const NPVariant* variant, ValueType wanted) {
  if (variant == nullptr) return Value::Void();
  if (wanted == ValueType::kInt32) {
    if (variant->type == NPVariantType_Int32) return Value::Int(variant->value.intValue);
    // Scripts may hand an integral number over as a double.
    const double d = variant->type == NPVariantType_Double ? variant->value.doubleValue : NAN;
    if (std::trunc(d) == d && d >= std::numeric_limits<int32_t>::min() &&
        d <= std::numeric_limits<int32_t>::max()) {
      return Value::Int(static_cast<int32_t>(d));
    }
    return Value::Void();
  }
  if (variant->type == NPVariantType_Int32) {
    return Value::Text(std::to_string(variant->value.intValue));
  }
  if (variant->type == NPVariantType_Double) {
    return Value::Text(surface::ScriptNumberText(variant->value.doubleValue));
  }
  std::string text;
  return CopyText(*variant, &text) ? Value::Text(std::move(text)) : Value::Void();
}

bool ToVariant(const Value& value, NPVariant* result) {
  switch (value.type) {
    case ValueType::kInt32:
      result->type = NPVariantType_Int32;
      result->value.intValue = value.number;
      return true;
    case ValueType::kText:
      return TextVariant(value.text, result);
    case ValueType::kVoid:
      break;
  }
  result->type = NPVariantType_Void;
  return true;
}

Value Run(const InstanceRecord& record, const Member& member, std::span<const Value> args) {
  CardSession& session = ProcessSession();
  // A modal dialog lets the browser destroy the instance while the call
  // runs; the call keeps its own copy of the page address.
  const std::string page_url = record.page_url;
  surface::CallContext call{session, kHostNpapi, page_url, session.settings().bank_domain};
  return surface::Dispatch(call, member, args);
}

// ---- the class record: each entry forwards to the virtual operation ----

NPObject* Allocate(NPP npp, NPClass*) {
  auto* record = npp ? static_cast<InstanceRecord*>(npp->pdata) : nullptr;
  if (record == nullptr) return nullptr;
  return new (std::nothrow) ScriptablePluginObject(record);
}
void Deallocate(NPObject* o) {
  delete AsScriptable(o);
}
void Invalidate(NPObject* o) {
  AsScriptable(o)->Invalidate();
}
bool HasMethod(NPObject* o, NPIdentifier name) {
  return AsScriptable(o)->HasMethod(name);
}
bool Invoke(NPObject* o, NPIdentifier name, const NPVariant* args, uint32_t count, NPVariant* r) {
  return AsScriptable(o)->Invoke(name, args, count, r);
}
bool InvokeDefault(NPObject* o, const NPVariant* args, uint32_t count, NPVariant* r) {
  return AsScriptable(o)->InvokeDefault(args, count, r);
}
bool HasProperty(NPObject* o, NPIdentifier name) {
  return AsScriptable(o)->HasProperty(name);
}
bool GetProperty(NPObject* o, NPIdentifier name, NPVariant* r) {
  return AsScriptable(o)->GetProperty(name, r);
}
bool SetProperty(NPObject* o, NPIdentifier name, const NPVariant* value) {
  return AsScriptable(o)->SetProperty(name, value);
}
bool RemoveProperty(NPObject* o, NPIdentifier name) {
  return AsScriptable(o)->RemoveProperty(name);
}
bool Enumerate(NPObject* o, NPIdentifier** ids, uint32_t* count) {
  return AsScriptable(o)->Enumerate(ids, count);
}
bool Construct(NPObject* o, const NPVariant* args, uint32_t count, NPVariant* r) {
  return AsScriptable(o)->Construct(args, count, r);
}

NPClass g_class = {NP_CLASS_STRUCT_VERSION,
                   Allocate,
                   Deallocate,
                   Invalidate,
                   HasMethod,
                   Invoke,
                   InvokeDefault,
                   HasProperty,
                   GetProperty,
                   SetProperty,
                   RemoveProperty,
                   Enumerate,
                   Construct};

constexpr const char kDefaultResult[] = "default method return val";

}  // namespace

void RefreshIdentifiers() {
  for (NamedIdentifier& entry : IdentifierTable()) entry.id = GetStringIdentifier(entry.name);
}

const char* MemberNameOf(NPIdentifier name) {
  if (name == nullptr) return nullptr;
  for (const NamedIdentifier& entry : IdentifierTable()) {
    if (entry.id == name) return entry.name;
  }
  return nullptr;
}

NPClass* ScriptablePluginObjectBase::Class() {
  return &g_class;
}

bool ScriptablePluginObjectBase::SetProperty(NPIdentifier name, const NPVariant* value) {
  const Member* member = record_ ? FindMember(name, MemberKind::kWrite) : nullptr;
  if (member == nullptr) return false;
  const Value args[] = {ScriptValue(value, member->type)};
  Run(*record_, *member, args);
  return true;
}

// Members no piece of work has bound yet are unknown names here, as they are
// to Invoke, GetProperty and SetProperty; once every member is bound, every
// method name and every property name of the interface answers true.
bool ScriptablePluginObject::HasMethod(NPIdentifier name) {
  return record_ && FindMember(name, MemberKind::kMethod);
}

bool ScriptablePluginObject::Invoke(NPIdentifier name, const NPVariant* args, uint32_t arg_count,
                                    NPVariant* result) {
  result->type = NPVariantType_Void;
  const Member* member = record_ ? FindMember(name, MemberKind::kMethod) : nullptr;
  if (member == nullptr) return false;
  // Only the arguments the browser gave, and no more than the member takes;
  // the surface reads the rest as absent text.
  const uint32_t given = args ? arg_count : 0;
  const uint32_t used = std::min<uint32_t>(given, static_cast<uint32_t>(member->ParamCount()));
  std::vector<Value> values;
  values.reserve(used);
  for (uint32_t i = 0; i < used; ++i) values.push_back(ScriptValue(&args[i], ValueType::kText));
  return ToVariant(Run(*record_, *member, values), result);
}

bool ScriptablePluginObject::InvokeDefault(const NPVariant*, uint32_t, NPVariant* result) {
  result->type = NPVariantType_Void;
  return record_ && TextVariant(kDefaultResult, result);
}

bool ScriptablePluginObject::HasProperty(NPIdentifier name) {
  return record_ && (FindMember(name, MemberKind::kRead) || FindMember(name, MemberKind::kWrite));
}

bool ScriptablePluginObject::GetProperty(NPIdentifier name, NPVariant* result) {
  result->type = NPVariantType_Void;
  const Member* member = record_ ? FindMember(name, MemberKind::kRead) : nullptr;
  return member && ToVariant(Run(*record_, *member, {}), result);
}

}  // namespace qvl::npapi
