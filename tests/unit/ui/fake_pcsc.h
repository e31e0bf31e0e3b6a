// A small PC/SC port for the prompt tests: answers commands from a queue of
// responses, records every command sent as hexadecimal text, and reports a
// card presence that the test switches.
#pragma once

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "base/text_helpers.h"
#include "engine/card_session.h"

namespace qvl::testing {

class FakePcsc : public PcscPort {
 public:
  // Next answer to Transmit: a response in hex, or a PC/SC failure.
  void Answer(const std::string& response_hex) { answers_.push_back({0, response_hex}); }
  void Fail(int32_t pcsc_code) { answers_.push_back({pcsc_code, ""}); }

  std::vector<std::string> sent;         // every command, uppercase hex
  std::vector<uint32_t> sent_protocols;  // the protocol each was sent with
  bool card_present = true;
  int32_t status_failure = 0;  // non-zero: GetStatusChange fails with it
  std::vector<ReaderStateQuery> status_queries;
  std::vector<uint32_t> status_timeouts;
  std::vector<PcscContext> status_contexts;

  int32_t EstablishContext(uint32_t, PcscContext* context) override {
    *context = 1;
    return 0;
  }
  int32_t ReleaseContext(PcscContext) override { return 0; }
  int32_t ListReaders(PcscContext, char*, uint32_t*) override { return 0; }
  int32_t GetStatusChange(PcscContext context, uint32_t timeout_ms, ReaderStateQuery* states,
                          uint32_t count) override {
    status_contexts.push_back(context);
    status_timeouts.push_back(timeout_ms);
    for (uint32_t i = 0; i < count; ++i) status_queries.push_back(states[i]);
    if (status_failure != 0) return status_failure;
    for (uint32_t i = 0; i < count; ++i)
      states[i].event_state = card_present ? kStatePresent : 0x10;
    return 0;
  }
  int32_t Connect(PcscContext, const char*, uint32_t, uint32_t, PcscHandle* card,
                  uint32_t* protocol) override {
    *card = 7;
    *protocol = kProtocolT1;
    return 0;
  }
  int32_t Transmit(PcscHandle, uint32_t protocol, const uint8_t* command, uint32_t length,
                   uint8_t* response, uint32_t* response_length) override {
    sent.push_back(BytesToHex({command, length}));
    sent_protocols.push_back(protocol);
    if (answers_.empty()) return AsResult(kScardRemovedCard);  // an unexpected command
    const auto answer = answers_.front();
    answers_.pop_front();
    if (answer.failure != 0) return answer.failure;
    std::vector<uint8_t> bytes(answer.hex.size() / 2);
    HexToBytes(answer.hex, static_cast<int>(bytes.size()), bytes.data());
    if (bytes.size() > *response_length) return AsResult(kScardInsufficientBuffer);
    std::memcpy(response, bytes.data(), bytes.size());
    *response_length = static_cast<uint32_t>(bytes.size());
    return 0;
  }
  int32_t Disconnect(PcscHandle, uint32_t) override { return 0; }

  size_t unanswered() const { return answers_.size(); }

 private:
  struct Reply {
    int32_t failure;
    std::string hex;
  };
  std::deque<Reply> answers_;
};

// A session on the fake port with a connected card.
struct PromptFixtureSession {
  explicit PromptFixtureSession(PromptPort* prompts = nullptr)
      : session(SessionPorts{&pcsc, nullptr, prompts, nullptr}, Settings{}) {
    session.Context = 1;
    session.Card = 7;
    session.ReaderName = "Virtual PCD 00 00";
  }
  FakePcsc pcsc;
  CardSession session;
};

}  // namespace qvl::testing
