/*
 * Gives each status its two spellings, joins texts, turns results into an exit status, and maps
 * paths under the doctor's root. RunChecks runs every check in kChecks in order on one shared
 * Doctor, so what an early check stores there (the PC/SC probe, the reader list) is there for the
 * checks after it.
 */
#include "doctor/doctor.h"

namespace qvl::doctor {
namespace {

struct StatusWords {
  Status status;
  std::string_view name;
  std::string_view tag;
};

constexpr StatusWords kStatusWords[] = {{Status::kOk, "ok", "[ OK ]"},
                                        {Status::kWarn, "warn", "[WARN]"},
                                        {Status::kFail, "fail", "[FAIL]"}};

const StatusWords& WordsOf(Status status) {
  for (const StatusWords& words : kStatusWords) {
    if (words.status == status) return words;
  }
  // A status outside the table is spelled as a failure.
  return kStatusWords[2];
}

}  // namespace

std::string_view StatusName(Status status) {
  return WordsOf(status).name;
}

std::string_view StatusTag(Status status) {
  return WordsOf(status).tag;
}

std::string Joined(const std::vector<std::string>& texts, std::string_view separator) {
  std::string joined;
  for (const std::string& text : texts) {
    if (!joined.empty()) joined += separator;
    joined += text;
  }
  return joined;
}

int ExitStatus(const std::vector<CheckResult>& results) {
  for (const CheckResult& result : results) {
    if (result.status == Status::kFail) return 1;
  }
  return 0;
}

std::string Place::Rooted(std::string_view absolute) const {
  std::string path = root;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path == "/") path.clear();
  return path + std::string(absolute);
}

std::string Place::InHome(std::string_view relative) const {
  return home + "/" + std::string(relative);
}

std::vector<CheckResult> RunChecks(Doctor& doctor) {
  std::vector<CheckResult> results;
  for (Check check : kChecks) {
    for (CheckResult& result : check(doctor)) results.push_back(std::move(result));
  }
  return results;
}

}  // namespace qvl::doctor
