#include "hosts/browser/host_protocol.h"

#include <json-glib/json-glib.h>

#include <cmath>
#include <memory>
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

struct GObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

struct Problem {
  const char* code;
  std::string message;
};

std::string Serialize(JsonNode* root) {
  GPtr<JsonGenerator> generator(json_generator_new());
  json_generator_set_root(generator.get(), root);
  gchar* text = json_generator_to_data(generator.get(), nullptr);
  std::string out(text);
  g_free(text);
  json_node_unref(root);
  return out;
}

void AddId(JsonBuilder* builder, std::optional<int64_t> id) {
  json_builder_set_member_name(builder, "id");
  if (id) {
    json_builder_add_int_value(builder, *id);
  } else {
    json_builder_add_null_value(builder);
  }
}

std::string ErrorReply(std::optional<int64_t> id, const Problem& problem) {
  GPtr<JsonBuilder> builder(json_builder_new());
  json_builder_begin_object(builder.get());
  json_builder_set_member_name(builder.get(), "type");
  json_builder_add_string_value(builder.get(), "error");
  AddId(builder.get(), id);
  json_builder_set_member_name(builder.get(), "code");
  json_builder_add_string_value(builder.get(), problem.code);
  json_builder_set_member_name(builder.get(), "message");
  // A message may quote what the page sent; the reply stays valid UTF-8
  // whatever that was.
  gchar* text = g_utf8_make_valid(problem.message.c_str(), -1);
  json_builder_add_string_value(builder.get(), text);
  g_free(text);
  json_builder_end_object(builder.get());
  return Serialize(json_builder_get_root(builder.get()));
}

void AddValue(JsonBuilder* builder, const Value& value) {
  switch (value.type) {
    case ValueType::kInt32:
      json_builder_add_int_value(builder, value.number);
      return;
    case ValueType::kText:
      json_builder_add_string_value(builder, value.text.c_str());
      return;
    case ValueType::kVoid:
      break;
  }
  json_builder_add_null_value(builder);
}

// A result reply up to its open "changed" object; the caller adds the
// changed properties and closes both objects.
void BeginResult(JsonBuilder* builder, std::optional<int64_t> id, const Value& value) {
  json_builder_begin_object(builder);
  json_builder_set_member_name(builder, "type");
  json_builder_add_string_value(builder, "result");
  AddId(builder, id);
  json_builder_set_member_name(builder, "value");
  AddValue(builder, value);
  json_builder_set_member_name(builder, "changed");
  json_builder_begin_object(builder);
}

// A JSON value as the NPAPI shell converts a script value: a text as it
// is, a number as the script prints it (or an integer where one is wanted),
// anything else absent. Arrays and objects are no script values here.
std::optional<Value> FromJson(JsonNode* node, ValueType wanted) {
  if (node == nullptr || JSON_NODE_HOLDS_NULL(node)) return Value::Void();
  if (!JSON_NODE_HOLDS_VALUE(node)) return std::nullopt;
  switch (json_node_get_value_type(node)) {
    case G_TYPE_STRING:
      return Value::Text(json_node_get_string(node));
    case G_TYPE_INT64:
    case G_TYPE_DOUBLE: {
      const double number = json_node_get_double(node);
      if (wanted == ValueType::kInt32) {
        if (std::trunc(number) == number && number >= INT32_MIN && number <= INT32_MAX) {
          return Value::Int(static_cast<int32_t>(number));
        }
        return Value::Void();
      }
      return Value::Text(surface::ScriptNumberText(number));
    }
    default:
      return Value::Void();  // a boolean
  }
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

const char* StringMember(JsonObject* object, const char* name) {
  JsonNode* node = json_object_get_member(object, name);
  if (node == nullptr || !JSON_NODE_HOLDS_VALUE(node) ||
      json_node_get_value_type(node) != G_TYPE_STRING) {
    return nullptr;
  }
  return json_node_get_string(node);
}

// A message the strict check passed, as the JSON library reads it.
struct Parsed {
  CheckedMessage checked;
  GPtr<JsonParser> parser{json_parser_new()};
  JsonObject* object = nullptr;
  std::optional<Problem> problem;
};

void Parse(std::string_view message, Parsed* parsed) {
  parsed->checked = CheckMessage(message);
  const CheckedMessage& checked = parsed->checked;
  if (!checked.problem.empty()) {
    parsed->problem = Problem{"malformed", checked.problem};
    return;
  }
  if (!json_parser_load_from_data(parsed->parser.get(), checked.text.data(),
                                  static_cast<gssize>(checked.text.size()), nullptr)) {
    parsed->problem = Problem{"malformed", "The message is not valid JSON."};
    return;
  }
  JsonNode* root = json_parser_get_root(parsed->parser.get());
  if (root == nullptr || !JSON_NODE_HOLDS_OBJECT(root)) {
    parsed->problem = Problem{"malformed", "The message is not a JSON object."};
    return;
  }
  parsed->object = json_node_get_object(root);
}

// The clients of a "gone" message, or why it is not one.
std::optional<std::vector<std::string>> ClientsOf(JsonObject* object) {
  JsonNode* node = json_object_get_member(object, "clients");
  if (node == nullptr || !JSON_NODE_HOLDS_ARRAY(node)) return std::nullopt;
  JsonArray* list = json_node_get_array(node);
  std::vector<std::string> clients;
  for (guint i = 0; i < json_array_get_length(list); ++i) {
    JsonNode* client = json_array_get_element(list, i);
    if (!JSON_NODE_HOLDS_VALUE(client) || json_node_get_value_type(client) != G_TYPE_STRING) {
      return std::nullopt;
    }
    clients.emplace_back(json_node_get_string(client));
  }
  return clients;
}

bool IsGone(JsonObject* object) {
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
  Parsed parsed;
  Parse(message, &parsed);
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
  Parsed parsed;
  Parse(message, &parsed);
  // Every reply names the call it answers whenever its id could be read.
  std::optional<int64_t> id = parsed.checked.id;
  if (parsed.problem) return ErrorReply(id, *parsed.problem);
  if (parsed.checked.unsafe_id) {
    return ErrorReply(std::nullopt, {"malformed",
                                     "A call's id must be a whole number of at most 53 bits, as a "
                                     "script holds it."});
  }
  JsonObject* object = parsed.object;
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
    GPtr<JsonBuilder> builder(json_builder_new());
    json_builder_begin_object(builder.get());
    json_builder_set_member_name(builder.get(), "type");
    json_builder_add_string_value(builder.get(), "hello");
    json_builder_set_member_name(builder.get(), "protocol");
    const std::string ours = std::to_string(kProtocolMajor) + "." + std::to_string(kProtocolMinor);
    json_builder_add_string_value(builder.get(), ours.c_str());
    json_builder_set_member_name(builder.get(), "version");
    json_builder_add_string_value(builder.get(), kProductVersion);
    json_builder_end_object(builder.get());
    return Serialize(json_builder_get_root(builder.get()));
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

  if (JsonNode* args = json_object_get_member(object, "args"); args != nullptr) {
    if (!JSON_NODE_HOLDS_ARRAY(args)) {
      return ErrorReply(id, {"bad-arguments", "The arguments are not an array."});
    }
    JsonArray* list = json_node_get_array(args);
    const guint count = json_array_get_length(list);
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
    for (guint i = 0; i < count; ++i) {
      std::optional<Value> value = FromJson(json_array_get_element(list, i), wanted);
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

  if (JsonNode* writes = json_object_get_member(object, "writes"); writes != nullptr) {
    if (!JSON_NODE_HOLDS_ARRAY(writes)) {
      return ErrorReply(id, {"bad-arguments", "The writes are not an array."});
    }
    JsonArray* list = json_node_get_array(writes);
    for (guint i = 0; i < json_array_get_length(list); ++i) {
      JsonNode* pair = json_array_get_element(list, i);
      JsonArray* items = JSON_NODE_HOLDS_ARRAY(pair) ? json_node_get_array(pair) : nullptr;
      JsonNode* name = items != nullptr && json_array_get_length(items) == 2
                           ? json_array_get_element(items, 0)
                           : nullptr;
      if (name == nullptr || !JSON_NODE_HOLDS_VALUE(name) ||
          json_node_get_value_type(name) != G_TYPE_STRING) {
        return ErrorReply(id, {"bad-arguments", "A write is not a [name, value] pair."});
      }
      const Member* target = Find(json_node_get_string(name), MemberKind::kWrite);
      if (target == nullptr) {
        return ErrorReply(
            id,
            {IsMember(json_node_get_string(name)) ? "wrong-kind" : "unknown-member",
             std::string(json_node_get_string(name)) + " is not a property the page may write."});
      }
      std::optional<Value> value = FromJson(json_array_get_element(items, 1), target->type);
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
    GPtr<JsonBuilder> builder(json_builder_new());
    BeginResult(builder.get(), request.id, Value::Int(refused.code));
    json_builder_set_member_name(builder.get(), "ErrorInfo");
    json_builder_add_string_value(builder.get(), refused.message.c_str());
    json_builder_end_object(builder.get());
    json_builder_end_object(builder.get());
    return Serialize(json_builder_get_root(builder.get()));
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
  GPtr<JsonBuilder> builder(json_builder_new());
  BeginResult(builder.get(), request.id, result);
  for (const Member& m : surface::AllMembers()) {
    if (m.kind != MemberKind::kRead) continue;
    const Value now = surface::Dispatch(context, m, {});
    std::string text = Seen(now);
    auto [at, added] = seen.try_emplace(m.name, text);
    if (!added && at->second == text) continue;
    at->second = std::move(text);
    json_builder_set_member_name(builder.get(), m.name);
    AddValue(builder.get(), now);
  }
  json_builder_end_object(builder.get());
  json_builder_end_object(builder.get());
  return Serialize(json_builder_get_root(builder.get()));
}

}  // namespace qvl::browser
