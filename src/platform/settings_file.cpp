#include "platform/settings_file.h"

#define G_LOG_DOMAIN "quorvel-atm"
#include <glib.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/secure_wipe.h"
#include "platform/settings_checks.h"

namespace qvl {

Settings LoadSettings(const std::string& path) {
  Settings settings;
  GKeyFile* file = g_key_file_new();
  GError* error = nullptr;
  if (!g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, &error)) {
    // GLib's own message may quote a line of the file, and a line may be a
    // key: the problem names the file and the kind of fault only.
    const bool unparsable = error->domain == G_KEY_FILE_ERROR;
    settings.problems.push_back(path +
                                (unparsable ? " is not a valid settings file" : " cannot be read"));
    g_error_free(error);
    g_key_file_free(file);
    return settings;
  }
  for (const SettingsField& field : SettingsFields()) {
    gchar* value = g_key_file_get_string(file, kSettingsGroup, field.key, nullptr);
    if (value == nullptr) {
      ApplySettingsValue(settings, field, std::nullopt);
      continue;
    }
    // The value is copied once, into its setting, and the GLib copy is
    // wiped before it is freed: it may be key material.
    const std::string_view text(value);
    ApplySettingsValue(settings, field, text);
    SecureWipe(value, text.size());
    g_free(value);
  }
  g_key_file_free(file);
  return settings;
}

std::string DeployedSettingsPath() {
  const char* env = std::getenv(kSettingsEnv);
  return env != nullptr && *env != '\0' ? env : QVL_SETTINGS_PATH;
}

Settings LoadDeployedSettings() {
  Settings settings = LoadSettings(DeployedSettingsPath());
  // A support engineer finds what is wrong in the host's log, once per load.
  for (const std::string& problem : settings.problems) g_warning("settings: %s", problem.c_str());
  return settings;
}

}  // namespace qvl
