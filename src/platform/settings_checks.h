// The deployment values, their key names and the form each must have: one
// table for every place they are read from (the settings file on Linux,
// the registry on Windows), so both accept and refuse alike and name the
// same problems. Portable: no platform header.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/settings.h"

namespace qvl {

struct SettingsField {
  const char* key;
  std::string Settings::*member;
  bool (*valid)(std::string_view);
  const char* form;  // what a valid value is, for the problem text
};

std::span<const SettingsField> SettingsFields();

// Stores value in field's setting when it has the field's form; otherwise
// adds the problem, naming the key (never the value): "<key> is missing"
// when there is no value, "<key> is not <form>" when it is malformed.
void ApplySettingsValue(Settings& settings, const SettingsField& field,
                        std::optional<std::string_view> value);

}  // namespace qvl
