// The scripting surface: one row per interface member (name, dispatch id,
// kind, parameters, result type, which hosts offer it, and the operation it
// reaches). Both hosts, the type-library description and the developer
// reference are built from this one table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qvl {
class CardSession;
}

namespace qvl::surface {

enum class MemberKind : uint8_t { kMethod, kRead, kWrite };
enum class ValueType : uint8_t { kVoid, kInt32, kText };

// Which hosts offer a member.
enum HostMask : uint8_t { kActiveXOnly = 1, kNpapiOnly = 2, kBothHosts = 3 };

// A value crossing the surface: a script number, a script text, or nothing
// (an absent argument reads as absent text).
struct Value {
  ValueType type = ValueType::kVoid;
  int32_t number = 0;
  std::string text;

  static Value Int(int32_t n) { return {ValueType::kInt32, n, {}}; }
  static Value Text(std::string t) { return {ValueType::kText, 0, std::move(t)}; }
  static Value Void() { return {}; }
  // The argument as a text, or nothing when it is absent or not a text.
  std::optional<std::string_view> AsText() const {
    if (type == ValueType::kText) return std::string_view(text);
    return std::nullopt;
  }
  bool operator==(const Value&) const = default;
};

// What a host knows about the call besides its arguments.
struct CallContext {
  CardSession& session;
  int32_t host_kind;          // kHostActiveX or kHostNpapi
  std::string_view page_url;  // the hosting page's address (may be empty)
  std::string_view bank_domain;
};

struct Member;
using Operation = Value (*)(CallContext& call, const Member& member, std::span<const Value> args);

struct Member {
  const char* name;
  int32_t dispid;
  MemberKind kind;
  ValueType type;           // a method's result, or the property's type
  uint8_t hosts;            // HostMask
  const char* params;       // parameter names in order, separated by ',' ("" for none)
  const char* result_name;  // the result parameter's name in the interface ("pVal" or "ret")
  int index;                // element of an indexed property (Reader3 -> 3)
  Operation op;             // what the member runs

  bool OfferedBy(int32_t host_kind) const;
  int ParamCount() const;
};

// All 119 members in interface order (a property's read member before its
// write member).
std::span<const Member> AllMembers();

// A bound member offered by the host, found by exact, case-sensitive name.
const Member* FindByName(std::string_view name, MemberKind kind, int32_t host_kind);
// A bound member offered by the host, found by dispatch id.
const Member* FindByDispid(int32_t dispid, MemberKind kind, int32_t host_kind);

// Runs a member. Arguments past those given read as absent text.
Value Dispatch(CallContext& call, const Member& member, std::span<const Value> args);

}  // namespace qvl::surface
