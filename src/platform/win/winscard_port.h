// The PC/SC port on WinSCard, with the wide-character functions throughout
// (reader names pass as UTF-16 and reach the engine as UTF-8). DWORD and
// LONG are 32 bits here, the context and card handles pointer-sized.
//
// What the port absorbs so that the engine sees one behaviour on both
// platforms:
//  - A stale or missing handle is the platform's invalid-handle error 6
//    (ERROR_INVALID_HANDLE, which WinSCard itself answers for most such
//    calls); SCARD_E_INVALID_HANDLE is reported as 6 too.
//  - Connecting to an empty reader (SCARD_E_NO_SMARTCARD) is reported as
//    SCARD_W_REMOVED_CARD, the card-absent case of ConnectCard.
//  - A failed SCardConnect may touch the handle it was given: the connect
//    goes into a temporary, so the held handle survives a refusal.
#pragma once

#include "engine/pcsc_port.h"

namespace qvl {

class WinScardPort : public PcscPort {
 public:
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
};

}  // namespace qvl
