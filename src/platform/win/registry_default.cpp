/*
 * Reads, sets and removes the default value of a key under HKCU or HKLM, converting between UTF-8
 * and the registry API's wide strings. Each call opens its own key handle and closes it before
 * returning. Failures in setting or removing become one text, built by Failed, that names the
 * root, the subkey, the step and the status.
 */
#include "platform/win/registry_default.h"

#include <windows.h>

#include "platform/win/wide_text.h"

namespace qvl {
namespace {

HKEY Root(RegistryScope scope) {
  return scope == RegistryScope::kMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// Always returns false, so callers can return its result directly. With a null error pointer, only
// the false comes back.
bool Failed(RegistryScope scope, const std::string& subkey, const char* what, LSTATUS status,
            std::string* error) {
  if (error != nullptr) {
    *error = RegistryScopeName(scope) + "\\" + subkey + ": " + what + " (error " +
             std::to_string(status) + ")";
    if (status == ERROR_ACCESS_DENIED) *error += ": the machine's keys need an administrator";
  }
  return false;
}

}  // namespace

std::string RegistryScopeName(RegistryScope scope) {
  return scope == RegistryScope::kMachine ? "HKLM" : "HKCU";
}

KeyDefault ReadKeyDefault(RegistryScope scope, const std::string& subkey, std::string* value) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(Root(scope), WideFromUtf8(subkey).c_str(), 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS) {
    return KeyDefault::kNoKey;
  }
  DWORD size = 0;
  // This first call asks only for the size in bytes, terminator included. A missing or non-text
  // value leaves status failed, and the result is kNoText.
  LSTATUS status = RegGetValueW(key, nullptr, nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &size);
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (status == ERROR_SUCCESS && size > 0) {
    status = RegGetValueW(key, nullptr, nullptr, RRF_RT_REG_SZ, nullptr, text.data(), &size);
  }
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || size < sizeof(wchar_t)) return KeyDefault::kNoText;
  // size counts bytes including the terminating zero: 12 bytes are 6 wide characters, 5 of them
  // text.
  text.resize(size / sizeof(wchar_t) - 1);  // without the ending zero
  *value = Utf8FromWide(text);
  return KeyDefault::kText;
}

bool SetKeyDefault(RegistryScope scope, const std::string& subkey, const std::string& value,
                   std::string* error) {
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyExW(Root(scope), WideFromUtf8(subkey).c_str(), 0, nullptr,
                                   REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return Failed(scope, subkey, "cannot be created", status, error);
  const std::wstring text = WideFromUtf8(value);
  status = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return Failed(scope, subkey, "cannot be set", status, error);
  return true;
}

bool RemoveKey(RegistryScope scope, const std::string& subkey, std::string* error) {
  const LSTATUS status = RegDeleteKeyW(Root(scope), WideFromUtf8(subkey).c_str());
  // A key already gone counts as removed, so removing twice still succeeds.
  if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return true;
  return Failed(scope, subkey, "cannot be removed", status, error);
}

}  // namespace qvl
