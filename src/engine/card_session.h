// The one card session of the process: every value the page can read or
// set, the result recording, and the shared record with other browser
// processes. Card operations live in their own units (readers, card link,
// basic data, ...) as functions of the session.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/rijndael.h"
#include "engine/pcsc_port.h"
#include "engine/settings.h"
#include "engine/shared_store.h"

namespace qvl {

class CardTrace;
class Clock;
class PromptPort;

inline constexpr size_t kResponseMax = 272;      // bytes accepted from the card
inline constexpr size_t kApduBufferSize = 1024;  // the response buffer
inline constexpr const char kZeroAccount[] = "0000000000000000";
inline constexpr const char kZeroBankNo[] = "00000000";

// Host kinds passed to ConnectDriver.
inline constexpr int32_t kHostActiveX = 1;
inline constexpr int32_t kHostNpapi = 2;

// Reader types the page sets with SetReaderType.
inline constexpr int32_t kOrdinaryReader = 1;     // the PIN is typed on the computer
inline constexpr int32_t kPadReader = 2;          // second generation: the PIN on its pad
inline constexpr int32_t kComputerPinReader = 3;  // second generation, the PIN from the computer

// What the session talks to; each may be replaced by a test double.
struct SessionPorts {
  PcscPort* pcsc = nullptr;
  SharedStore* shared = nullptr;  // null: no store (nothing published or adopted)
  PromptPort* prompts = nullptr;
  Clock* clock = nullptr;
  CardTrace* trace = nullptr;  // null: the exchanges with the card are not traced
};

class CardSession {
 public:
  CardSession(SessionPorts ports, Settings settings);
  CardSession(const CardSession&) = delete;
  CardSession& operator=(const CardSession&) = delete;
  ~CardSession();

  // Maps a raw code to the result code, replaces ErrorInfo, returns it.
  int32_t RecordResult(int32_t raw);
  // Sets ErrorInfo to a message written directly (not through the table).
  void SetErrorInfo(std::string_view text);

  // Shared record with other processes of this user.
  void PublishSharedRecord();
  void AdoptSharedRecord();

  // Property writes with a rule of their own; the others store the text up
  // to its first NUL (absent text stores the empty text).
  void WriteAmount(std::optional<std::string_view> text);
  static std::string StoredText(std::optional<std::string_view> text);

  const Settings& settings() const { return settings_; }
  SessionPorts& ports() { return ports_; }
  const SessionPorts& ports() const { return ports_; }
  PcscPort& pcsc() { return *ports_.pcsc; }

  // ---- process-wide values ----
  std::optional<PcscContext> Context;  // PC/SC context, none at start
  std::optional<PcscHandle> Card;      // card handle, none at start
  // True while Card was connected by this process (an adopted handle of
  // another process is not a connection here).
  bool CardConnectedHere = false;
  int32_t ReaderType = 0;
  std::string ReaderName;
  int32_t HostKind = 0;
  std::string ErrorInfo;
  int32_t CardActiveState = 0;
  std::string VerifiedPin;
  bool PinVerified = false;
  bool PinPadVerified = false;  // an inquiry confirmed on a reader pad
  std::string CardNo;
  std::string SessionKey;
  std::string NonoKey;
  std::string WorkKey;

  // ---- session record, in declaration order ----
  int32_t ReaderCount = 0;
  std::array<std::string, 10> Reader;
  bool ReaderInsertFlag = false;
  uint32_t ActiveProtocol = kProtocolT1;
  bool CardChangeFlag = false;
  std::string CardRemark;
  std::string IssuerBankNo;
  int32_t AccountCount = 0;
  std::array<std::string, 8> AccountNo;
  std::string MasterAccountNo;
  int32_t AuthInCount = 0;
  std::array<std::string, 8> AuthInBankNo;
  std::array<std::string, 8> AuthInAccountNo;
  std::string RandomNo;
  std::string SessionTAC;
  std::string FdId, FdChkCode, AccountNoInput, InBankNo, InAccountNo, FeeType;
  std::string AgentBankNo;
  std::string Amount;
  std::string PCode, ServerDateTime;
  std::string IccSeqNo, EncTAC;
  std::array<std::string, 10> TACLog;
  std::string shSW12;
  std::string CardTAC;
  std::string FeeName;
  int32_t AmountValue = 0;
  std::string Kind, AccountName, MerchantId, TxnName, TxnType, Channel;
  std::string FixedKey;
  uint32_t ResponseLength = kResponseMax;
  std::array<uint8_t, kApduBufferSize> ResponseBuffer{};
  std::string KeyCharTable;
  std::string ChainText;
  CRijndael Cipher;
  std::string Key;
  std::string CardIsActive;
  int32_t CardType = 0;
  std::string InAccountNoShow, fNewPin;
  std::string ValueTAC, Value;

 private:
  SessionPorts ports_;
  Settings settings_;
};

// The chain block given to every keying of the cipher (it has no effect:
// all use of the cipher is ECB).
inline constexpr const char kChainText[] = "qvl-chain-block!";

}  // namespace qvl
