// Registration on Windows: the type library is the module's own TYPELIB
// resource, so the registry names the module for it; the module's path is
// the file this code was loaded from.
#include <string>

#include "base/utf16_text.h"
#include "hosts/activex/registration.h"

namespace qvl::activex {
namespace {

std::wstring Wide(const std::string& text) {
  const std::u16string wide = Utf16FromUtf8(text);
  return {wide.begin(), wide.end()};
}

// Whether the module carries a type library the automation runtime loads.
bool CarriesTypeLibrary(const std::string& module_path) {
  ITypeLib* library = nullptr;
  if (FAILED(LoadTypeLibEx(Wide(module_path).c_str(), REGKIND_NONE, &library))) return false;
  library->Release();
  return true;
}

}  // namespace

HRESULT RegisterServer(const std::string& registry_path, const std::string& module_path) {
  if (!CarriesTypeLibrary(module_path)) return SELFREG_E_TYPELIB;
  const bool written = EditRegistry(
      registry_path,
      [&](RegistryStore& store) { WriteRegistration(store, module_path, module_path); }, nullptr);
  return written ? S_OK : SELFREG_E_CLASS;
}

HRESULT UnregisterServer(const std::string& registry_path) {
  return EditRegistry(registry_path, RemoveRegistration, nullptr) ? S_OK : SELFREG_E_CLASS;
}

std::string ModulePath() {
  static const char anchor = 0;
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&anchor), &module))
    return {};
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);  // cut short: a longer path
  }
  return Utf8FromUtf16({reinterpret_cast<const char16_t*>(path.data()), path.size()});
}

}  // namespace qvl::activex
