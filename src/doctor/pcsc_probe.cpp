/*
 * Holds one PC/SC context for the probe's life and asks the port the doctor's few questions: the
 * reader list, a reader's current state, and one command with its status word. Establish is the
 * only way to get a probe, so every probe has a context, which its destructor releases.
 */
#include "doctor/pcsc_probe.h"

#include "doctor/pcsc_service.h"
#include "platform/pcsc_error_text.h"

namespace qvl::doctor {
namespace {

// The connection is opened shared, so a program already using the card keeps it.
constexpr uint32_t kShareShared = 2;
constexpr uint32_t kProtocolT0 = 1;
constexpr size_t kMaxResponse = 264;  // 256 data bytes, the status word and room to spare
// Room for all reader names as one multi-string; the port sets length to the part it filled.
constexpr size_t kMaxReaderNames = 65536;
constexpr int32_t kUnknownError = static_cast<int32_t>(0x80100014);  // SCARD_F_UNKNOWN_ERROR

}  // namespace

std::string PcscText(int32_t rc) {
  return PcscErrorText(rc);
}

std::unique_ptr<PcscProbe> PcscProbe::Establish(int32_t* rc) {
  return Establish(PlatformPcscPort(), rc);
}

std::unique_ptr<PcscProbe> PcscProbe::Establish(std::unique_ptr<PcscPort> port, int32_t* rc) {
  PcscContext context = 0;
  *rc = port->EstablishContext(kScopeUser, &context);
  if (*rc != kScardSuccess) return nullptr;
  return std::unique_ptr<PcscProbe>(new PcscProbe(std::move(port), context));
}

PcscProbe::~PcscProbe() {
  port_->ReleaseContext(context_);
}

int32_t PcscProbe::ListReaders(std::vector<std::string>* readers) const {
  readers->clear();
  std::string names(kMaxReaderNames, '\0');
  uint32_t length = static_cast<uint32_t>(names.size());
  const int32_t rc = port_->ListReaders(context_, names.data(), &length);
  if (rc != kScardSuccess) return rc;
  // A multi-string: names ended by NUL, the list by an empty name.
  for (size_t at = 0; at < length && names[at] != '\0';) {
    const size_t end = names.find('\0', at);
    readers->push_back(names.substr(at, end - at));
    at = end + 1;
  }
  return kScardSuccess;
}

int32_t PcscProbe::ReadState(const std::string& reader, ReaderState* state) const {
  ReaderStateQuery query{reader, kStateUnaware};
  // A zero timeout with an unaware starting state makes the service report the state as it is now,
  // instead of waiting for a change.
  const int32_t rc = port_->GetStatusChange(context_, 0, &query, 1);
  if (rc != kScardSuccess) return rc;
  state->present = (query.event_state & kStatePresent) != 0;
  state->mute = (query.event_state & kStateMute) != 0;
  state->atr = std::move(query.atr);
  return kScardSuccess;
}

int32_t PcscProbe::Exchange(const std::string& reader, std::span<const uint8_t> command,
                            uint16_t* status) const {
  PcscHandle card = 0;
  uint32_t protocol = 0;
  int32_t rc = port_->Connect(context_, reader.c_str(), kShareShared, kProtocolT0 | kProtocolT1,
                              &card, &protocol);
  if (rc != kScardSuccess) return rc;
  uint8_t response[kMaxResponse];
  uint32_t length = sizeof response;
  rc = port_->Transmit(card, protocol, command.data(), static_cast<uint32_t>(command.size()),
                       response, &length);
  // Disconnected before the transmit result is checked, so a failed transmit leaves no connection
  // open. The card is left as it was.
  port_->Disconnect(card, kLeaveCard);
  if (rc != kScardSuccess) return rc;
  if (length < 2) return kUnknownError;
  *status = static_cast<uint16_t>(response[length - 2] << 8 | response[length - 1]);
  return kScardSuccess;
}

}  // namespace qvl::doctor
