// The texts that the confirmation dialog and the reader prompts show for a
// transaction.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvl {

// The first 3 characters of the bank number, "/", the account.
std::string AccountLine(std::string_view bank_no, std::string_view account);
// YYYYMMDDhhmmss as YYYY/MM/DD hh:mm:ss.
std::string DateLine(std::string_view server_date_time);
// The same with the year counted from 1912 (year - 1911, no leading zeros).
std::string RocDateLine(std::string_view server_date_time);
// The amount in decimal with "," between groups of three digits.
std::string AmountLine(int32_t amount);

}  // namespace qvl
