// The deployment settings file. Its problems are told by key name only:
// the file carries the fixed key, so no value and no line of it is shown.
#include <glib.h>
#include <unistd.h>

#include "doctor/doctor.h"
#include "platform/settings_file.h"

namespace qvl::doctor {

std::vector<CheckResult> CheckSettings(Doctor& doctor) {
  const Place& place = doctor.place;
  const bool named = !place.settings_override.empty();
  // Read under the root; named as the machine names it.
  const std::string path = named ? place.settings_override : place.Rooted(QVL_SETTINGS_PATH);
  const std::string shown = named ? place.settings_override : QVL_SETTINGS_PATH;
  const std::string file =
      "the settings file " + shown + (named ? std::string(" (named by ") + kSettingsEnv + ")" : "");
  if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
    return {{"settings", Status::kFail,
             file + " is missing: the bank's pages cannot connect the card without it",
             "Install the settings file the bank provides (the package puts it at " +
                 std::string(QVL_SETTINGS_PATH) + ")."}};
  }
  if (access(path.c_str(), R_OK) != 0) {
    return {
        {"settings", Status::kFail,
         file + " cannot be read by you (" + g_get_user_name() + "), and the browser runs as you",
         "Ask the administrator to make it readable: sudo chmod 644 " + shown}};
  }
  const Settings settings = LoadSettings(path);
  if (settings.problems.empty()) return {{"settings", Status::kOk, file + " is valid", ""}};
  return {{"settings", Status::kFail, file + " has problems: " + Joined(settings.problems, "; "),
           "Correct the values named, or install the settings file the bank provides again."}};
}

}  // namespace qvl::doctor
