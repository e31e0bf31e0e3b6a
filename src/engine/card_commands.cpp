#include "engine/card_commands.h"

namespace qvl::card_commands {

ApduText ReadRecord(int record) {
  static constexpr const char* kHex[] = {"00", "01", "02", "03", "04", "05", "06", "07", "08",
                                         "09", "0A", "0B", "0C", "0D", "0E", "0F", "10"};
  const int index = record >= 0 && record <= 16 ? record : 0;
  return ApduText{"00", "B2", kHex[index], "04", {}, {}, "00"};
}

}  // namespace qvl::card_commands
