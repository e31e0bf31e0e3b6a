/*
 * A scripted PC/SC implementation for tests: the test queues expected calls and their results
 * through the chainable builders, and each PC/SC entry point passes its call to Next. Next logs
 * the call in calls_, pops the front step and fails the test through gtest when the call kind or
 * the transmitted command differs. A failed match returns kScriptMismatch. Outputs are filled from
 * the step only when its rc is zero. GetStatusChange can instead answer presence directly without
 * consuming steps.
 */
#include "scripted_pcsc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "base/text_helpers.h"

namespace qvl::testing_support {
namespace {

// The label used both in calls_ entries and in failure messages.
const char* Name(PcscCall call) {
  switch (call) {
    case PcscCall::kEstablish:
      return "Establish";
    case PcscCall::kRelease:
      return "Release";
    case PcscCall::kList:
      return "List";
    case PcscCall::kStatus:
      return "Status";
    case PcscCall::kConnect:
      return "Connect";
    case PcscCall::kTransmit:
      return "Transmit";
    case PcscCall::kDisconnect:
      return "Disconnect";
  }
  // Reached only for a value outside the enumerators.
  return "?";
}

constexpr uint32_t kStateEmpty = 0x10;  // what a reader without a card reports
constexpr int32_t kScriptMismatch = static_cast<int32_t>(0x80100001);  // internal error

}  // namespace

ScriptedPcsc& ScriptedPcsc::Then(PcscStep step) {
  steps_.push_back(std::move(step));
  return *this;
}
ScriptedPcsc& ScriptedPcsc::Establish(uint64_t context, int32_t rc) {
  return Then({PcscCall::kEstablish, rc, {}, {}, context});
}
ScriptedPcsc& ScriptedPcsc::Release(int32_t rc) {
  return Then({PcscCall::kRelease, rc});
}
ScriptedPcsc& ScriptedPcsc::List(std::string multi_string, int32_t rc) {
  return Then({PcscCall::kList, rc, {}, std::move(multi_string)});
}
ScriptedPcsc& ScriptedPcsc::Status(uint32_t event_state, int32_t rc) {
  return Then({PcscCall::kStatus, rc, {}, {}, 0, event_state});
}
ScriptedPcsc& ScriptedPcsc::Connect(uint64_t handle, int32_t rc) {
  return Then({PcscCall::kConnect, rc, {}, {}, handle});
}
// Spaces are removed so the script can group bytes. The command is later compared as text with
// BytesToHex output, so it must match that output exactly, letter case included.
ScriptedPcsc& ScriptedPcsc::Apdu(std::string command_hex, std::string response_hex, int32_t rc) {
  std::erase(command_hex, ' ');
  std::erase(response_hex, ' ');
  return Then({PcscCall::kTransmit, rc, std::move(command_hex), std::move(response_hex)});
}
ScriptedPcsc& ScriptedPcsc::Disconnect(int32_t rc) {
  return Then({PcscCall::kDisconnect, rc});
}

std::vector<std::string> ScriptedPcsc::Commands() const {
  std::vector<std::string> commands;
  for (const auto& call : calls_) {
    // Keeps only the hex after the nine-character "Transmit " prefix, in call order.
    if (call.rfind("Transmit ", 0) == 0) commands.push_back(call.substr(9));
  }
  return commands;
}

const PcscStep* ScriptedPcsc::Next(PcscCall call, const std::string& detail) {
  // The call is logged before any check, so calls_ also holds calls that broke the script.
  calls_.push_back(std::string(Name(call)) + (detail.empty() ? "" : " " + detail));
  ++step_number_;
  if (steps_.empty()) {
    ADD_FAILURE() << "step " << step_number_ << ": unexpected " << calls_.back()
                  << " after the script ended";
    return nullptr;
  }
  // The step is copied into current_ so the returned pointer stays valid after pop_front. A step
  // that does not match is still consumed.
  current_ = steps_.front();
  steps_.pop_front();
  if (current_.call != call) {
    ADD_FAILURE() << "step " << step_number_ << ": expected " << Name(current_.call) << ", got "
                  << calls_.back();
    return nullptr;
  }
  if (call == PcscCall::kTransmit && current_.command != detail) {
    ADD_FAILURE() << "step " << step_number_ << ": expected command " << current_.command
                  << ", got " << detail;
    return nullptr;
  }
  return &current_;
}

int32_t ScriptedPcsc::EstablishContext(uint32_t, PcscContext* context) {
  const PcscStep* step = Next(PcscCall::kEstablish, "");
  if (step == nullptr) return kScriptMismatch;
  // The context is written only on success, so a scripted error leaves the caller's value
  // untouched.
  if (step->rc == 0) *context = step->value;
  return step->rc;
}

int32_t ScriptedPcsc::ReleaseContext(PcscContext context) {
  last_context = context;
  const PcscStep* step = Next(PcscCall::kRelease, "");
  return step == nullptr ? kScriptMismatch : step->rc;
}

int32_t ScriptedPcsc::ListReaders(PcscContext context, char* buffer, uint32_t* length) {
  last_context = context;
  const PcscStep* step = Next(PcscCall::kList, "");
  if (step == nullptr) return kScriptMismatch;
  if (step->rc != 0) {
    *length = 0;
    return step->rc;
  }
  // A scripted list longer than the caller's buffer, such as 20 bytes against a length of 16,
  // returns kScardInsufficientBuffer with length zero instead of a truncated copy.
  if (step->response.size() > *length) {
    *length = 0;
    return static_cast<int32_t>(kScardInsufficientBuffer);
  }
  std::memcpy(buffer, step->response.data(), step->response.size());
  *length = static_cast<uint32_t>(step->response.size());
  return 0;
}

int32_t ScriptedPcsc::GetStatusChange(PcscContext context, uint32_t timeout_ms,
                                      ReaderStateQuery* states, uint32_t count) {
  last_context = context;
  last_timeout = timeout_ms;
  // Every queried reader state is recorded before answering, even when the script then rejects the
  // call.
  for (uint32_t i = 0; i < count; ++i) status_queries.push_back({context, timeout_ms, states[i]});
  // Presence mode consumes no steps. A non-zero status_failure is returned as is; otherwise each
  // state gets kStatePresent or kStateEmpty according to card_present.
  if (answer_presence_) {
    calls_.push_back("Status " + std::string(count > 0 ? states[0].reader : ""));
    if (status_failure != 0) return status_failure;
    for (uint32_t i = 0; i < count; ++i)
      states[i].event_state = card_present ? kStatePresent : kStateEmpty;
    return 0;
  }
  const PcscStep* step = Next(PcscCall::kStatus, count > 0 ? states[0].reader : "");
  if (step == nullptr) return kScriptMismatch;
  // Only the first state receives the scripted event state.
  if (step->rc == 0 && count > 0) states[0].event_state = step->event_state;
  return step->rc;
}

int32_t ScriptedPcsc::Connect(PcscContext context, const char* reader, uint32_t share_mode,
                              uint32_t preferred_protocols, PcscHandle* card,
                              uint32_t* active_protocol) {
  // Arguments are recorded before the step is checked, so a test can inspect them even after a
  // mismatch.
  last_context = context;
  last_reader = reader;
  last_share_mode = share_mode;
  last_protocols = preferred_protocols;
  const PcscStep* step = Next(PcscCall::kConnect, reader);
  if (step == nullptr) return kScriptMismatch;
  // On success the handle is taken from the step's value, and the protocol is always reported as
  // T1.
  if (step->rc == 0) {
    *card = step->value;
    *active_protocol = kProtocolT1;
  }
  return step->rc;
}

int32_t ScriptedPcsc::Transmit(PcscHandle, uint32_t, const uint8_t* command,
                               uint32_t command_length, uint8_t* response,
                               uint32_t* response_length) {
  const PcscStep* step = Next(PcscCall::kTransmit, BytesToHex({command, command_length}));
  if (step == nullptr) return kScriptMismatch;
  if (step->rc != 0) return step->rc;
  // The response is hex with two characters per byte, so "9000" gives 2 bytes, which must fit
  // within *response_length.
  const size_t bytes = step->response.size() / 2;
  if (bytes > *response_length) return static_cast<int32_t>(kScardInsufficientBuffer);
  HexToBytes(step->response, static_cast<int>(bytes), response);
  *response_length = static_cast<uint32_t>(bytes);
  return 0;
}

int32_t ScriptedPcsc::Disconnect(PcscHandle, uint32_t disposition) {
  last_disposition = disposition;
  const PcscStep* step = Next(PcscCall::kDisconnect, "");
  return step == nullptr ? kScriptMismatch : step->rc;
}

// Builds a hex response from two fixed leading bytes followed by fields, then appends the hex text
// 9000.
std::string RecordResponse(std::string_view fields) {
  const std::string bytes = std::string("\x01\x02", 2) + std::string(fields);
  return BytesToHex({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}) + "9000";
}

}  // namespace qvl::testing_support
