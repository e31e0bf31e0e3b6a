/*
 * Implements the engine's PC/SC port on the WinSCard wide-character functions, turning UTF-8
 * reader names into UTF-16 on the way in and back on the way out. Context and card handles are
 * cast between the engine's types and SCARDCONTEXT/SCARDHANDLE. Every WinSCard status passes
 * through Result, so the engine sees one invalid-handle code. Context and card out-parameters are
 * written only on success.
 */
#include "platform/win/winscard_port.h"

#include <windows.h>
#include <winscard.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/result_codes.h"
#include "platform/pcsc_error_text.h"
#include "platform/win/wide_text.h"

namespace qvl {
namespace {

int32_t Result(LONG rc) {
  // Only WinSCard's invalid-handle code is renamed. Every other status, success 0 included, passes
  // through with the same 32 bits.
  if (static_cast<uint32_t>(rc) == kScardInvalidHandle) return kPlatformInvalidHandle;
  return static_cast<int32_t>(rc);
}

SCARDCONTEXT NativeContext(PcscContext context) {
  return static_cast<SCARDCONTEXT>(context);
}

SCARDHANDLE NativeHandle(PcscHandle card) {
  return static_cast<SCARDHANDLE>(card);
}

}  // namespace

int32_t WinScardPort::EstablishContext(uint32_t scope, PcscContext* context) {
  SCARDCONTEXT native = 0;
  const LONG rc = SCardEstablishContext(scope, nullptr, nullptr, &native);
  if (rc == SCARD_S_SUCCESS) *context = static_cast<PcscContext>(native);
  return Result(rc);
}

int32_t WinScardPort::ReleaseContext(PcscContext context) {
  return Result(SCardReleaseContext(NativeContext(context)));
}

int32_t WinScardPort::ListReaders(PcscContext context, char* buffer, uint32_t* length) {
  // *length is the room in buffer on entry and the bytes written on return, or 0 on any failure.
  const uint32_t room = *length;
  *length = 0;
  DWORD wide_length = 0;
  // A null buffer asks only for the length in wide characters, which includes the separators and
  // the final double zero.
  LONG rc = SCardListReadersW(NativeContext(context), nullptr, nullptr, &wide_length);
  if (rc != SCARD_S_SUCCESS) return Result(rc);
  std::wstring wide(wide_length, L'\0');
  rc = SCardListReadersW(NativeContext(context), nullptr, wide.data(), &wide_length);
  if (rc != SCARD_S_SUCCESS) return Result(rc);
  wide.resize(wide_length);
  // The multi-string converts as one text: its zero separators stay zeros.
  const std::string names = Utf8FromWide(wide);
  // The UTF-8 form can be longer than the wide count, because a non-ASCII letter takes two or
  // three bytes, so the room is checked after converting.
  if (names.size() > room) return AsResult(kScardInsufficientBuffer);
  names.copy(buffer, names.size());
  *length = static_cast<uint32_t>(names.size());
  return 0;
}

int32_t WinScardPort::GetStatusChange(PcscContext context, uint32_t timeout_ms,
                                      ReaderStateQuery* states, uint32_t count) {
  // names keeps the wide strings alive while native points into them, until SCardGetStatusChangeW
  // returns.
  std::vector<std::wstring> names(count);
  std::vector<SCARD_READERSTATEW> native(count);
  for (uint32_t i = 0; i < count; ++i) {
    names[i] = WideFromUtf8(states[i].reader);
    native[i].szReader = names[i].c_str();
    native[i].dwCurrentState = states[i].current_state;
  }
  const LONG rc = SCardGetStatusChangeW(NativeContext(context), timeout_ms, native.data(), count);
  // Event states and ATRs are copied back even on failure or timeout. cbAtr is capped at the size
  // of rgbAtr, so the copy stays inside the array.
  for (uint32_t i = 0; i < count; ++i) {
    states[i].event_state = native[i].dwEventState;
    states[i].atr.assign(
        native[i].rgbAtr,
        native[i].rgbAtr + std::min<DWORD>(native[i].cbAtr, sizeof native[i].rgbAtr));
  }
  return Result(rc);
}

int32_t WinScardPort::Connect(PcscContext context, const char* reader, uint32_t share_mode,
                              uint32_t preferred_protocols, PcscHandle* card,
                              uint32_t* active_protocol) {
  SCARDHANDLE handle = 0;
  DWORD protocol = 0;
  const LONG rc = SCardConnectW(NativeContext(context), WideFromUtf8(reader).c_str(), share_mode,
                                preferred_protocols, &handle, &protocol);
  if (rc == SCARD_E_NO_SMARTCARD) return AsResult(kScardRemovedCard);
  if (rc != SCARD_S_SUCCESS) return Result(rc);
  *card = static_cast<PcscHandle>(handle);
  *active_protocol = protocol;
  return 0;
}

int32_t WinScardPort::Transmit(PcscHandle card, uint32_t protocol, const uint8_t* command,
                               uint32_t command_length, uint8_t* response,
                               uint32_t* response_length) {
  // Any protocol other than T0 is sent with the T1 header.
  const SCARD_IO_REQUEST* send = protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
  DWORD received = *response_length;
  const LONG rc = SCardTransmit(NativeHandle(card), send, command, command_length, nullptr,
                                response, &received);
  *response_length = rc == SCARD_S_SUCCESS ? received : 0;
  return Result(rc);
}

int32_t WinScardPort::Disconnect(PcscHandle card, uint32_t disposition) {
  return Result(SCardDisconnect(NativeHandle(card), disposition));
}

// The system's message for the code, and the code itself: the support
// desk looks it up by number.
std::string PcscErrorText(int32_t rc) {
  // Holds "0x", eight hex digits and the terminating zero: 11 of 16 bytes. For example, rc -1
  // prints 0xFFFFFFFF.
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(rc));
  wchar_t* message = nullptr;
  // With ALLOCATE_BUFFER the system allocates the message and stores its address through &message,
  // and LocalFree releases it.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(rc), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::wstring text = length > 0 ? std::wstring(message, length) : std::wstring();
  if (message != nullptr) LocalFree(message);
  // The trailing period, spaces and line break are cut so that the code can follow. A message
  // "X.\r\n" for rc -1 yields "X (0xFFFFFFFF)".
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.pop_back();
  }
  if (text.empty()) return std::string("PC/SC error ") + code;
  return Utf8FromWide(text) + " (" + code + ")";
}

}  // namespace qvl
