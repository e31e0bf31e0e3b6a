// The deployment settings on Windows: the values of one registry key
// (HKLM\Software\Quorvel\ATM, as a bank's installer or policy sets them),
// named as in settings.ini and checked by the same table
// (platform/settings_checks.h). A missing key or value, or one of another
// type than text, never stops the module from loading; the problem names
// the key or value, never its content.
#pragma once

#include <string>

#include "engine/settings.h"

namespace qvl {

inline constexpr const wchar_t* kSettingsKey = L"Software\\Quorvel\\ATM";
inline constexpr const char* kSettingsKeyName = "HKLM\\Software\\Quorvel\\ATM";

// Reads the values under root\subkey (root: an HKEY, such as
// HKEY_LOCAL_MACHINE; a test passes its own key); name is what the
// problems call the key.
Settings LoadRegistrySettings(void* root, const std::wstring& subkey, const std::string& name);
// HKLM\Software\Quorvel\ATM, its problems written to standard error once.
Settings LoadDeployedSettings();

}  // namespace qvl
