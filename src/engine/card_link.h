// The one routine through which card operations exchange a command APDU
// with the card: a side-effect-free exchange that gives its outcome as a
// value, and TransmitApdu, which adds what the page sees of an exchange.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/card_session.h"

namespace qvl {

// A short command APDU as bytes: CLA INS P1 P2, then Lc and the data when
// there is data (at most 255 bytes), then Le when given.
class Apdu {
 public:
  static constexpr size_t kMaxData = 255;
  static constexpr size_t kMaxSize = 4 + 1 + kMaxData + 1;

  constexpr Apdu(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2,
                 std::span<const uint8_t> data = {}, std::optional<uint8_t> le = std::nullopt)
      : bytes_{cla, ins, p1, p2} {
    size_ = 4;
    if (!data.empty()) {
      const size_t count = std::min(data.size(), kMaxData);
      bytes_[size_++] = static_cast<uint8_t>(count);
      for (size_t i = 0; i < count; ++i) bytes_[size_++] = data[i];
    }
    if (le) bytes_[size_++] = *le;
  }

  constexpr std::span<const uint8_t> bytes() const { return {bytes_.data(), size_}; }
  // The command data after Lc (none when the command has no Lc).
  constexpr std::span<const uint8_t> data() const {
    if (size_ <= 5) return {};
    return {bytes_.data() + 5, bytes_[4]};
  }
  // True for a command built as a SecretApdu, and for every copy of one:
  // its data is never shown anywhere, whatever its instruction.
  constexpr bool secret() const { return secret_; }
  // Overwrites the command: it may have carried a PIN block or a key.
  void Wipe();

 protected:
  struct Secret {};
  constexpr Apdu(Secret, uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2,
                 std::span<const uint8_t> data, std::optional<uint8_t> le)
      : Apdu(cla, ins, p1, p2, data, le) {
    secret_ = true;
  }

 private:
  std::array<uint8_t, kMaxSize> bytes_{};
  size_t size_ = 0;
  bool secret_ = false;
};

// A command carrying a secret (a PIN block, a key): marked secret, and
// wiped when it goes.
class SecretApdu : public Apdu {
 public:
  SecretApdu(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, std::span<const uint8_t> data = {},
             std::optional<uint8_t> le = std::nullopt)
      : Apdu(Secret{}, cla, ins, p1, p2, data, le) {}
  SecretApdu(SecretApdu&& other) noexcept : Apdu(other) { other.Wipe(); }
  SecretApdu(const SecretApdu&) = delete;
  SecretApdu& operator=(const SecretApdu&) = delete;
  SecretApdu& operator=(SecretApdu&&) = delete;
  ~SecretApdu() { Wipe(); }
};

// What one exchange gave: the exchange's own PC/SC code (0 when the card
// answered), and with an answer the status word as a number and the
// response bytes, status word included, at most kResponseMax. A response
// shorter than a status word is no answer: kScardUnexpected, a card error,
// never a success. The bytes are wiped when the value goes: a response may
// carry protected values.
struct CardExchange {
  int32_t rc = 0;
  uint16_t status = 0;
  uint32_t length = 0;
  std::array<uint8_t, kResponseMax> response{};

  CardExchange() = default;
  CardExchange(const CardExchange&) = default;
  CardExchange& operator=(const CardExchange&) = default;
  ~CardExchange();

  bool answered() const { return rc == 0; }
  std::span<const uint8_t> Response() const { return {response.data(), length}; }
  // The data without the status word: what record fields are cut from.
  std::span<const uint8_t> Data() const { return {response.data(), length > 2 ? length - 2 : 0}; }
};

// False for 00 00, which no card sends and which the result table would
// read as success: a response of zero bytes is no outcome of the command,
// so it is a card error. Every other status is the card's word and is
// reported as its value.
constexpr bool IsStatusWord(uint16_t status) {
  return status != 0x0000;
}

// Sends the command on the session's card handle and changes nothing in the
// session; without a card handle the exchange fails with the platform's
// invalid-handle code.
CardExchange ExchangeApdu(const CardSession& session, const Apdu& command);

// ExchangeApdu, then what the page sees of it: returns 0 on success, the raw
// PC/SC code when the exchange itself failed (nothing recorded,
// ResponseBuffer and shSW12 unchanged), otherwise RecordResult of the status
// word (66 02 in the first two bytes counts as success without recording;
// the status 00 00 records kScardUnexpected).
int32_t TransmitApdu(CardSession& session, const Apdu& command);

// Makes an exchange's answer the session's last response (ResponseBuffer,
// ResponseLength); an exchange without an answer changes nothing.
void KeepResponse(CardSession& session, const CardExchange& exchange);

// The response of the last successful exchange (at most 272 bytes),
// status word included.
inline std::span<const uint8_t> Response(const CardSession& session) {
  return {session.ResponseBuffer.data(), session.ResponseLength};
}

// The data of the last response, status word excluded: what record fields
// are cut from. A field beyond it reads as zero bytes (the cutting helpers
// never read past the span), so a short record can neither leak its status
// word into a field nor make a read run past what the card sent.
inline std::span<const uint8_t> ResponseData(const CardSession& session) {
  const uint32_t length = session.ResponseLength > 2 ? session.ResponseLength - 2 : 0;
  return {session.ResponseBuffer.data(), length};
}

// One exchange whose outcome is recorded as the operation's result (result
// code and ErrorInfo).
inline int32_t RecordedExchange(CardSession& session, const Apdu& command) {
  return session.RecordResult(TransmitApdu(session, command));
}

// The first two bytes of a response, zero where it is shorter.
std::array<uint8_t, 2> LeadingBytes(std::span<const uint8_t> response);
inline std::array<uint8_t, 2> LeadingBytes(const CardSession& session) {
  return LeadingBytes(Response(session));
}

// True when the last response carried data besides the status word.
inline bool ResponseHasData(const CardSession& session) {
  return session.ResponseLength > 2;
}

}  // namespace qvl
