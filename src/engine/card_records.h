// Where the card operations cut their fields from the records of the FISC
// application's files. Offsets count from the first byte of the record's
// data; a cut beyond what the card returned reads zero bytes.
#pragma once

#include <cstddef>

namespace qvl::card_records {

struct Cut {
  size_t offset;
  size_t length;
};

// File 1001, basic data.
inline constexpr int kBasicDataRecords = 10;
inline constexpr int kFirstAccountRecord = 3;  // records 3 to 10 hold accounts 0 to 7
inline constexpr Cut kIssuerBankNo{2, 8};      // record 1, text
inline constexpr Cut kCardRemark{2, 30};       // record 2, hexadecimal
inline constexpr Cut kAccountEntry{2, 16};     // records 3 to 10, text when present
inline constexpr Cut kCardNumber{0, 16};       // READ BINARY, hexadecimal

// File 1002, designated inbound accounts: record n holds entry n-1.
inline constexpr int kInboundRecords = 8;
inline constexpr Cut kInboundBankNo{2, 8};       // text
inline constexpr Cut kInboundAccountNo{10, 16};  // text when present

// File 1080, transaction log: record n is entry n-1, all its data.
inline constexpr int kLogRecords = 10;

// File 1001 record 1 and file 0002 record 1 at connection.
inline constexpr Cut kActivationMarks{2, 4};       // file 0002 record 1: all zero = kind 1
inline constexpr size_t kActivationKindByte = 20;  // file 1001 record 2: D4/E5 = kind 2

}  // namespace qvl::card_records
