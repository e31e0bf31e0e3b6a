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
//   Any problem -> {"type":"error","id":7,"code":"...","message":"..."}.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace qvl {
class CardSession;
}

namespace qvl::browser {

inline constexpr int kProtocolMajor = 1;
inline constexpr int kProtocolMinor = 0;

class HostProtocol {
 public:
  HostProtocol(CardSession& session, std::string bank_domain);

  // The reply to one message.
  std::string Handle(std::string_view message);
  // The reply to a message that was too large to read.
  static std::string TooLargeReply();

  bool greeted() const { return greeted_; }

 private:
  struct Request;
  std::string Call(const Request& request);

  CardSession& session_;
  std::string bank_domain_;
  bool greeted_ = false;
  // What each client (a page, as the extension names it) last learned of
  // the readable properties, so that a reply carries only what changed.
  std::map<std::string, std::map<std::string, std::string>, std::less<>> seen_;
};

}  // namespace qvl::browser
