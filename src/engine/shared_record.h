// Layout of the shared session record: 364 bytes at the start of the
// 1,024-byte mapping. Offsets and widths are data, used by both directions.
#pragma once

#include <cstddef>

namespace qvl::shared_record {

inline constexpr size_t kContextOffset = 0;
inline constexpr size_t kCardOffset = 4;
inline constexpr size_t kReaderTypeOffset = 8;

struct TextField {
  size_t offset;
  size_t width;  // including the terminating zero
};

inline constexpr TextField kVerifiedPin{12, 50};
inline constexpr TextField kReaderName{62, 100};
inline constexpr TextField kNonoKey{162, 100};
inline constexpr TextField kCardNo{262, 102};

inline constexpr size_t kRecordSize = 364;

}  // namespace qvl::shared_record
