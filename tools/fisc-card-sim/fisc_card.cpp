/*
 * Emulates the card's side of the APDU exchange over a CardImage that it owns and changes. Process
 * parses a short command, checks CLA, and dispatches on INS to a handler. The handlers share
 * session state: whether the application is selected, the current file's index, and the PIN and
 * key flags, all reset by PowerOn. File reads and writes go through Denied, which maps a file's
 * Access to a refusing status word. PIN tries, written records and the sequence number change the
 * image itself, so they survive power cycles for as long as the object lives.
 */
#include "fisc_card.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include "card_tac.h"

namespace fisc_sim {

namespace {

constexpr uint8_t kAid[] = {0xA0, 0x00, 0x00, 0x01, 0x72, 0x95, 0x00, 0x01};
constexpr uint8_t kRecordNumberInP1 = 0x04;
constexpr size_t kRecordHeader = 2;
constexpr size_t kDefaultChallenge = 8;

Bytes WithStatus(Bytes data, uint16_t sw) {
  data.push_back(static_cast<uint8_t>(sw >> 8));
  data.push_back(static_cast<uint8_t>(sw & 0xFF));
  return data;
}

// Le absent or 0 means 256, the most a short response can carry.
size_t Expected(const std::optional<int>& le) {
  return le && *le != 0 ? *le : 256;
}

}  // namespace

Bytes StatusOnly(uint16_t sw) {
  return WithStatus({}, sw);
}

// The card starts in the same state as after a power cycle.
FiscCard::FiscCard(CardImage image) : image_(std::move(image)) {
  PowerOn();
}

void FiscCard::PowerOn() {
  powered_ = true;
  application_selected_ = image_.has_application && image_.application_selected_at_power_on;
  current_ = -1;
  pin_verified_ = false;
  key_authenticated_ = false;
}

void FiscCard::PowerOff() {
  // The reset goes through PowerOn, so session state after power-off matches a fresh power-on;
  // only powered_ differs.
  PowerOn();
  powered_ = false;
}

std::string FiscCard::current_file() const {
  if (current_ < 0) return "none";
  char text[8];
  // current_ indexes image_.files, so file id 0x1001 prints as "1001".
  std::snprintf(text, sizeof(text), "%04X", image_.files[static_cast<size_t>(current_)].id);
  return text;
}

std::string FiscCard::icc_seq_no() const {
  char text[16];
  // Zero-padded to 8 digits: 42 prints as "00000042".
  std::snprintf(text, sizeof(text), "%08u", static_cast<unsigned>(image_.icc_seq_no));
  return text;
}

int FiscCard::FindFile(uint16_t id) const {
  for (size_t i = 0; i < image_.files.size(); ++i) {
    if (image_.files[i].id == id) return static_cast<int>(i);
  }
  return -1;
}

ElementaryFile* FiscCard::CurrentFile() {
  return current_ < 0 ? nullptr : &image_.files[static_cast<size_t>(current_)];
}

std::optional<uint16_t> FiscCard::Denied(Access access) const {
  switch (access) {
    case Access::kAlways:
      return std::nullopt;
    case Access::kNever:
      return kSwSecurityNotSatisfied;
    case Access::kVerifiedPin:
      // A locked PIN wins over an earlier successful VERIFY.
      if (image_.pin_tries == 0) return kSwPinLocked;
      return pin_verified_ ? std::nullopt : std::optional<uint16_t>(kSwPinNotVerified);
    case Access::kAuthenticatedKey:
      return key_authenticated_ ? std::nullopt : std::optional<uint16_t>(kSwSecurityNotSatisfied);
  }
  return kSwSecurityNotSatisfied;
}

// Ignores session state; only files that are never readable, such as the PIN file, are withheld.
std::optional<Bytes> FiscCard::StoredRecord(uint16_t file_id, int record) const {
  int index = FindFile(file_id);
  if (index < 0) return std::nullopt;
  const ElementaryFile& file = image_.files[static_cast<size_t>(index)];
  if (file.read == Access::kNever || record < 1 || record > static_cast<int>(file.records.size())) {
    return std::nullopt;
  }
  return file.records[static_cast<size_t>(record - 1)];
}

Bytes FiscCard::Process(std::span<const uint8_t> apdu) {
  // Fewer than 4 bytes cannot hold CLA, INS, P1 and P2.
  if (apdu.size() < 4) return StatusOnly(kSwWrongLength);
  Command c{apdu[0], apdu[1], apdu[2], apdu[3], {}, std::nullopt};
  // Short APDU cases: 4 bytes (no data, no Le), 5 (Le), 5+Lc (data), 6+Lc (data and Le).
  if (apdu.size() == 5) {
    c.le = apdu[4];
  } else if (apdu.size() > 5) {
    size_t lc = apdu[4];
    // 00 A4 00 00 02 10 01 is 7 bytes = 5+Lc with no Le; one more trailing byte makes 6+Lc with
    // that byte as Le. Lc 0 followed by more bytes is refused.
    if (lc == 0 || (apdu.size() != 5 + lc && apdu.size() != 6 + lc)) {
      return StatusOnly(kSwWrongLength);
    }
    c.data = apdu.subspan(5, lc);
    if (apdu.size() == 6 + lc) c.le = apdu.back();
  }
  // Only CLA 00 is served; any other class is refused before INS is looked at.
  if (c.cla != 0x00) return StatusOnly(kSwClaNotSupported);

  using Handler = Bytes (FiscCard::*)(const Command&);
  static constexpr struct {
    uint8_t ins;
    Handler run;
  } kHandlers[] = {
      {0xA4, &FiscCard::Select},       {0xB2, &FiscCard::ReadRecord},
      {0xB0, &FiscCard::ReadBinary},   {0x20, &FiscCard::Verify},
      {0xD2, &FiscCard::WriteRecord},  {0xE2, &FiscCard::ComputeTac},
      {0x86, &FiscCard::GetChallenge}, {0x82, &FiscCard::AuthenticateKey},
  };
  // Linear search of the table; an INS that is not listed falls through to the refusal below.
  for (const auto& handler : kHandlers) {
    if (handler.ins == c.ins) return (this->*handler.run)(c);
  }
  return StatusOnly(kSwInsNotSupported);
}

Bytes FiscCard::Select(const Command& c) {
  // P2 00 and 0C are both accepted and both get a status-only answer.
  if (c.p2 != 0x00 && c.p2 != 0x0C) return StatusOnly(kSwWrongP1P2);
  // Selecting by name needs the data to equal the AID exactly; it enters the application and
  // leaves no current file.
  if (c.p1 == 0x04) {
    bool ours = image_.has_application &&
                std::equal(c.data.begin(), c.data.end(), std::begin(kAid), std::end(kAid));
    if (!ours) return StatusOnly(kSwFileNotFound);
    application_selected_ = true;
    current_ = -1;
    return StatusOnly(kSwOk);
  }
  if (c.p1 != 0x00 && c.p1 != 0x02) return StatusOnly(kSwWrongP1P2);
  if (c.data.size() != 2) return StatusOnly(kSwWrongLength);
  // The elementary files live in the application; before it is selected
  // the card sits in its master file and finds none of them.
  int index =
      application_selected_ ? FindFile(static_cast<uint16_t>(c.data[0] << 8 | c.data[1])) : -1;
  if (index < 0) return StatusOnly(kSwFileNotFound);
  current_ = index;
  return StatusOnly(kSwOk);
}

Bytes FiscCard::ReadRecord(const Command& c) {
  if (c.p2 != kRecordNumberInP1) return StatusOnly(kSwWrongP1P2);
  ElementaryFile* file = CurrentFile();
  if (file == nullptr) return StatusOnly(kSwNoCurrentFile);
  if (auto sw = Denied(file->read)) return StatusOnly(*sw);
  // P1 is the record number, and record 0 is refused.
  if (c.p1 < 1 || c.p1 > file->records.size()) return StatusOnly(kSwRecordNotFound);
  const Bytes& record = file->records[c.p1 - 1u];
  // The whole stored record, header included, is cut to Le: Le 10 on a 32-byte record returns 10
  // bytes.
  Bytes data(record.begin(), record.begin() + std::min(record.size(), Expected(c.le)));
  return WithStatus(std::move(data), kSwOk);
}

Bytes FiscCard::ReadBinary(const Command& c) {
  if (c.p1 & 0x80) return StatusOnly(kSwWrongP1P2);
  ElementaryFile* file = CurrentFile();
  if (file == nullptr) return StatusOnly(kSwNoCurrentFile);
  if (auto sw = Denied(file->read)) return StatusOnly(*sw);
  // With bit 7 of P1 clear, P1 and P2 form a 15-bit offset. An offset equal to the size returns no
  // data with 9000.
  size_t offset = static_cast<size_t>(c.p1 << 8 | c.p2);
  if (offset > file->binary.size()) return StatusOnly(kSwWrongOffset);
  size_t count = std::min(file->binary.size() - offset, Expected(c.le));
  Bytes data(file->binary.begin() + offset, file->binary.begin() + offset + count);
  return WithStatus(std::move(data), kSwOk);
}

Bytes FiscCard::Verify(const Command& c) {
  if (c.p1 != 0x00 || c.p2 != 0x10) return StatusOnly(kSwWrongP1P2);
  if (c.data.size() != 8) return StatusOnly(kSwWrongLength);
  if (!application_selected_) return StatusOnly(kSwConditionsNotSatisfied);
  if (image_.pin_tries == 0) return StatusOnly(kSwPinLocked);
  const Bytes& stored = image_.files[static_cast<size_t>(FindFile(kPinFile))].records[0];
  // Compares against the body of the PIN file's record 1, header skipped; the data must match all
  // 8 bytes.
  if (std::equal(c.data.begin(), c.data.end(), stored.begin() + kRecordHeader, stored.end())) {
    // Success restores the full try count.
    image_.pin_tries = image_.max_pin_tries;
    pin_verified_ = true;
    return StatusOnly(kSwOk);
  }
  pin_verified_ = false;
  // The try that uses up the last one locks the card and says so.
  return StatusOnly(--image_.pin_tries == 0 ? kSwPinLocked : kSwPinWrong);
}

Bytes FiscCard::WriteRecord(const Command& c) {
  if (c.p2 != kRecordNumberInP1) return StatusOnly(kSwWrongP1P2);
  if (c.data.empty()) return StatusOnly(kSwWrongLength);
  ElementaryFile* file = CurrentFile();
  if (file == nullptr) return StatusOnly(kSwNoCurrentFile);
  if (auto sw = Denied(file->write)) return StatusOnly(*sw);
  if (c.p1 < 1 || c.p1 > file->records.size()) return StatusOnly(kSwRecordNotFound);
  // The data replaces the record's body from its first byte; the 2-byte
  // header stays and gives the new body length.
  Bytes& record = file->records[c.p1 - 1u];
  // A record never shrinks: a 10-byte write over a 30-byte body replaces the first 10 bytes and
  // keeps the rest, so the length byte stays 30.
  record.resize(std::max(record.size(), kRecordHeader + c.data.size()));
  std::copy(c.data.begin(), c.data.end(), record.begin() + kRecordHeader);
  // The number byte is rewritten to P1, even over a header set by a Record<n> override.
  record[0] = c.p1;
  record[1] = static_cast<uint8_t>(record.size() - kRecordHeader);
  return StatusOnly(kSwOk);
}

Bytes FiscCard::ComputeTac(const Command& c) {
  if (c.p1 != 0x10 || c.p2 != 0x80) return StatusOnly(kSwWrongP1P2);
  if (c.data.empty()) return StatusOnly(kSwWrongLength);
  if (!application_selected_) return StatusOnly(kSwConditionsNotSatisfied);
  if (image_.tac_needs_pin) {
    if (auto sw = Denied(Access::kVerifiedPin)) return StatusOnly(*sw);
  }
  // The sequence number moves on before the TAC is computed, wrapping from 99999999 to 0, and
  // stays changed in the image.
  image_.icc_seq_no = (image_.icc_seq_no + 1) % 100000000;
  std::string seq = icc_seq_no();
  auto tac = ComputeCardTac(image_.card_key, seq, c.data);
  // Response: format byte, sequence number (8 ASCII digits), key version
  // (2 bytes), TAC (8 bytes).
  Bytes data = {0x01};
  data.insert(data.end(), seq.begin(), seq.end());
  data.insert(data.end(), {'K', '1'});
  data.insert(data.end(), tac.begin(), tac.end());
  return WithStatus(std::move(data), kSwOk);
}

Bytes FiscCard::GetChallenge(const Command& c) {
  if (c.p1 != 0x00 || c.p2 != 0x00) return StatusOnly(kSwWrongP1P2);
  // Unlike Expected, an absent or zero Le here gives 8 bytes, not 256.
  size_t count = c.le && *c.le != 0 ? static_cast<size_t>(*c.le) : kDefaultChallenge;
  static std::random_device source;
  Bytes data(count);
  for (uint8_t& b : data) b = static_cast<uint8_t>(source());
  last_random_ = data;
  return WithStatus(std::move(data), kSwOk);
}

Bytes FiscCard::AuthenticateKey(const Command& c) {
  if (c.p1 != 0x00 || c.p2 != 0x20) return StatusOnly(kSwWrongP1P2);
  if (c.data.size() != image_.auth_key.size()) return StatusOnly(kSwWrongLength);
  // A refused key also clears an earlier successful authentication.
  key_authenticated_ = std::equal(c.data.begin(), c.data.end(), image_.auth_key.begin());
  // A refused key is answered 66 02, which the card session tests for.
  return StatusOnly(key_authenticated_ ? kSwOk : kSwKeyRefused);
}

}  // namespace fisc_sim
