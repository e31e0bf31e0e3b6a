// The browser host's messages: the fuzzer's input as the messages the
// extension's background sends a greeted host (each a 2-byte length, then
// the bytes), on a session whose card is the fuzzed port with nothing more
// to say. Every reply must be valid UTF-8 and one JSON object of a known
// type (or none, for a message that takes none), and the host must go on
// serving after any message.
#include <json-glib/json-glib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_bytes.h"
#include "fuzz_check.h"
#include "fuzz_stand.h"
#include "hosts/browser/host_protocol.h"

namespace {

constexpr char kHello[] = R"({"type":"hello","protocol":"1.0","version":"fuzz"})";

// True when the reply is valid UTF-8 and a JSON object whose type is one
// the host sends, or nothing (a message that takes no reply).
bool WellFormed(const std::string& reply) {
  if (reply.empty()) return true;
  if (!g_utf8_validate(reply.data(), static_cast<gssize>(reply.size()), nullptr)) return false;
  JsonParser* parser = json_parser_new();
  bool ok =
      json_parser_load_from_data(parser, reply.c_str(), static_cast<gssize>(reply.size()), nullptr);
  if (ok) {
    JsonNode* root = json_parser_get_root(parser);
    ok = root != nullptr && JSON_NODE_HOLDS_OBJECT(root);
    if (ok) {
      const char* type =
          json_object_get_string_member_with_default(json_node_get_object(root), "type", "");
      const std::string_view kind(type);
      ok = kind == "hello" || kind == "result" || kind == "error";
    }
  }
  g_object_unref(parser);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static qvl::fuzz::FuzzStand stand;
  qvl::CardSession& session = stand.Start(nullptr, 0);
  qvl::browser::HostProtocol host(session, qvl::fuzz::kBankDomain);
  QVL_FUZZ_REQUIRE(WellFormed(host.Handle(kHello)), "the greeting is answered");
  qvl::fuzz::FuzzBytes messages(data, size);
  while (!messages.empty()) {
    const auto run = messages.Take(messages.U16());
    const std::string message(run.begin(), run.end());
    QVL_FUZZ_REQUIRE(WellFormed(host.Handle(message)), "every reply is a well-formed message");
  }
  // Still serving.
  const std::string after = host.Handle(
      R"({"type":"call","id":1,"origin":"https://atm.bank.example","op":"call","member":"GetComVersion"})");
  QVL_FUZZ_REQUIRE(after.find(R"("value":"2,2,0,1")") != std::string::npos,
                   "the host serves after any message");
  return 0;
}
