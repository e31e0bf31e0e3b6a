// The PC/SC calls the engine makes, behind one small port. The production
// implementation is pcsc-lite (platform/pcsc_lite_port); unit tests use a
// scripted fake. Results are the raw PC/SC codes as int32; the port is the
// one place that turns pcsc-lite's behaviour into what the engine expects
// (see platform/pcsc_lite_port.h for the mapping).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvl {

using PcscContext = uint64_t;
using PcscHandle = uint64_t;

inline constexpr uint32_t kScopeUser = 0;
inline constexpr uint32_t kShareExclusive = 1;
inline constexpr uint32_t kProtocolT1 = 2;
inline constexpr uint32_t kLeaveCard = 0;
inline constexpr uint32_t kEjectCard = 3;
inline constexpr uint32_t kStateUnaware = 0;
inline constexpr uint32_t kStatePresent = 0x20;
inline constexpr uint32_t kStateMute = 0x200;  // a card that does not answer the reset
inline constexpr uint32_t kInfiniteTimeout = 0xFFFFFFFF;

// PC/SC result codes the engine tests for by value.
enum PcscCode : uint32_t {
  kScardSuccess = 0,
  kScardInvalidHandle = 0x80100003,
  kScardInsufficientBuffer = 0x80100008,
  kScardUnknownReader = 0x80100009,
  kScardTimeout = 0x8010000A,
  kScardSharingViolation = 0x8010000B,
  kScardNoSmartcard = 0x8010000C,
  kScardNoService = 0x8010001D,
  kScardUnexpected = 0x8010001F,  // "An unexpected card error has occurred."
  kScardNoReadersAvailable = 0x8010002E,
  kScardRemovedCard = 0x80100069,
  kScardSecurityViolation = 0x8010006A,
};

inline constexpr int32_t AsResult(PcscCode code) {
  return static_cast<int32_t>(code);
}

struct ReaderStateQuery {
  std::string reader;
  uint32_t current_state = kStateUnaware;
  uint32_t event_state = 0;
  std::vector<uint8_t> atr;  // on return: the card's answer to reset, when one is in
};

class PcscPort {
 public:
  virtual ~PcscPort() = default;

  virtual int32_t EstablishContext(uint32_t scope, PcscContext* context) = 0;
  virtual int32_t ReleaseContext(PcscContext context) = 0;
  // Fills buffer with the multi-string of reader names; *length is the room
  // on entry and the length used on return.
  virtual int32_t ListReaders(PcscContext context, char* buffer, uint32_t* length) = 0;
  virtual int32_t GetStatusChange(PcscContext context, uint32_t timeout_ms,
                                  ReaderStateQuery* states, uint32_t count) = 0;
  // On failure *card is left as it was.
  virtual int32_t Connect(PcscContext context, const char* reader, uint32_t share_mode,
                          uint32_t preferred_protocols, PcscHandle* card,
                          uint32_t* active_protocol) = 0;
  virtual int32_t Transmit(PcscHandle card, uint32_t protocol, const uint8_t* command,
                           uint32_t command_length, uint8_t* response,
                           uint32_t* response_length) = 0;
  virtual int32_t Disconnect(PcscHandle card, uint32_t disposition) = 0;
};

}  // namespace qvl
