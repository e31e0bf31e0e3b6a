/*
 * Checks the form of each deployment value and stores it in Settings through one table of fields.
 * A reader walks SettingsFields, looks up each key itself and passes the value, or its absence, to
 * ApplySettingsValue. That function either sets the field's member through its member pointer or
 * records a problem that names the key.
 */
#include "platform/settings_checks.h"

#include <algorithm>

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
  // Only printable ASCII from '!' to '~' passes, so a space, a control byte or any byte outside
  // ASCII fails.
  return v.size() == 16 &&
         std::all_of(v.begin(), v.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

bool IsKeyCharTable(std::string_view v) {
  return v.size() == 1000 && std::all_of(v.begin(), v.end(), [](char c) {
           // Only uppercase 'A' to 'Y' is accepted; lowercase letters and 'Z' fail.
           return IsDigit(c) || (c >= 'A' && c <= 'Y');
         });
}

constexpr SettingsField kFields[] = {
    {"BankDomain", &Settings::bank_domain, IsBankDomain, "a host name, optionally with :port"},
    {"HomeIssuerBankNo", &Settings::home_issuer_bank_no, IsBankNo, "8 digits"},
    {"FixedKey", &Settings::fixed_key, IsFixedKey, "16 printable characters"},
    {"KeyCharTable", &Settings::key_char_table, IsKeyCharTable, "1000 characters from 0-9 and A-Y"},
};

}  // namespace

std::span<const SettingsField> SettingsFields() {
  return kFields;
}

void ApplySettingsValue(Settings& settings, const SettingsField& field,
                        std::optional<std::string_view> value) {
  if (!value) {
    settings.problems.push_back(std::string(field.key) + " is missing");
  } else if (field.valid(*value)) {
    // A value reaches its member only after its check passes; a refused or missing value leaves
    // the member as it was.
    settings.*field.member = *value;
  } else {
    settings.problems.push_back(std::string(field.key) + " is not " + field.form);
  }
}

}  // namespace qvl
