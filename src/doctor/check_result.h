// What one check of the doctor found, in words a customer can read out to
// the bank's support desk.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qvl::doctor {

enum class Status { kOk, kWarn, kFail };

struct CheckResult {
  std::string topic;  // what was checked: "pcscd", "card", "Firefox", ...
  Status status = Status::kOk;
  std::string diagnosis;  // what was found, in plain words
  std::string advice;     // what to do about it; empty when nothing is to be done
};

// "ok", "warn" or "fail" (the JSON report's words), and "[ OK ]", "[WARN]"
// or "[FAIL]" (the plain text's).
std::string_view StatusName(Status status);
std::string_view StatusTag(Status status);

// The texts one after the other, separator between them.
std::string Joined(const std::vector<std::string>& texts, std::string_view separator);

// 0 when nothing failed, 1 otherwise.
int ExitStatus(const std::vector<CheckResult>& results);

}  // namespace qvl::doctor
