#include "platform/settings_file.h"

#define G_LOG_DOMAIN "quorvel-atm"
#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/secure_wipe.h"
#include "engine/bank_domain.h"

namespace qvl {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsBankDomain(std::string_view v) {
  return ParseBankDomain(v).has_value();
}

bool IsBankNo(std::string_view v) {
  return v.size() == 8 && std::all_of(v.begin(), v.end(), IsDigit);
}

bool IsFixedKey(std::string_view v) {
  return v.size() == 16 &&
         std::all_of(v.begin(), v.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

bool IsKeyCharTable(std::string_view v) {
  return v.size() == 1000 && std::all_of(v.begin(), v.end(), [](char c) {
           return IsDigit(c) || (c >= 'A' && c <= 'Y');
         });
}

struct Field {
  const char* key;
  std::string Settings::*member;
  bool (*valid)(std::string_view);
  const char* form;
};

constexpr Field kFields[] = {
    {"BankDomain", &Settings::bank_domain, IsBankDomain, "a host name, optionally with :port"},
    {"HomeIssuerBankNo", &Settings::home_issuer_bank_no, IsBankNo, "8 digits"},
    {"FixedKey", &Settings::fixed_key, IsFixedKey, "16 printable characters"},
    {"KeyCharTable", &Settings::key_char_table, IsKeyCharTable, "1000 characters from 0-9 and A-Y"},
};

}  // namespace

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
  for (const Field& field : kFields) {
    gchar* value = g_key_file_get_string(file, kSettingsGroup, field.key, nullptr);
    if (value == nullptr) {
      settings.problems.push_back(std::string(field.key) + " is missing");
      continue;
    }
    // The value is copied once, into its setting, and the GLib copy is
    // wiped before it is freed: it may be key material.
    const std::string_view text(value);
    if (field.valid(text)) {
      settings.*field.member = text;
    } else {
      settings.problems.push_back(std::string(field.key) + " is not " + field.form);
    }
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
