/*
 * Adapts pcsc-lite's SCard calls to the engine's PC/SC port, converting handles and DWORD lengths
 * and mapping result codes through Result. The port records each context it establishes and each
 * card handle it connects. The destructor releases the contexts still recorded. Connect uses the
 * handle set to drop this process's stale handles when a sharing violation blocks a new
 * connection. ReleaseContext and Disconnect remove entries, so the sets follow what is still open.
 */
#include "platform/pcsc_lite_port.h"

#include <PCSC/winscard.h>

#include <algorithm>
#include <vector>

#include "engine/result_codes.h"
#include "platform/pcsc_error_text.h"

namespace qvl {
namespace {

// pcsc-lite's invalid-handle code becomes the engine's kPlatformInvalidHandle; every other code
// passes through unchanged.
int32_t Result(LONG rc) {
  if (static_cast<uint32_t>(rc) == kScardInvalidHandle) return kPlatformInvalidHandle;
  return static_cast<int32_t>(rc);
}

}  // namespace

PcscLitePort::~PcscLitePort() {
  // Releases only the contexts still recorded; card handles are not disconnected here.
  for (PcscContext context : contexts_) SCardReleaseContext(static_cast<SCARDCONTEXT>(context));
}

int32_t PcscLitePort::EstablishContext(uint32_t scope, PcscContext* context) {
  SCARDCONTEXT ctx = 0;
  const LONG rc = SCardEstablishContext(scope, nullptr, nullptr, &ctx);
  if (rc == SCARD_S_SUCCESS) {
    *context = static_cast<PcscContext>(ctx);
    // Only a context that was actually established is recorded.
    contexts_.insert(*context);
  }
  return Result(rc);
}

int32_t PcscLitePort::ReleaseContext(PcscContext context) {
  // Released once, whatever pcscd answers.
  contexts_.erase(context);
  return Result(SCardReleaseContext(static_cast<SCARDCONTEXT>(context)));
}

int32_t PcscLitePort::ListReaders(PcscContext context, char* buffer, uint32_t* length) {
  DWORD room = *length;
  const LONG rc = SCardListReaders(static_cast<SCARDCONTEXT>(context), nullptr, buffer, &room);
  *length = rc == SCARD_S_SUCCESS ? static_cast<uint32_t>(room) : 0;
  return Result(rc);
}

int32_t PcscLitePort::GetStatusChange(PcscContext context, uint32_t timeout_ms,
                                      ReaderStateQuery* states, uint32_t count) {
  // Each szReader points into the caller's strings, so states must stay unchanged during the call.
  // Current states go in, and event states and the ATR come back.
  std::vector<SCARD_READERSTATE> native(count);
  for (uint32_t i = 0; i < count; ++i) {
    native[i].szReader = states[i].reader.c_str();
    native[i].dwCurrentState = states[i].current_state;
  }
  const LONG rc =
      SCardGetStatusChange(static_cast<SCARDCONTEXT>(context), timeout_ms, native.data(), count);
  for (uint32_t i = 0; i < count; ++i) {
    states[i].event_state = static_cast<uint32_t>(native[i].dwEventState);
    // The ATR length is clamped to MAX_ATR_SIZE, so an oversized cbAtr cannot read past rgbAtr.
    states[i].atr.assign(native[i].rgbAtr,
                         native[i].rgbAtr + std::min<DWORD>(native[i].cbAtr, MAX_ATR_SIZE));
  }
  return Result(rc);
}

// Asks pcscd for the status of each recorded handle, with no buffer for the reader name. A handle
// whose card was removed or reset, or that is invalid or has no card, is disconnected leaving the
// card as it is and then forgotten. Returns whether any handle was dropped.
bool PcscLitePort::DropStaleHandles() {
  bool dropped = false;
  for (auto it = handles_.begin(); it != handles_.end();) {
    DWORD state = 0, protocol = 0, atr_length = MAX_ATR_SIZE, name_length = 0;
    BYTE atr[MAX_ATR_SIZE];
    const LONG rc = SCardStatus(static_cast<SCARDHANDLE>(*it), nullptr, &name_length, &state,
                                &protocol, atr, &atr_length);
    if (rc == SCARD_W_REMOVED_CARD || rc == SCARD_W_RESET_CARD || rc == SCARD_E_INVALID_HANDLE ||
        rc == SCARD_E_NO_SMARTCARD) {
      SCardDisconnect(static_cast<SCARDHANDLE>(*it), SCARD_LEAVE_CARD);
      it = handles_.erase(it);
      dropped = true;
    } else {
      ++it;
    }
  }
  return dropped;
}

int32_t PcscLitePort::Connect(PcscContext context, const char* reader, uint32_t share_mode,
                              uint32_t preferred_protocols, PcscHandle* card,
                              uint32_t* active_protocol) {
  auto attempt = [&](SCARDHANDLE* handle, DWORD* protocol) {
    return SCardConnect(static_cast<SCARDCONTEXT>(context), reader, share_mode, preferred_protocols,
                        handle, protocol);
  };
  SCARDHANDLE handle = 0;
  DWORD protocol = 0;
  LONG rc = attempt(&handle, &protocol);
  // A sharing violation may come from one of this process's own stale handles, so the connect is
  // retried once, and only when at least one handle was dropped.
  if (rc == SCARD_E_SHARING_VIOLATION && DropStaleHandles()) rc = attempt(&handle, &protocol);
  // No card in the reader is reported as kScardRemovedCard, so the engine sees both cases the same
  // way.
  if (rc == SCARD_E_NO_SMARTCARD) return AsResult(kScardRemovedCard);
  if (rc != SCARD_S_SUCCESS) return Result(rc);
  *card = static_cast<PcscHandle>(handle);
  *active_protocol = static_cast<uint32_t>(protocol);
  handles_.insert(*card);
  return 0;
}

int32_t PcscLitePort::Transmit(PcscHandle card, uint32_t protocol, const uint8_t* command,
                               uint32_t command_length, uint8_t* response,
                               uint32_t* response_length) {
  // The send header carries the active protocol; no receive header is passed.
  SCARD_IO_REQUEST send{static_cast<unsigned long>(protocol), sizeof(SCARD_IO_REQUEST)};
  DWORD received = *response_length;
  const LONG rc = SCardTransmit(static_cast<SCARDHANDLE>(card), &send, command, command_length,
                                nullptr, response, &received);
  *response_length = rc == SCARD_S_SUCCESS ? static_cast<uint32_t>(received) : 0;
  return Result(rc);
}

int32_t PcscLitePort::Disconnect(PcscHandle card, uint32_t disposition) {
  const LONG rc = SCardDisconnect(static_cast<SCARDHANDLE>(card), disposition);
  // An invalid handle is forgotten as well as a disconnected one; any other failure keeps the
  // handle recorded for DropStaleHandles.
  if (rc == SCARD_S_SUCCESS || rc == SCARD_E_INVALID_HANDLE) handles_.erase(card);
  return Result(rc);
}

std::string PcscErrorText(int32_t rc) {
  // The engine's int32_t code is rebuilt as pcsc-lite's LONG through its unsigned bits.
  return pcsc_stringify_error(static_cast<LONG>(static_cast<uint32_t>(rc)));
}

}  // namespace qvl
