/*
 * Implements the session's setup and teardown, result recording and the shared record through
 * which processes of one user pass a card handle, reader name, verified PIN, card number and a
 * key. PublishSharedRecord packs integers little-endian and texts into fixed fields of one record
 * and writes it to the store. AdoptSharedRecord reads that record at construction and fills only
 * values the session does not yet have. Both do nothing under the ActiveX host or without a store.
 */
#include "engine/card_session.h"

#include <array>
#include <cstring>

#include "base/text_helpers.h"
#include "engine/protected_store.h"
#include "engine/result_codes.h"
#include "engine/shared_record.h"

namespace qvl {
namespace {

// Little-endian: 0x12345678 is stored as 78 56 34 12, and GetU32 reads it back in the same order.
void PutU32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetU32(const uint8_t* at) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(at[i]) << (8 * i);
  return value;
}

// A value too long for its field is written empty rather than cut, so that
// a reader never adopts a truncated PIN, name or key.
void PutText(uint8_t* record, shared_record::TextField field, const std::string& text) {
  // Keeping size below width leaves at least one zero byte in the field. With width 9, an
  // 8-character value is written, while a 9-character one leaves the field all zero.
  if (text.size() < field.width) std::memcpy(record + field.offset, text.data(), text.size());
}

std::string GetText(const uint8_t* record, shared_record::TextField field) {
  // Reads at most width-1 characters, the longest text PutText ever writes.
  return TextField({record, shared_record::kRecordSize}, field.offset, field.width - 1);
}

void AdoptText(std::string& value, const uint8_t* record, shared_record::TextField field) {
  // Only an empty value is filled, so what this process already set takes precedence over the
  // record.
  if (value.empty()) value = GetText(record, field);
}

}  // namespace

CardSession::CardSession(SessionPorts ports, Settings settings)
    : ports_(ports), settings_(std::move(settings)) {
  // 1. Texts empty, counters 0, flags clear, ResponseLength 272: the member
  //    initialisers.
  // 2. Protected store values.
  KeyCharTable = settings_.key_char_table;
  NonoKey.clear();
  ChainText = kChainText;
  FixedKey = settings_.fixed_key;
  KeyCipherAtConstruction(*this);
  // 3.
  ActiveProtocol = kProtocolT1;
  // 4.
  AccountNo.fill(kZeroAccount);
  AuthInBankNo.fill(kZeroBankNo);
  AuthInAccountNo.fill(kZeroAccount);
  // 5.
  CardIsActive.clear();
  CardType = 0;
  ReaderType = 0;
  ReaderCount = 0;
  ValueTAC.clear();
  Value.clear();
  // 6.
  AdoptSharedRecord();
}

CardSession::~CardSession() {
  // These strings hold the PIN and keys, so they are overwritten before the session goes.
  SecureWipe(VerifiedPin);
  SecureWipe(WorkKey);
  SecureWipe(NonoKey);
  SecureWipe(SessionKey);
}

int32_t CardSession::RecordResult(int32_t raw) {
  RecordedResult recorded = ClassifyResult(raw);
  // ErrorInfo is replaced on every call, including a success, so it always describes the latest
  // recorded step.
  ErrorInfo = std::move(recorded.message);
  return recorded.code;
}

void CardSession::SetErrorInfo(std::string_view text) {
  // Text longer than kErrorInfoMax is cut, not rejected.
  ErrorInfo.assign(text.substr(0, kErrorInfoMax));
}

void CardSession::PublishSharedRecord() {
  // The record is built in a zeroed array, so unset fields and unused text bytes read as zero.
  if (HostKind == kHostActiveX || ports_.shared == nullptr) return;
  std::array<uint8_t, shared_record::kRecordSize> record{};
  PutU32(&record[shared_record::kContextOffset], static_cast<uint32_t>(Context.value_or(0)));
  PutU32(&record[shared_record::kCardOffset], static_cast<uint32_t>(Card.value_or(0)));
  PutU32(&record[shared_record::kReaderTypeOffset], static_cast<uint32_t>(ReaderType));
  PutText(record.data(), shared_record::kVerifiedPin, VerifiedPin);
  PutText(record.data(), shared_record::kReaderName, ReaderName);
  PutText(record.data(), shared_record::kNonoKey, NonoKey);
  PutText(record.data(), shared_record::kCardNo, CardNo);
  // The record holds the verified PIN, so the local copy is wiped right after the write.
  ports_.shared->Write(record);
  SecureWipe(record.data(), record.size());
}

void CardSession::AdoptSharedRecord() {
  if (HostKind == kHostActiveX || ports_.shared == nullptr) return;
  std::array<uint8_t, shared_record::kRecordSize> record{};
  // When the read fails, the session keeps its constructed values unchanged.
  if (!ports_.shared->Read(record)) return;
  const uint8_t* view = record.data();
  if (!Context) Context = GetU32(view + shared_record::kContextOffset);
  if (!Card) Card = GetU32(view + shared_record::kCardOffset);
  // A ReaderType of 0 counts as not yet set; any other value is kept.
  if (ReaderType == 0) {
    ReaderType = static_cast<int32_t>(GetU32(view + shared_record::kReaderTypeOffset));
  }
  AdoptText(VerifiedPin, view, shared_record::kVerifiedPin);
  AdoptText(ReaderName, view, shared_record::kReaderName);
  AdoptText(NonoKey, view, shared_record::kNonoKey);
  AdoptText(CardNo, view, shared_record::kCardNo);
  SecureWipe(record.data(), record.size());
}

std::string CardSession::StoredText(std::optional<std::string_view> text) {
  // Characters from the first NUL on are dropped, and an absent text becomes the empty string.
  return text ? std::string(UpToNul(*text)) : std::string();
}

void CardSession::WriteAmount(std::optional<std::string_view> text) {
  if (!text) return;
  const std::string_view t = UpToNul(*text);
  // Text over 20 characters changes neither AmountValue nor Amount.
  if (t.size() > 20) return;
  // Leading white space, an optional sign, then digits (strtol's reading,
  // held to int32 by saturating rather than overflowing).
  size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || (t[i] >= '\t' && t[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  int64_t value = 0;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
    value = value * 10 + (t[i] - '0');
    // Holding the value at INT32_MAX+1 lets "-2147483648" negate to exactly INT32_MIN, while
    // "+2147483648" or longer digit runs clamp to INT32_MAX below.
    if (value > INT32_MAX) value = int64_t{INT32_MAX} + 1;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  AmountValue = static_cast<int32_t>(value);
  // Right-aligned in 12 characters filled with '0', then "00".
  std::string padded = t.size() < 12 ? std::string(12 - t.size(), '0') : std::string();
  padded.append(t);
  padded.append("00");
  Amount = std::move(padded);
}

}  // namespace qvl
