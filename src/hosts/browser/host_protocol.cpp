#include "hosts/browser/host_protocol.h"

#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

#include "base/version.h"
#include "engine/card_session.h"
#include "engine/result_codes.h"
#include "hosts/browser/message_check.h"
#include "hosts/surface/member_table.h"
#include "hosts/surface/number_text.h"
#include "hosts/surface/page_check.h"

namespace qvl::browser {
namespace {

using surface::Member;
using surface::MemberKind;
using surface::Value;
using surface::ValueType;

// Members run with the meaning they have in the NPAPI shell.
constexpr int32_t kHostKind = kHostNpapi;
constexpr size_t kMaxArgs = 8;

using Json = nlohmann::json;
// Replies keep their members in the order written.
using Reply = nlohmann::ordered_json;

struct Problem {
  const char* code;
  std::string message;
};

// A message may quote what the page sent; the reply stays valid UTF-8
// whatever that was.
std::string Serialize(const Reply& reply) {
  return reply.dump(-1, ' ', false, Reply::error_handler_t::replace);
}

Reply IdOf(std::optional<int64_t> id) {
  return id ? Reply(*id) : Reply(nullptr);
}

std::string ErrorReply(std::optional<int64_t> id, const Problem& problem) {
  Reply reply = Reply::object();
  reply["type"] = "error";
  reply["id"] = IdOf(id);
  reply["code"] = problem.code;
  reply["message"] = problem.message;
  return Serialize(reply);
}

Reply ToJson(const Value& value) {
  switch (value.type) {
    case ValueType::kInt32:
      return value.number;
    case ValueType::kText:
      return value.text;
    case ValueType::kVoid:
      break;
  }
  return nullptr;
}

// A result reply with an empty "changed" object for the caller to fill.
Reply Result(std::optional<int64_t> id, const Value& value) {
  Reply reply = Reply::object();
  reply["type"] = "result";
  reply["id"] = IdOf(id);
  reply["value"] = ToJson(value);
  reply["changed"] = Reply::object();
  return reply;
}

// A JSON value as the NPAPI shell converts a script value: a text as it
// is, a number as the script prints it (or an integer where one is wanted),
// anything else absent. Arrays and objects are no script values here.
std::optional<Value> FromJson(const Json& node, ValueType wanted) {
  if (node.is_null()) return Value::Void();
  if (node.is_structured()) return std::nullopt;
  // A text the page passes ends at a NUL, as the plug-in's values do.
  if (node.is_string()) return Value::Text(node.get_ref<const std::string&>().c_str());
  if (!node.is_number()) return Value::Void();  // a boolean
  const auto number = node.get<double>();
  if (wanted == ValueType::kInt32) {
    if (std::trunc(number) == number && number >= INT32_MIN && number <= INT32_MAX) {
      return Value::Int(static_cast<int32_t>(number));
    }
    return Value::Void();
  }
  return Value::Text(surface::ScriptNumberText(number));
}

// Any member of the table by name and kind; the browser host offers all.
const Member* Find(std::string_view name, MemberKind kind) {
  for (const Member& m : surface::AllMembers()) {
    if (m.kind == kind && name == m.name) return &m;
  }
  return nullptr;
}

bool IsMember(std::string_view name) {
  for (const Member& m : surface::AllMembers()) {
    if (name == m.name) return true;
  }
  return false;
}

// A value as a comparable key: what a client saw of a property.
std::string Seen(const Value& value) {
  switch (value.type) {
    case ValueType::kInt32:
      return "i" + std::to_string(value.number);
    case ValueType::kText:
      return "t" + value.text;
    case ValueType::kVoid:
      break;
  }
  return "v";
}

// A member of the message that is a text; null when absent or not one. (The
// strict check refused a NUL in every text read here.)
const char* StringMember(const Json& object, const char* name) {
  const auto at = object.find(name);
  return at != object.end() && at->is_string() ? at->get_ref<const std::string&>().c_str()
                                               : nullptr;
}

// A member of the message; null when it is absent.
const Json* MemberOf(const Json& object, const char* name) {
  const auto at = object.find(name);
  return at != object.end() ? &*at : nullptr;
}

// A message the strict check passed, as the JSON library reads it.
struct Parsed {
  CheckedMessage checked;
  Json object;
  std::optional<Problem> problem;
};

Parsed Parse(std::string_view message) {
  Parsed parsed;
  parsed.checked = CheckMessage(message);
  const CheckedMessage& checked = parsed.checked;
  if (!checked.problem.empty()) {
    parsed.problem = Problem{"malformed", checked.problem};
    return parsed;
  }
  parsed.object = Json::parse(checked.text, nullptr, /*allow_exceptions=*/false);
  if (parsed.object.is_discarded()) {
    parsed.problem = Problem{"malformed", "The message is not valid JSON."};
  } else if (!parsed.object.is_object()) {
    parsed.problem = Problem{"malformed", "The message is not a JSON object."};
  }
  return parsed;
}

// The clients of a "gone" message, or why it is not one.
std::optional<std::vector<std::string>> ClientsOf(const Json& object) {
  const Json* list = MemberOf(object, "clients");
  if (list == nullptr || !list->is_array()) return std::nullopt;
  std::vector<std::string> clients;
  for (const Json& client : *list) {
    if (!client.is_string()) return std::nullopt;
    clients.push_back(client.get<std::string>());
  }
  return clients;
}

bool IsGone(const Json& object) {
  const char* type = StringMember(object, "type");
  return type != nullptr && std::string_view(type) == "gone";
}

}  // namespace

struct HostProtocol::Request {
  std::optional<int64_t> id;
  std::string origin;
  std::string client;
  std::string op;
  const Member* member = nullptr;
  std::vector<Value> args;
  std::vector<std::pair<const Member*, Value>> writes;
};

HostProtocol::HostProtocol(CardSession& session, std::string bank_domain)
    : session_(session), bank_domain_(std::move(bank_domain)) {}

std::string HostProtocol::TooLargeReply(std::string_view start) {
  return ErrorReply(CheckMessage(start).id,
                    {"too-large", "The message is larger than the host accepts; it was ignored."});
}

std::optional<std::vector<std::string>> HostProtocol::GoneClients(std::string_view message) {
  // Most messages are calls: only a message that can be a "gone" is parsed.
  if (message.find("gone") == std::string_view::npos) return std::nullopt;
  const Parsed parsed = Parse(message);
  if (parsed.problem || !IsGone(parsed.object)) return std::nullopt;
  return ClientsOf(parsed.object);
}

std::map<std::string, std::string>& HostProtocol::SeenBy(const std::string& client) {
  if (auto at = seen_.find(client); at != seen_.end()) {
    views_.splice(views_.begin(), views_, at->second);
    return at->second->seen;
  }
  if (views_.size() >= kMaxClientsKept) {
    seen_.erase(views_.back().client);
    views_.pop_back();
  }
  views_.push_front(ClientView{client, {}});
  seen_.emplace(client, views_.begin());
  return views_.front().seen;
}

std::string HostProtocol::Handle(std::string_view message) {
  const Parsed parsed = Parse(message);
  // Every reply names the call it answers whenever its id could be read.
  std::optional<int64_t> id = parsed.checked.id;
  if (parsed.problem) return ErrorReply(id, *parsed.problem);
  if (parsed.checked.unsafe_id) {
    return ErrorReply(std::nullopt, {"malformed",
                                     "A call's id must be a whole number of at most 53 bits, as a "
                                     "script holds it."});
  }
  const Json& object = parsed.object;
  const char* type = StringMember(object, "type");
  if (type == nullptr) return ErrorReply(id, {"malformed", "The message has no type."});

  if (std::string_view(type) == "hello") {
    const char* protocol = StringMember(object, "protocol");
    if (protocol == nullptr || std::atoi(protocol) != kProtocolMajor) {
      return ErrorReply(
          id, {"version-mismatch",
               "The extension speaks protocol " + std::string(protocol ? protocol : "(none)") +
                   " and this host speaks " + std::to_string(kProtocolMajor) + "." +
                   std::to_string(kProtocolMinor) + ": install the matching versions."});
    }
    greeted_ = true;
    Reply reply = Reply::object();
    reply["type"] = "hello";
    reply["protocol"] = std::to_string(kProtocolMajor) + "." + std::to_string(kProtocolMinor);
    reply["version"] = kProductVersion;
    return Serialize(reply);
  }
  if (std::string_view(type) == "gone") {
    const std::optional<std::vector<std::string>> clients = ClientsOf(object);
    if (!clients) return ErrorReply(id, {"malformed", "A gone message needs its clients' names."});
    for (const std::string& client : *clients) {
      if (auto at = seen_.find(client); at != seen_.end()) {
        views_.erase(at->second);
        seen_.erase(at);
      }
    }
    return {};
  }
  if (std::string_view(type) != "call") {
    return ErrorReply(id, {"malformed", "Unknown message type \"" + std::string(type) + "\"."});
  }
  if (!greeted_) {
    return ErrorReply(id, {"not-ready", "The host has not been greeted with its protocol."});
  }
  if (!id) return ErrorReply(id, {"malformed", "A call needs a numeric id."});

  Request request;
  request.id = id;
  const char* origin = StringMember(object, "origin");
  const char* op = StringMember(object, "op");
  const char* member = StringMember(object, "member");
  const char* client = StringMember(object, "client");
  if (origin == nullptr || op == nullptr) {
    return ErrorReply(id, {"malformed", "A call needs an origin and an op."});
  }
  request.origin = origin;
  request.op = op;
  request.client = client != nullptr ? client : "";

  // Everything is checked before anything runs: a call that is refused
  // leaves the session as it was.
  if (request.op == "call" || request.op == "get" || request.op == "set") {
    if (member == nullptr) return ErrorReply(id, {"malformed", "The call names no member."});
    const MemberKind kind = request.op == "call"  ? MemberKind::kMethod
                            : request.op == "get" ? MemberKind::kRead
                                                  : MemberKind::kWrite;
    request.member = Find(member, kind);
    if (request.member == nullptr) {
      return ErrorReply(id,
                        {IsMember(member) ? "wrong-kind" : "unknown-member",
                         IsMember(member) ? std::string(member) + " cannot be used with " + op
                                          : "No member is named \"" + std::string(member) + "\"."});
    }
  } else if (request.op != "snapshot") {
    return ErrorReply(id, {"malformed", "Unknown op \"" + request.op + "\"."});
  }

  if (const Json* args = MemberOf(object, "args"); args != nullptr) {
    if (!args->is_array())
      return ErrorReply(id, {"bad-arguments", "The arguments are not an array."});
    const size_t count = args->size();
    const size_t allowed = request.member == nullptr ? 0
                           : request.op == "set"     ? 1
                           : request.op == "get"
                               ? 0
                               : static_cast<size_t>(request.member->ParamCount());
    if (count > allowed || count > kMaxArgs) {
      return ErrorReply(id,
                        {"bad-arguments", std::string(member ? member : "snapshot") + " takes " +
                                              std::to_string(allowed) + " argument(s), not " +
                                              std::to_string(count) + "."});
    }
    const ValueType wanted = request.op == "set" ? request.member->type : ValueType::kText;
    for (size_t i = 0; i < count; ++i) {
      std::optional<Value> value = FromJson((*args)[i], wanted);
      if (!value) {
        return ErrorReply(
            id, {"bad-arguments", "Argument " + std::to_string(i + 1) + " is an array or object."});
      }
      request.args.push_back(std::move(*value));
    }
  }
  if (request.op == "set" && request.args.empty()) {
    return ErrorReply(id, {"bad-arguments", "A property write needs its value."});
  }

  if (const Json* writes = MemberOf(object, "writes"); writes != nullptr) {
    if (!writes->is_array())
      return ErrorReply(id, {"bad-arguments", "The writes are not an array."});
    for (const Json& pair : *writes) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string()) {
        return ErrorReply(id, {"bad-arguments", "A write is not a [name, value] pair."});
      }
      const std::string& name = pair[0].get_ref<const std::string&>();
      const Member* target = Find(name, MemberKind::kWrite);
      if (target == nullptr) {
        return ErrorReply(id, {IsMember(name) ? "wrong-kind" : "unknown-member",
                               name + " is not a property the page may write."});
      }
      std::optional<Value> value = FromJson(pair[1], target->type);
      if (!value) {
        return ErrorReply(
            id, {"bad-arguments", std::string(target->name) + " cannot take an array or object."});
      }
      request.writes.emplace_back(target, std::move(*value));
    }
  }
  return Call(request);
}

std::string HostProtocol::Call(const Request& request) {
  // The origin comes from the browser, through the extension: every message
  // of every tab is checked, since one host serves them all.
  const std::string page = request.origin + "/";
  if (!surface::IsBankPage(page, bank_domain_)) {
    if (request.op != "call") {
      return ErrorReply(request.id,
                        {"origin-refused", "Only the bank's own https pages may use the card."});
    }
    const RecordedResult refused = ClassifyResult(kUrlNotSupported);
    Reply reply = Result(request.id, Value::Int(refused.code));
    reply["changed"]["ErrorInfo"] = refused.message;
    return Serialize(reply);
  }

  // A page that went away while its call waited: nobody to answer, and no
  // dialog to show for it.
  if (gate_ && !gate_(request.client)) {
    return ErrorReply(request.id, {"client-gone",
                                   "The page that made the call has gone away; "
                                   "the call was not run."});
  }

  surface::CallContext context{session_, kHostKind, page, bank_domain_};
  for (const auto& [target, value] : request.writes) {
    surface::Dispatch(context, *target, std::span<const Value>(&value, 1));
  }
  Value result;
  if (request.member != nullptr) result = surface::Dispatch(context, *request.member, request.args);

  // What this client has not seen yet of the readable properties.
  auto& seen = SeenBy(request.client);
  if (request.op == "snapshot") seen.clear();
  Reply reply = Result(request.id, result);
  Reply& changed = reply["changed"];
  for (const Member& m : surface::AllMembers()) {
    if (m.kind != MemberKind::kRead) continue;
    const Value now = surface::Dispatch(context, m, {});
    std::string text = Seen(now);
    auto [at, added] = seen.try_emplace(m.name, text);
    if (!added && at->second == text) continue;
    at->second = std::move(text);
    changed[m.name] = ToJson(now);
  }
  return Serialize(reply);
}

}  // namespace qvl::browser
