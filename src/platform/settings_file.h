// The deployment settings file: one INI group read with GKeyFile. A missing
// file or a malformed value never stops the module from loading.
#pragma once

#include <string>

#include "engine/settings.h"

namespace qvl {

inline constexpr const char* kSettingsGroup = "Deployment";
inline constexpr const char* kSettingsEnv = "QVLATM_SETTINGS";

// Reads the file at path; validates the form of each value.
Settings LoadSettings(const std::string& path);
// The file named by QVLATM_SETTINGS, or the one fixed at build time.
std::string DeployedSettingsPath();
Settings LoadDeployedSettings();

}  // namespace qvl
