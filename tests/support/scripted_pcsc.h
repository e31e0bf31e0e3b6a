// A PC/SC port for unit tests that answers from a script of expected calls
// (for transmits: expected command and response) and records every call.
// A call that differs from its step fails the test naming the step.
// Status queries may instead follow a card presence the test switches: a
// dialog that watches the card asks once a tick, which no script should
// have to count.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pcsc_port.h"

namespace qvl::testing_support {

enum class PcscCall { kEstablish, kRelease, kList, kStatus, kConnect, kTransmit, kDisconnect };

struct PcscStep {
  PcscCall call;
  int32_t rc = 0;
  std::string command;       // Transmit: expected command in hex (no blanks)
  std::string response;      // Transmit: response in hex; List: the raw multi-string
  uint64_t value = 0;        // Establish: context; Connect: handle; Disconnect/Status: expected arg
  uint32_t event_state = 0;  // Status: the reader's state
};

class ScriptedPcsc : public PcscPort {
 public:
  ScriptedPcsc& Then(PcscStep step);
  // Shorthands for the common steps.
  ScriptedPcsc& Establish(uint64_t context = 0x1001, int32_t rc = 0);
  ScriptedPcsc& Release(int32_t rc = 0);
  ScriptedPcsc& List(std::string multi_string, int32_t rc = 0);
  ScriptedPcsc& Status(uint32_t event_state, int32_t rc = 0);
  ScriptedPcsc& Connect(uint64_t handle = 0x2002, int32_t rc = 0);
  ScriptedPcsc& Apdu(std::string command_hex, std::string response_hex, int32_t rc = 0);
  ScriptedPcsc& Disconnect(int32_t rc = 0);

  // From now on status queries take no step: each reader reports
  // card_present, or the query fails with status_failure when it is set.
  void AnswerPresence(bool present = true) {
    answer_presence_ = true;
    card_present = present;
  }
  bool card_present = true;
  int32_t status_failure = 0;

  // Every call made, one line each ("Transmit 00B2010400", "Connect Reader").
  const std::vector<std::string>& calls() const { return calls_; }
  // Commands transmitted, in hex.
  std::vector<std::string> Commands() const;
  bool Done() const { return steps_.empty(); }

  int32_t EstablishContext(uint32_t scope, PcscContext* context) override;
  int32_t ReleaseContext(PcscContext context) override;
  int32_t ListReaders(PcscContext context, char* buffer, uint32_t* length) override;
  int32_t GetStatusChange(PcscContext context, uint32_t timeout_ms, ReaderStateQuery* states,
                          uint32_t count) override;
  int32_t Connect(PcscContext context, const char* reader, uint32_t share_mode,
                  uint32_t preferred_protocols, PcscHandle* card,
                  uint32_t* active_protocol) override;
  int32_t Transmit(PcscHandle card, uint32_t protocol, const uint8_t* command,
                   uint32_t command_length, uint8_t* response, uint32_t* response_length) override;
  int32_t Disconnect(PcscHandle card, uint32_t disposition) override;

  // Every status query, scripted or answered from the presence.
  struct StatusQuery {
    PcscContext context;
    uint32_t timeout_ms;
    ReaderStateQuery state;
  };
  std::vector<StatusQuery> status_queries;

  // Last arguments seen, for tests that check them.
  uint32_t last_timeout = 0;
  uint32_t last_share_mode = 0;
  uint32_t last_protocols = 0;
  uint32_t last_disposition = 0;
  std::string last_reader;
  PcscContext last_context = 0;

 private:
  // The next step, which must be of the given kind; null (and a test
  // failure) when the script says otherwise.
  const PcscStep* Next(PcscCall call, const std::string& detail);

  std::deque<PcscStep> steps_;
  PcscStep current_{};
  size_t step_number_ = 0;
  std::vector<std::string> calls_;
  bool answer_presence_ = false;
};

// A READ RECORD response in hex: two bytes before the fields, the fields'
// bytes, then 90 00.
std::string RecordResponse(std::string_view fields);

}  // namespace qvl::testing_support
