#include "doctor/pcsc_probe.h"

#include <PCSC/winscard.h>

#include <algorithm>

namespace qvl::doctor {

std::string PcscText(int32_t rc) {
  return pcsc_stringify_error(static_cast<LONG>(static_cast<uint32_t>(rc)));
}

namespace {

int32_t Code(LONG rc) {
  return static_cast<int32_t>(static_cast<uint32_t>(rc));
}

}  // namespace

std::unique_ptr<PcscProbe> PcscProbe::Establish(int32_t* rc) {
  SCARDCONTEXT context = 0;
  *rc = Code(SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context));
  if (*rc != SCARD_S_SUCCESS) return nullptr;
  return std::unique_ptr<PcscProbe>(new PcscProbe(context));
}

PcscProbe::~PcscProbe() {
  SCardReleaseContext(context_);
}

int32_t PcscProbe::ListReaders(std::vector<std::string>* readers) const {
  readers->clear();
  DWORD length = 0;
  LONG rc = SCardListReaders(context_, nullptr, nullptr, &length);
  if (rc != SCARD_S_SUCCESS) return Code(rc);
  std::string names(length, '\0');
  rc = SCardListReaders(context_, nullptr, names.data(), &length);
  if (rc != SCARD_S_SUCCESS) return Code(rc);
  // A multi-string: names ended by NUL, the list by an empty name.
  for (size_t at = 0; at < length && names[at] != '\0';) {
    const size_t end = names.find('\0', at);
    readers->push_back(names.substr(at, end - at));
    at = end + 1;
  }
  return SCARD_S_SUCCESS;
}

int32_t PcscProbe::ReadState(const std::string& reader, ReaderState* state) const {
  SCARD_READERSTATE query{};
  query.szReader = reader.c_str();
  query.dwCurrentState = SCARD_STATE_UNAWARE;
  const LONG rc = SCardGetStatusChange(context_, 0, &query, 1);
  if (rc != SCARD_S_SUCCESS) return Code(rc);
  state->present = (query.dwEventState & SCARD_STATE_PRESENT) != 0;
  state->mute = (query.dwEventState & SCARD_STATE_MUTE) != 0;
  state->atr.assign(query.rgbAtr, query.rgbAtr + std::min<DWORD>(query.cbAtr, MAX_ATR_SIZE));
  return SCARD_S_SUCCESS;
}

int32_t PcscProbe::Exchange(const std::string& reader, std::span<const uint8_t> command,
                            uint16_t* status) const {
  SCARDHANDLE card = 0;
  DWORD protocol = 0;
  LONG rc = SCardConnect(context_, reader.c_str(), SCARD_SHARE_SHARED,
                         SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &protocol);
  if (rc != SCARD_S_SUCCESS) return Code(rc);
  uint8_t response[MAX_BUFFER_SIZE];
  DWORD length = sizeof response;
  rc =
      SCardTransmit(card, protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1,
                    command.data(), static_cast<DWORD>(command.size()), nullptr, response, &length);
  SCardDisconnect(card, SCARD_LEAVE_CARD);
  if (rc != SCARD_S_SUCCESS) return Code(rc);
  if (length < 2) return Code(SCARD_F_UNKNOWN_ERROR);
  *status = static_cast<uint16_t>(response[length - 2] << 8 | response[length - 1]);
  return SCARD_S_SUCCESS;
}

}  // namespace qvl::doctor
