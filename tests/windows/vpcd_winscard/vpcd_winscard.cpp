// A winscard.dll for the tests under Wine (Wine's own is a stub): it plays
// the listening side of vpcd, so the virtual card (tools/fisc-card-sim, a
// vpcd client) plugs into it as it plugs into pcscd. Two readers, "Virtual
// PCD 00 00" on $QVL_VPCD_PORT (35963 when unset) and "Virtual PCD 00 01"
// on the next port. The card is present while the emulator is connected:
// fisc-card-sim-ctl pull disconnects it, insert connects it again.
//
// vpcd frames: a 2-byte big-endian length and that many bytes; one byte is a
// control (0 power off, 1 power on, 2 reset, 4 send the ATR, which the card
// answers), anything longer a command APDU answered by a response APDU.
//
// Everything is done on the caller's thread under one lock: each call first
// takes in new connections and notices a card that left. Handles behave as
// WinSCard's do: an unknown handle is ERROR_INVALID_HANDLE, a handle whose
// card was pulled answers SCARD_W_REMOVED_CARD, and a pulled card frees the
// exclusive connection it held.
// Before any header: windows.h declares the PCI data, which this DLL
// defines and exports.
#define WINSCARDDATA __declspec(dllexport)
// winsock2.h must come before windows.h.
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <winscard.h>
// clang-format on

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern "C" {
WINSCARDDATA extern const SCARD_IO_REQUEST g_rgSCardT0Pci = {SCARD_PROTOCOL_T0,
                                                             sizeof(SCARD_IO_REQUEST)};
WINSCARDDATA extern const SCARD_IO_REQUEST g_rgSCardT1Pci = {SCARD_PROTOCOL_T1,
                                                             sizeof(SCARD_IO_REQUEST)};
WINSCARDDATA extern const SCARD_IO_REQUEST g_rgSCardRawPci = {SCARD_PROTOCOL_RAW,
                                                              sizeof(SCARD_IO_REQUEST)};
}

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kPowerOff = 0;
constexpr uint8_t kPowerOn = 1;
constexpr uint8_t kReset = 2;
constexpr uint8_t kSendAtr = 4;
constexpr uint16_t kDefaultPort = 35963;
constexpr const wchar_t* kReaderNames[] = {L"Virtual PCD 00 00", L"Virtual PCD 00 01"};
constexpr size_t kSlots = 2;
constexpr auto kPollStep = std::chrono::milliseconds(5);
// The emulator tries to link every 100 ms; a loaded machine may hold it up
// a few times.
constexpr auto kFirstLinkPatience = std::chrono::milliseconds(1000);

struct Slot {
  SOCKET listener = INVALID_SOCKET;
  SOCKET card = INVALID_SOCKET;  // the emulator's connection: the card is in
  uint64_t insertion = 0;        // counts insertions; a handle belongs to one
  bool powered = false;
  Bytes atr;
  bool exclusive = false;  // an exclusive connection holds the card
  int shared_users = 0;
};

struct Handle {
  size_t slot;
  uint64_t insertion;
  bool exclusive;
  DWORD protocol;
};

struct State {
  std::mutex lock;
  bool started = false;
  std::array<Slot, kSlots> slots;
  std::set<SCARDCONTEXT> contexts;
  std::map<SCARDHANDLE, Handle> handles;
  uintptr_t next_id = 0x1000;
};

State& state() {
  static State* s = new State;  // lives as long as the process
  return *s;
}

uint16_t BasePort() {
  const char* text = std::getenv("QVL_VPCD_PORT");
  const long port = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
  return port > 0 && port < 65535 ? static_cast<uint16_t>(port) : kDefaultPort;
}

SOCKET Listen(uint16_t port) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return s;
  BOOL yes = TRUE;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  u_long nonblocking = 1;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(s, 4) != 0 ||
      ioctlsocket(s, FIONBIO, &nonblocking) != 0) {
    closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

void Refresh(State& s);

// Opens the listening ports once per process. A PC/SC service runs before
// the program and already knows the card in its reader; the emulator links
// only once the ports listen, so the first reader is given the time of a
// few of its attempts before the caller looks.
bool Start(State& s) {
  if (s.started) return true;
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
  const uint16_t base = BasePort();
  for (size_t i = 0; i < kSlots; ++i) {
    s.slots[i].listener = Listen(static_cast<uint16_t>(base + i));
    if (s.slots[i].listener == INVALID_SOCKET) return false;
  }
  s.started = true;
  const auto give_up = std::chrono::steady_clock::now() + kFirstLinkPatience;
  for (Refresh(s); s.slots[0].card == INVALID_SOCKET && std::chrono::steady_clock::now() < give_up;
       Refresh(s)) {
    std::this_thread::sleep_for(kPollStep);
  }
  return true;
}

void Pull(Slot& slot) {
  closesocket(slot.card);
  slot.card = INVALID_SOCKET;
  slot.powered = false;
  slot.atr.clear();
  slot.exclusive = false;
  slot.shared_users = 0;
}

bool SendAll(SOCKET s, const uint8_t* data, size_t size) {
  while (size > 0) {
    const int n = send(s, reinterpret_cast<const char*>(data), static_cast<int>(size), 0);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReceiveAll(SOCKET s, uint8_t* data, size_t size) {
  while (size > 0) {
    const int n = recv(s, reinterpret_cast<char*>(data), static_cast<int>(size), 0);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// One frame to the card, in one write.
bool SendFrame(Slot& slot, const uint8_t* payload, size_t size) {
  Bytes frame{static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
  frame.insert(frame.end(), payload, payload + size);
  return SendAll(slot.card, frame.data(), frame.size());
}

bool ReceiveFrame(Slot& slot, Bytes* payload) {
  uint8_t length[2];
  if (!ReceiveAll(slot.card, length, 2)) return false;
  payload->resize(static_cast<size_t>(length[0]) << 8 | length[1]);
  return payload->empty() || ReceiveAll(slot.card, payload->data(), payload->size());
}

bool Control(Slot& slot, uint8_t code) {
  return SendFrame(slot, &code, 1);
}

// Takes in a waiting emulator and notices one that left (the card pulled).
void Refresh(State& s) {
  for (Slot& slot : s.slots) {
    if (slot.card == INVALID_SOCKET) {
      const SOCKET card = accept(slot.listener, nullptr, nullptr);
      if (card == INVALID_SOCKET) continue;
      u_long blocking = 0;
      ioctlsocket(card, FIONBIO, &blocking);
      BOOL yes = TRUE;
      setsockopt(card, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes);
      slot.card = card;
      ++slot.insertion;
      continue;
    }
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(slot.card, &readable);
    timeval now{0, 0};
    if (select(0, &readable, nullptr, nullptr, &now) == 1) {
      char byte;
      // The card never speaks unasked: readable means it went away.
      if (recv(slot.card, &byte, 1, MSG_PEEK) <= 0) Pull(slot);
    }
  }
}

// A card in the reader is powered and its ATR read, as a reader does when
// the card goes in; false (and the card is out) when it does not answer.
bool PowerOn(Slot& slot) {
  if (slot.powered) return true;
  Bytes atr;
  if (!Control(slot, kPowerOn) || !Control(slot, kSendAtr) || !ReceiveFrame(slot, &atr)) {
    Pull(slot);
    return false;
  }
  slot.atr = atr;
  slot.powered = true;
  return true;
}

DWORD ReaderState(const Slot& slot) {
  if (slot.card == INVALID_SOCKET) return SCARD_STATE_EMPTY;
  DWORD state = SCARD_STATE_PRESENT;
  if (slot.exclusive) state |= SCARD_STATE_EXCLUSIVE | SCARD_STATE_INUSE;
  if (slot.shared_users > 0) state |= SCARD_STATE_INUSE;
  return state;
}

int SlotOf(const wchar_t* reader) {
  for (size_t i = 0; i < kSlots; ++i) {
    if (reader != nullptr && wcscmp(reader, kReaderNames[i]) == 0) return static_cast<int>(i);
  }
  return -1;
}

// The handle's slot when its card is still the one it connected to.
LONG Live(State& s, SCARDHANDLE card, Handle** handle) {
  auto it = s.handles.find(card);
  if (it == s.handles.end()) return ERROR_INVALID_HANDLE;
  *handle = &it->second;
  const Slot& slot = s.slots[it->second.slot];
  if (slot.card == INVALID_SOCKET || slot.insertion != it->second.insertion) {
    return SCARD_W_REMOVED_CARD;
  }
  return SCARD_S_SUCCESS;
}

}  // namespace

extern "C" {

__declspec(dllexport) LONG WINAPI
    SCardEstablishContext(DWORD, LPCVOID, LPCVOID, LPSCARDCONTEXT context) {
  State& s = state();
  std::lock_guard guard(s.lock);
  if (context == nullptr) return SCARD_E_INVALID_PARAMETER;
  if (!Start(s)) return SCARD_E_NO_SERVICE;
  *context = static_cast<SCARDCONTEXT>(s.next_id++);
  s.contexts.insert(*context);
  return SCARD_S_SUCCESS;
}

__declspec(dllexport) LONG WINAPI SCardReleaseContext(SCARDCONTEXT context) {
  State& s = state();
  std::lock_guard guard(s.lock);
  return s.contexts.erase(context) == 1 ? SCARD_S_SUCCESS : SCARD_E_INVALID_HANDLE;
}

__declspec(dllexport) LONG WINAPI SCardIsValidContext(SCARDCONTEXT context) {
  State& s = state();
  std::lock_guard guard(s.lock);
  return s.contexts.count(context) == 1 ? SCARD_S_SUCCESS : SCARD_E_INVALID_HANDLE;
}

__declspec(dllexport) LONG WINAPI
    SCardListReadersW(SCARDCONTEXT context, LPCWSTR, LPWSTR readers, LPDWORD length) {
  State& s = state();
  std::lock_guard guard(s.lock);
  if (s.contexts.count(context) == 0) return SCARD_E_INVALID_HANDLE;
  if (length == nullptr) return SCARD_E_INVALID_PARAMETER;
  std::wstring list;
  for (const wchar_t* name : kReaderNames) list.append(name).push_back(L'\0');
  list.push_back(L'\0');
  const DWORD needed = static_cast<DWORD>(list.size());
  if (readers == nullptr) {
    *length = needed;
    return SCARD_S_SUCCESS;
  }
  if (*length < needed) {
    *length = needed;
    return SCARD_E_INSUFFICIENT_BUFFER;
  }
  std::memcpy(readers, list.data(), list.size() * sizeof(wchar_t));
  *length = needed;
  return SCARD_S_SUCCESS;
}

__declspec(dllexport) LONG WINAPI SCardGetStatusChangeW(SCARDCONTEXT context, DWORD timeout_ms,
                                                        LPSCARD_READERSTATEW states, DWORD count) {
  State& s = state();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    {
      std::lock_guard guard(s.lock);
      if (s.contexts.count(context) == 0) return SCARD_E_INVALID_HANDLE;
      Refresh(s);
      bool changed = false;
      for (DWORD i = 0; i < count; ++i) {
        const int slot = SlotOf(states[i].szReader);
        if (slot < 0) return SCARD_E_UNKNOWN_READER;
        Slot& reader = s.slots[static_cast<size_t>(slot)];
        if (reader.card != INVALID_SOCKET) PowerOn(reader);
        const DWORD now = ReaderState(reader);
        const DWORD known = states[i].dwCurrentState & ~SCARD_STATE_CHANGED;
        states[i].dwEventState = now;
        states[i].cbAtr = static_cast<DWORD>(std::min(reader.atr.size(), sizeof states[i].rgbAtr));
        std::memcpy(states[i].rgbAtr, reader.atr.data(), states[i].cbAtr);
        if (known == SCARD_STATE_UNAWARE || (known & 0xFFFF) != now) {
          states[i].dwEventState |= SCARD_STATE_CHANGED;
          changed = true;
        }
      }
      if (changed) return SCARD_S_SUCCESS;
    }
    if (timeout_ms != INFINITE && std::chrono::steady_clock::now() >= deadline) {
      return SCARD_E_TIMEOUT;
    }
    std::this_thread::sleep_for(kPollStep);
  }
}

__declspec(dllexport) LONG WINAPI
    SCardConnectW(SCARDCONTEXT context, LPCWSTR reader, DWORD share_mode, DWORD preferred_protocols,
                  LPSCARDHANDLE card, LPDWORD active_protocol) {
  State& s = state();
  std::lock_guard guard(s.lock);
  if (s.contexts.count(context) == 0) return SCARD_E_INVALID_HANDLE;
  if (card == nullptr || active_protocol == nullptr) return SCARD_E_INVALID_PARAMETER;
  Refresh(s);
  const int index = SlotOf(reader);
  if (index < 0) return SCARD_E_UNKNOWN_READER;
  Slot& slot = s.slots[static_cast<size_t>(index)];
  if (slot.card == INVALID_SOCKET) return SCARD_W_REMOVED_CARD;
  if ((preferred_protocols & (SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1)) == 0) {
    return SCARD_E_PROTO_MISMATCH;
  }
  const bool exclusive = share_mode == SCARD_SHARE_EXCLUSIVE;
  if (slot.exclusive || (exclusive && slot.shared_users > 0)) return SCARD_E_SHARING_VIOLATION;
  if (!PowerOn(slot)) return SCARD_W_REMOVED_CARD;
  if (exclusive) {
    slot.exclusive = true;
  } else {
    ++slot.shared_users;
  }
  const DWORD protocol =
      (preferred_protocols & SCARD_PROTOCOL_T1) != 0 ? SCARD_PROTOCOL_T1 : SCARD_PROTOCOL_T0;
  *card = static_cast<SCARDHANDLE>(s.next_id++);
  s.handles[*card] = Handle{static_cast<size_t>(index), slot.insertion, exclusive, protocol};
  *active_protocol = protocol;
  return SCARD_S_SUCCESS;
}

__declspec(dllexport) LONG WINAPI SCardDisconnect(SCARDHANDLE card, DWORD disposition) {
  State& s = state();
  std::lock_guard guard(s.lock);
  Handle* handle = nullptr;
  const LONG rc = Live(s, card, &handle);
  if (rc == ERROR_INVALID_HANDLE) return rc;
  if (rc == SCARD_S_SUCCESS) {
    Slot& slot = s.slots[handle->slot];
    if (handle->exclusive) {
      slot.exclusive = false;
    } else {
      --slot.shared_users;
    }
    if (disposition == SCARD_RESET_CARD) {
      Control(slot, kReset);
    } else if (disposition == SCARD_UNPOWER_CARD || disposition == SCARD_EJECT_CARD) {
      Control(slot, kPowerOff);
      slot.powered = false;
    }
  }
  s.handles.erase(card);
  return SCARD_S_SUCCESS;
}

__declspec(dllexport) LONG WINAPI
    SCardTransmit(SCARDHANDLE card, LPCSCARD_IO_REQUEST, LPCBYTE command, DWORD command_length,
                  LPSCARD_IO_REQUEST, LPBYTE response, LPDWORD response_length) {
  State& s = state();
  std::lock_guard guard(s.lock);
  Refresh(s);
  Handle* handle = nullptr;
  const LONG rc = Live(s, card, &handle);
  if (rc != SCARD_S_SUCCESS) return rc;
  if (command == nullptr || response == nullptr || response_length == nullptr ||
      command_length < 4) {
    return SCARD_E_INVALID_PARAMETER;
  }
  Slot& slot = s.slots[handle->slot];
  Bytes answer;
  if (!SendFrame(slot, command, command_length) || !ReceiveFrame(slot, &answer)) {
    Pull(slot);
    return SCARD_W_REMOVED_CARD;
  }
  if (answer.size() > *response_length) {
    *response_length = static_cast<DWORD>(answer.size());
    return SCARD_E_INSUFFICIENT_BUFFER;
  }
  std::memcpy(response, answer.data(), answer.size());
  *response_length = static_cast<DWORD>(answer.size());
  return SCARD_S_SUCCESS;
}

__declspec(dllexport) LONG WINAPI
    SCardStatusW(SCARDHANDLE card, LPWSTR reader_names, LPDWORD names_length, LPDWORD card_state,
                 LPDWORD protocol, LPBYTE atr, LPDWORD atr_length) {
  State& s = state();
  std::lock_guard guard(s.lock);
  Refresh(s);
  Handle* handle = nullptr;
  const LONG rc = Live(s, card, &handle);
  if (rc != SCARD_S_SUCCESS) return rc;
  const Slot& slot = s.slots[handle->slot];
  const std::wstring name = std::wstring(kReaderNames[handle->slot]) + L'\0' + L'\0';
  if (names_length != nullptr) {
    if (reader_names != nullptr && *names_length >= name.size()) {
      std::memcpy(reader_names, name.data(), name.size() * sizeof(wchar_t));
    }
    *names_length = static_cast<DWORD>(name.size());
  }
  if (card_state != nullptr) *card_state = SCARD_SPECIFIC;
  if (protocol != nullptr) *protocol = handle->protocol;
  if (atr_length != nullptr) {
    if (atr != nullptr && *atr_length >= slot.atr.size()) {
      std::memcpy(atr, slot.atr.data(), slot.atr.size());
    }
    *atr_length = static_cast<DWORD>(slot.atr.size());
  }
  return SCARD_S_SUCCESS;
}

}  // extern "C"
