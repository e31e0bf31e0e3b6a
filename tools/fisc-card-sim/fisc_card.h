// The FISC chip card itself: answers command APDUs from the contents of a
// card file and keeps what a card keeps between commands (selection, PIN
// try counter and verification, key authentication, ICC sequence number).
// Knows nothing of sockets or readers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "card_file.h"
#include "sim_bytes.h"

namespace fisc_sim {

// Status words the card answers with.
enum Sw : uint16_t {
  kSwOk = 0x9000,
  kSwKeyRefused = 0x6602,
  kSwPinWrong = 0x6608,
  kSwPinNotVerified = 0x6610,
  kSwPinLocked = 0x6620,
  kSwWrongLength = 0x6700,
  kSwSecurityNotSatisfied = 0x6982,
  kSwConditionsNotSatisfied = 0x6985,
  kSwNoCurrentFile = 0x6986,
  kSwReaderCancelled = 0x69F0,
  kSwFileNotFound = 0x6A82,
  kSwRecordNotFound = 0x6A83,
  kSwWrongP1P2 = 0x6A86,
  kSwWrongOffset = 0x6B00,
  kSwInsNotSupported = 0x6D00,
  kSwClaNotSupported = 0x6E00,
};

Bytes StatusOnly(uint16_t sw);

class FiscCard {
 public:
  explicit FiscCard(CardImage image);

  const Bytes& Atr() const { return image_.atr; }
  const CardImage& image() const { return image_; }

  // Power on, warm reset and a fresh insertion all start a new power cycle:
  // selection, PIN verification and key authentication are forgotten.
  void PowerOn();
  void PowerOff();
  bool powered() const { return powered_; }

  // One command APDU in, its response APDU (data and status word) out.
  Bytes Process(std::span<const uint8_t> command);

  int pin_tries() const { return image_.pin_tries; }
  bool pin_verified() const { return pin_verified_; }
  bool key_authenticated() const { return key_authenticated_; }
  bool application_selected() const { return application_selected_; }
  std::string current_file() const;
  std::string icc_seq_no() const;
  const Bytes& last_random() const { return last_random_; }

  // A record as it is stored, for the control socket; never the PIN file.
  std::optional<Bytes> StoredRecord(uint16_t file_id, int record) const;

 private:
  struct Command {
    uint8_t cla, ins, p1, p2;
    std::span<const uint8_t> data;
    std::optional<int> le;  // 0 stands for 256
  };

  Bytes Select(const Command& c);
  Bytes ReadRecord(const Command& c);
  Bytes ReadBinary(const Command& c);
  Bytes Verify(const Command& c);
  Bytes WriteRecord(const Command& c);
  Bytes ComputeTac(const Command& c);
  Bytes GetChallenge(const Command& c);
  Bytes AuthenticateKey(const Command& c);

  int FindFile(uint16_t id) const;
  ElementaryFile* CurrentFile();
  std::optional<uint16_t> Denied(Access access) const;

  CardImage image_;
  bool powered_ = false;
  bool application_selected_ = false;
  int current_ = -1;  // index into image_.files
  bool pin_verified_ = false;
  bool key_authenticated_ = false;
  Bytes last_random_;
};

}  // namespace fisc_sim
