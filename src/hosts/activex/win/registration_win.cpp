// Registration on Windows: the type library is the module's own TYPELIB
// resource, so the registry names the module for it, and the control's
// type information comes from it; the module's path is the file this code
// was loaded from.
#include <wrl/client.h>

#include <string>

#include "base/utf16_text.h"
#include "hosts/activex/registration.h"
#include "hosts/activex/type_info.h"

namespace qvl::activex {
namespace {

std::wstring Wide(const std::string& text) {
  const std::u16string wide = Utf16FromUtf8(text);
  return {wide.begin(), wide.end()};
}

// The type library the module carries, as the automation runtime loads it
// (which keeps it cached for the process).
HRESULT LoadOwnLibrary(const std::string& module_path, Microsoft::WRL::ComPtr<ITypeLib>* library) {
  if (module_path.empty()) return TYPE_E_CANTLOADLIBRARY;
  return LoadTypeLibEx(Wide(module_path).c_str(), REGKIND_NONE, library->ReleaseAndGetAddressOf());
}

// Whether the module carries a type library the automation runtime loads.
bool CarriesTypeLibrary(const std::string& module_path) {
  Microsoft::WRL::ComPtr<ITypeLib> library;
  return SUCCEEDED(LoadOwnLibrary(module_path, &library));
}

}  // namespace

bool HasTypeLibrary() {
  return true;
}

HRESULT LoadTypeInfo(const GUID& guid, ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  Microsoft::WRL::ComPtr<ITypeLib> library;
  if (const HRESULT hr = LoadOwnLibrary(ModulePath(), &library); FAILED(hr)) return hr;
  return library->GetTypeInfoOfGuid(guid, info);
}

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
