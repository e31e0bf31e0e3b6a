#include "doctor/doctor.h"

#include <glib.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/settings_file.h"

namespace qvl::doctor {
namespace {

// Where pcsc-lite finds pcscd unless told otherwise.
constexpr char kPcscdSocket[] = "/run/pcscd/pcscd.comm";

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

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

Place PlaceOfThisProcess(std::string root) {
  Place place;
  place.root = std::move(root);
  place.home = Environment("HOME");
  if (place.home.empty()) place.home = g_get_home_dir();
  place.settings_override = Environment(kSettingsEnv);
  place.pcscd_socket = Environment("PCSCLITE_CSOCK_NAME");
  if (place.pcscd_socket.empty()) place.pcscd_socket = kPcscdSocket;
  place.uid = geteuid();
  place.aes_instructions = CipherUsesAesInstructions();
  return place;
}

std::vector<CheckResult> RunChecks(Doctor& doctor) {
  std::vector<CheckResult> results;
  for (Check check : kChecks) {
    for (CheckResult& result : check(doctor)) results.push_back(std::move(result));
  }
  return results;
}

}  // namespace qvl::doctor
