// The PC/SC port on pcsc-lite. This is the one place that absorbs how
// pcsc-lite differs from the PC/SC layer the card session was written for:
//
//  - A missing or stale handle (SCARD_E_INVALID_HANDLE) is reported as the
//    platform's invalid-handle error 6, which the session reads as "Card is
//    not connect" (5021) and which sends CheckCardInsert down its repair path.
//  - Connecting to an empty reader (SCARD_E_NO_SMARTCARD) is reported as
//    SCARD_W_REMOVED_CARD, the card-absent case of ConnectCard (5013).
//  - SCardConnect zeroes the handle it was given when it fails, so the
//    connect goes into a temporary and the held handle survives a refusal.
//  - After the card was pulled and put back, a stale exclusive handle of
//    this process keeps refusing new connects as a sharing violation. On a
//    sharing violation the port checks the handles it handed out; those
//    whose card is gone or was reset are disconnected and the connect is
//    tried once more. A live handle of ours keeps the refusal, which
//    ConnectCard answers by running on the held connection.
//  - pcscd gives one client at most 200 contexts; ConnectDriver releases the
//    context it replaces (see the readers unit), nothing is needed here.
//  - pcsc-lite's library destructor drops its list of open contexts without
//    releasing them, which orphans their records (the leak checker, which
//    runs after the libraries' destructors, reports them). The port
//    releases the contexts it established and still holds when it goes: for
//    the plug-in module, when the process ends, before pcsc-lite is
//    finalised. Until then the session's context lives as it always did.
#pragma once

#include <set>

#include "engine/pcsc_port.h"

namespace qvl {

class PcscLitePort : public PcscPort {
 public:
  PcscLitePort() = default;
  PcscLitePort(const PcscLitePort&) = delete;
  PcscLitePort& operator=(const PcscLitePort&) = delete;
  ~PcscLitePort() override;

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

 private:
  // Drops handles of ours whose card was removed or reset; true when any was.
  bool DropStaleHandles();

  std::set<PcscHandle> handles_;    // handles this port connected and still holds
  std::set<PcscContext> contexts_;  // contexts this port established and still holds
};

}  // namespace qvl
