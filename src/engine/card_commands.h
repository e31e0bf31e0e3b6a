// Card commands used by more than one operation, as the hexadecimal parts
// TransmitApdu takes.
#pragma once

#include "engine/card_link.h"

namespace qvl::card_commands {

inline constexpr ApduText kSelectBasicData{"00", "A4", "02", "00", "02", "1001", {}};
inline constexpr ApduText kSelectActivation{"00", "A4", "02", "00", "02", "0002", {}};
inline constexpr ApduText kSelectApplication{"00", "A4", "04", "00", "08", "A000000172950001",
                                             "00"};
inline constexpr ApduText kReadBinary16{"00", "B0", "00", "00", {}, {}, "10"};

// READ RECORD n of the current file (n from 1 to 255).
ApduText ReadRecord(int record);

}  // namespace qvl::card_commands
