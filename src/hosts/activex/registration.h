// The control's registration in the registry store, as data: its ProgIDs,
// its CLSID key, and the type library (TypeLib\{LIBID} and
// Interface\{IID}). "%MODULE%" is the module's real path.
#pragma once

#include <string>

#include "hosts/activex/com/com_types.h"
#include "hosts/activex/com/registry_store.h"

namespace qvl::activex {

using com::RegistryStore;

// Where the type library description is written for a registry file:
// "typelib/{LIBID}-1.0.idl" beside it.
std::string TypeLibraryPath(const std::string& registry_path);

// Writes every key and value of the registration, replacing the control's
// own keys that were there. typelib_path is the written description.
void WriteRegistration(RegistryStore& store, const std::string& module_path,
                       const std::string& typelib_path);
// Removes the control's CLSID subkey, both ProgIDs and the type library's
// keys; the CLSID, TypeLib and Interface keys themselves stay.
void RemoveRegistration(RegistryStore& store);

// The work of DllRegisterServer and DllUnregisterServer on the store at
// registry_path: SELFREG_E_TYPELIB when the description cannot be written,
// SELFREG_E_CLASS when the store cannot be read or written.
com::HRESULT RegisterServer(const std::string& registry_path, const std::string& module_path);
com::HRESULT UnregisterServer(const std::string& registry_path);

// The full path of the file this code was loaded from (the module, or the
// program it is linked into).
std::string ModulePath();

}  // namespace qvl::activex
