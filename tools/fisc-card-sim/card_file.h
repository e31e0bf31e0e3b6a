// A card's contents as the card file describes them: the FISC application's
// elementary files with their records, the PIN and its try counter, the
// keys, the ICC sequence number, and what the reader's user does by default.
// The file format is described in tests/cards/README.md.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim_bytes.h"
#include "sim_control.h"

namespace fisc_sim {

inline constexpr uint16_t kBasicDataFile = 0x1001;
inline constexpr uint16_t kInboundFile = 0x1002;
inline constexpr uint16_t kLogFile = 0x1080;
inline constexpr uint16_t kActivationFile = 0x0002;
inline constexpr uint16_t kPinFile = 0x00C2;

// Who may read or write a file.
enum class Access {
  kAlways,
  kNever,
  kVerifiedPin,       // after a successful VERIFY in this power cycle
  kAuthenticatedKey,  // after a successful key authentication in this power cycle
};

struct ElementaryFile {
  uint16_t id = 0;
  Access read = Access::kAlways;
  Access write = Access::kAuthenticatedKey;
  std::vector<Bytes> records;  // record n at index n-1, each with its 2-byte header
  Bytes binary;                // what READ BINARY reads
};

struct CardImage {
  std::string source;  // the file it was loaded from
  Bytes atr;
  bool has_application = true;
  bool application_selected_at_power_on = false;
  std::vector<ElementaryFile> files;
  int max_pin_tries = 3;
  int pin_tries = 3;
  std::array<uint8_t, 16> card_key{};
  std::array<uint8_t, 8> auth_key{};
  uint32_t icc_seq_no = 0;
  bool tac_needs_pin = true;
  ReaderUser reader;
};

// PIN block: the PIN's digits as nibbles, then 'F' nibbles up to 8 bytes.
Bytes PinBlock(std::string_view pin);

// Reads a card file; on failure *error names the group and key at fault.
std::optional<CardImage> LoadCardFile(const std::string& path, std::string* error);
std::optional<CardImage> ParseCardFile(std::string_view text, std::string* error);

}  // namespace fisc_sim
