/*
 * Implements the fuzzed PC/SC port. Context, reader listing, status and disconnect succeed with
 * fixed values. Connect and Transmit depend on the input that FuzzBytes shares with the stand.
 * Transmit takes each answer from that input and reads the command's instruction byte to record
 * whether a VERIFY succeeded or a compute-TAC was answered, so a target can check those
 * afterwards. BeginOperation must run between operations, or these records carry over.
 */
#include "fuzz_pcsc.h"

#include <algorithm>
#include <cstring>

#include "engine/card_session.h"

namespace qvl::fuzz {
namespace {

constexpr PcscContext kContext = 0x1001;
constexpr PcscHandle kHandle = 0x2002;
constexpr uint32_t kStateEmpty = 0x10;
constexpr uint8_t kVerify = 0x20;
constexpr uint8_t kComputeTac = 0xE2;

}  // namespace

int32_t FuzzPcsc::EstablishContext(uint32_t, PcscContext* context) {
  *context = kContext;
  return AsResult(kScardSuccess);
}

int32_t FuzzPcsc::ReleaseContext(PcscContext) {
  return AsResult(kScardSuccess);
}

int32_t FuzzPcsc::ListReaders(PcscContext, char* buffer, uint32_t* length) {
  // The reader's name and the empty name that ends the multi-string.
  constexpr uint32_t kSize = sizeof(kFuzzReader) + 1;
  // A null buffer is a size query: the caller learns kSize and calls again with a buffer.
  if (buffer == nullptr) {
    *length = kSize;
    return AsResult(kScardSuccess);
  }
  // A buffer that is too small gets nothing written to it.
  if (*length < kSize) return AsResult(kScardInsufficientBuffer);
  std::memcpy(buffer, kFuzzReader, sizeof(kFuzzReader));
  // The sizeof already counts the name's own terminator, so this second NUL is the empty name that
  // ends the list.
  buffer[sizeof(kFuzzReader)] = '\0';
  *length = kSize;
  return AsResult(kScardSuccess);
}

int32_t FuzzPcsc::GetStatusChange(PcscContext, uint32_t, ReaderStateQuery* states, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    states[i].event_state = card_present ? kStatePresent : kStateEmpty;
  }
  return AsResult(kScardSuccess);
}

int32_t FuzzPcsc::Connect(PcscContext, const char*, uint32_t, uint32_t, PcscHandle* card,
                          uint32_t* active_protocol) {
  // A pulled card, or an exhausted input, fails the connection before any exchange.
  if (!card_present || input_.empty()) return AsResult(kScardNoSmartcard);
  *card = kHandle;
  *active_protocol = kProtocolT1;
  return AsResult(kScardSuccess);
}

int32_t FuzzPcsc::Transmit(PcscHandle, uint32_t, const uint8_t* command, uint32_t command_length,
                           uint8_t* response, uint32_t* response_length) {
  ++transmits;
  if (input_.empty()) return AsResult(kScardRemovedCard);
  // Example: length bytes 01 00 ask for 256 bytes, capped at kResponseMax; Take returns fewer if
  // the input ends first.
  const size_t wanted = std::min<size_t>(input_.U16(), kResponseMax);
  const auto answer = input_.Take(wanted);
  // The answer's bytes are consumed even when they do not fit, and then no flag is updated.
  if (answer.size() > *response_length) return AsResult(kScardInsufficientBuffer);
  std::copy(answer.begin(), answer.end(), response);
  *response_length = static_cast<uint32_t>(answer.size());

  // The instruction is the command's second byte; a shorter command counts as 0 and matches
  // neither instruction.
  const uint8_t instruction = command_length >= 2 ? command[1] : 0;
  // The card's success: 90 00, or an answer that begins 66 02.
  const bool status_ok =
      answer.size() >= 2 &&
      ((answer[answer.size() - 2] == 0x90 && answer[answer.size() - 1] == 0x00) ||
       (answer[0] == 0x66 && answer[1] == 0x02));
  if (instruction == kVerify && status_ok) verify_accepted = true;
  if (instruction == kComputeTac) {
    tac_answered = true;
    // Example: a 10-byte answer gives a length of 8, whatever its last two bytes are.
    tac_data_length = answer.size() >= 2 ? answer.size() - 2 : 0;
  }
  return AsResult(kScardSuccess);
}

int32_t FuzzPcsc::Disconnect(PcscHandle, uint32_t) {
  return AsResult(kScardSuccess);
}

}  // namespace qvl::fuzz
