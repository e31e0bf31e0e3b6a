// The browser host's protocol: the messages the extension's background
// sends and the replies, one JSON object each (see docs/browser-host.md).
// No threads and no input here: one message in, one reply out, so that the
// protocol is tested without a browser.
//
//   {"type":"hello","protocol":"1.0","version":"..."}
//     -> {"type":"hello","protocol":"1.0","version":"<product>"}
//   {"type":"call","id":7,"origin":"https://www.bank.example","client":"tab-3",
//    "member":"DoInquiryTAC","op":"call","args":["1234"],"writes":[["PCode","2590"]]}
//     -> {"type":"result","id":7,"value":0,"changed":{"ErrorInfo":"...",...}}
//   op "get" reads a property, "set" writes one (args[0]), "snapshot"
//   returns every readable property in "changed".
//   {"type":"gone","clients":["..."]}: those pages went away; no reply.
//   Any problem -> {"type":"error","id":7,"code":"...","message":"..."}.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvl {
class CardSession;
}

namespace qvl::browser {

inline constexpr int kProtocolMajor = 1;
inline constexpr int kProtocolMinor = 0;

// How many clients' views of the properties the host keeps at most: the
// extension says when a page goes away, and past this the least recently
// served is forgotten (its next reply then carries every property again).
inline constexpr size_t kMaxClientsKept = 128;

class HostProtocol {
 public:
  HostProtocol(CardSession& session, std::string bank_domain);

  // The reply to one message; empty for a message that takes none.
  std::string Handle(std::string_view message);
  // The reply to a message that was too large to read, from its first
  // bytes: it names the call when they hold its id.
  static std::string TooLargeReply(std::string_view start = {});
  // The clients a "gone" message names; nothing for any other message.
  // Thread-safe: the reader thread acts on it at once.
  static std::optional<std::vector<std::string>> GoneClients(std::string_view message);

  // Asked just before a call runs, with its client: false when that page
  // has gone away, and the call is answered "client-gone" without running.
  void SetCallGate(std::function<bool(const std::string& client)> gate) { gate_ = std::move(gate); }

  bool greeted() const { return greeted_; }
  size_t clients_kept() const { return seen_.size(); }

 private:
  struct Request;
  std::string Call(const Request& request);
  // What the client last learned of the readable properties, its entry
  // made the most recently used.
  std::map<std::string, std::string>& SeenBy(const std::string& client);

  CardSession& session_;
  std::string bank_domain_;
  bool greeted_ = false;
  std::function<bool(const std::string& client)> gate_;
  // What each client (a card object of a page, as the extension names it)
  // last learned of the readable properties, so that a reply carries only
  // what changed; most recently served first.
  struct ClientView {
    std::string client;
    std::map<std::string, std::string> seen;
  };
  std::list<ClientView> views_;
  std::map<std::string, std::list<ClientView>::iterator, std::less<>> seen_;
};

}  // namespace qvl::browser
