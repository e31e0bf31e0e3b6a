// The control's registration in the registry store, as data: its ProgIDs,
// its CLSID key, and the type library (TypeLib\{LIBID} and
// Interface\{IID}). "%MODULE%" is the module's real path.
#pragma once

#include <string>

#include "hosts/activex/com_api.h"
#ifdef _WIN32
#include "hosts/activex/win/registry_store.h"
#else
#include "hosts/activex/com/registry_store.h"
#endif

namespace qvl::activex {

using com::RegistryStore;

// The platform key under TypeLib\{LIBID}\1.0\409 that names the library.
#ifdef _WIN32
inline constexpr char kTypeLibraryPlatform[] = "win64";
#else
inline constexpr char kTypeLibraryPlatform[] = "linux64";
#endif

// The folder a file path lies in.
std::string Folder(const std::string& path);

// Where the type library description is written for a registry file:
// "typelib/{LIBID}-1.0.idl" beside it (Linux; on Windows the library is a
// resource of the module).
std::string TypeLibraryPath(const std::string& registry_path);

// Writes every key and value of the registration, replacing the control's
// own keys that were there. typelib_path is the written description (on
// Windows, the module, which carries the library).
void WriteRegistration(RegistryStore& store, const std::string& module_path,
                       const std::string& typelib_path);
// Removes the control's CLSID subkey, both ProgIDs and the type library's
// keys; the CLSID, TypeLib and Interface keys themselves stay.
void RemoveRegistration(RegistryStore& store);

// The work of DllRegisterServer and DllUnregisterServer on the store at
// registry_path (on Windows a classes root such as kUserClassesRoot):
// SELFREG_E_TYPELIB when the description cannot be written (on Windows:
// the module carries no loadable library), SELFREG_E_CLASS when the store
// cannot be read or written.
com::HRESULT RegisterServer(const std::string& registry_path, const std::string& module_path);
com::HRESULT UnregisterServer(const std::string& registry_path);

// The full path of the file this code was loaded from (the module, or the
// program it is linked into).
std::string ModulePath();

}  // namespace qvl::activex
