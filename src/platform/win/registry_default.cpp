#include "platform/win/registry_default.h"

#include <windows.h>

#include "platform/win/wide_text.h"

namespace qvl {
namespace {

HKEY Root(RegistryScope scope) {
  return scope == RegistryScope::kMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

std::string RootName(RegistryScope scope) {
  return scope == RegistryScope::kMachine ? "HKLM\\" : "HKCU\\";
}

bool Failed(RegistryScope scope, const std::string& subkey, const char* what, LSTATUS status,
            std::string* error) {
  if (error != nullptr) {
    *error = RootName(scope) + subkey + ": " + what + " (error " + std::to_string(status) + ")";
    if (status == ERROR_ACCESS_DENIED) *error += ": the machine's keys need an administrator";
  }
  return false;
}

}  // namespace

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
  if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return true;
  return Failed(scope, subkey, "cannot be removed", status, error);
}

}  // namespace qvl
