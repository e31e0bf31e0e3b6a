// The deployment settings in the registry (HKLM\Software\Quorvel\ATM, as
// the installer or the bank's policy writes them). Problems are told by
// value name only: the key carries the fixed key, so no value is shown.
#include <windows.h>

#include "doctor/doctor.h"
#include "platform/win/registry_settings.h"

namespace qvl::doctor {

std::vector<CheckResult> CheckSettings(Doctor&) {
  const std::string key = std::string("the settings key ") + kSettingsKeyName;
  HKEY handle = nullptr;
  const LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0,
                                       KEY_QUERY_VALUE | KEY_WOW64_64KEY, &handle);
  if (status == ERROR_FILE_NOT_FOUND) {
    return {{"settings", Status::kFail,
             key + " is missing: the bank's pages cannot connect the card without it",
             "Install the product again with the bank's installer, which writes the key."}};
  }
  if (status != ERROR_SUCCESS) {
    return {{"settings", Status::kFail,
             key + " cannot be read by you (error " + std::to_string(status) +
                 "), and the browser runs as you",
             "Ask the administrator to let users read the key (Read for Users)."}};
  }
  RegCloseKey(handle);
  const Settings settings =
      LoadRegistrySettings(HKEY_LOCAL_MACHINE, kSettingsKey, kSettingsKeyName);
  if (settings.problems.empty()) return {{"settings", Status::kOk, key + " is valid", ""}};
  return {{"settings", Status::kFail, key + " has problems: " + Joined(settings.problems, "; "),
           "Correct the values named, or install the product again with the bank's installer."}};
}

}  // namespace qvl::doctor
