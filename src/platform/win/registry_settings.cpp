#include "platform/win/registry_settings.h"

#include <windows.h>

#include <cstdio>
#include <optional>
#include <vector>

#include "base/secure_wipe.h"
#include "platform/settings_checks.h"
#include "platform/win/wide_text.h"

namespace qvl {
namespace {

// A text value of the key, or none when it is missing; *wrong_type when it
// exists but holds no text.
std::optional<std::wstring> TextValue(HKEY key, const char* name, bool* wrong_type) {
  const std::wstring wide_name = WideFromUtf8(name);
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExW(key, wide_name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  if (type != REG_SZ) {
    *wrong_type = true;
    return std::nullopt;
  }
  std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
  DWORD room = static_cast<DWORD>((data.size() - 1) * sizeof(wchar_t));
  const LONG rc = RegQueryValueExW(key, wide_name.c_str(), nullptr, &type,
                                   reinterpret_cast<BYTE*>(data.data()), &room);
  if (rc != ERROR_SUCCESS || type != REG_SZ) {
    SecureWipe(data.data(), data.size() * sizeof(wchar_t));
    *wrong_type = rc == ERROR_SUCCESS;
    return std::nullopt;
  }
  // The stored text may or may not end in its terminator.
  std::wstring text(data.data(), room / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  SecureWipe(data.data(), data.size() * sizeof(wchar_t));
  return text;
}

}  // namespace

Settings LoadRegistrySettings(void* root, const std::wstring& subkey, const std::string& name) {
  Settings settings;
  HKEY key = nullptr;
  if (RegOpenKeyExW(static_cast<HKEY>(root), subkey.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                    &key) != ERROR_SUCCESS) {
    settings.problems.push_back(name + " cannot be read");
    return settings;
  }
  for (const SettingsField& field : SettingsFields()) {
    bool wrong_type = false;
    std::optional<std::wstring> wide = TextValue(key, field.key, &wrong_type);
    if (!wide) {
      // A value that is not text has no form to check: malformed.
      ApplySettingsValue(settings, field,
                         wrong_type ? std::optional<std::string_view>("") : std::nullopt);
      continue;
    }
    // Both copies are wiped: the value may be key material.
    std::string text = Utf8FromWide(*wide);
    ApplySettingsValue(settings, field, text);
    SecureWipe(text);
    SecureWipe(wide->data(), wide->size() * sizeof(wchar_t));
  }
  RegCloseKey(key);
  return settings;
}

Settings LoadDeployedSettings() {
  Settings settings = LoadRegistrySettings(HKEY_LOCAL_MACHINE, kSettingsKey, kSettingsKeyName);
  // A support engineer finds what is wrong in the host's log, once per load.
  for (const std::string& problem : settings.problems) {
    std::fprintf(stderr, "quorvel-atm: settings: %s\n", problem.c_str());
  }
  return settings;
}

}  // namespace qvl
