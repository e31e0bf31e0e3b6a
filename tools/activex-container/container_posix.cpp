// The container over our own COM layer: modules through dlopen, classes and
// their modules from the registry store, controls from the module's class
// factory.
#include <dlfcn.h>

#include <cstdlib>

#include "container.h"
#include "hosts/activex/com/registry_store.h"
#include "module_library.h"

namespace qvl::activex_container {

void* OpenModule(const std::string& path, std::string* error) {
  // RTLD_NOW resolves every symbol at load, so a missing dependency fails here rather than at the
  // first call; RTLD_LOCAL keeps one module's DllGetClassObject from answering lookups made for
  // another.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    // dlerror's text is preferred; the fallback covers the case where it has none.
    SetError(error, reason != nullptr ? reason : "cannot load " + path);
  }
  return handle;
}

void* FindEntry(void* module, const char* name) {
  // Returns null when the module does not export the name.
  return dlsym(module, name);
}

void CloseModule(void* module) {
  dlclose(module);
}

// Our own layer needs nothing started.
struct Container::Runtime {};

Container::Container(std::string registry_path)
    : registry_path_(registry_path.empty() ? RegistryStore::DefaultPath()
                                           : std::move(registry_path)) {}

Container::~Container() {
  // A module stays loaded while it says it is in use.
  for (void* handle : handles_) {
    auto can_unload = reinterpret_cast<ServerEntry>(FindEntry(handle, "DllCanUnloadNow"));
    if (can_unload != nullptr && can_unload() == S_OK) CloseModule(handle);
  }
}

bool Container::UseRegistryFile(const std::string& path, std::string*) {
  // The module reads the same store when it registers itself.
  setenv(kRegistryEnv, path.c_str(), 1);
  return true;
}

std::optional<CLSID> Container::ClassOf(const std::string& prog_id, std::string* error) const {
  // The store is reloaded on each call, so registrations made since the last call are seen.
  RegistryStore store;
  if (!store.Load(registry_path_, error)) return std::nullopt;
  std::optional<std::string> clsid = store.GetValue(prog_id + "\\CLSID");
  if (!clsid) {
    // Only one CurVer level is followed: Foo.Bar with no CLSID but CurVer Foo.Bar.1 reads
    // Foo.Bar.1\CLSID.
    if (const std::optional<std::string> current = store.GetValue(prog_id + "\\CurVer"))
      clsid = store.GetValue(*current + "\\CLSID");
  }
  if (!clsid) {
    SetError(error, prog_id + " is not registered");
    return std::nullopt;
  }
  const std::optional<GUID> parsed = ParseGuid(*clsid);
  if (!parsed) SetError(error, prog_id + " names no valid class: " + *clsid);
  return parsed;
}

std::optional<std::string> Container::ModuleOf(const CLSID& clsid, std::string* error) const {
  RegistryStore store;
  if (!store.Load(registry_path_, error)) return std::nullopt;
  std::optional<std::string> module =
      store.GetValue("CLSID\\" + GuidText(clsid) + "\\InprocServer32");
  // An empty InprocServer32 value counts as no server.
  if (!module || module->empty()) {
    SetError(error, GuidText(clsid) + " has no in-process server");
    return std::nullopt;
  }
  return module;
}

IClassFactory* Container::FactoryOf(const CLSID& clsid, std::string* error) {
  const std::optional<std::string> path = ModuleOf(clsid, error);
  if (!path) return nullptr;
  const ModuleEntries* module = Load(*path, error);
  if (module == nullptr) return nullptr;
  void* factory = nullptr;
  // Load guarantees get_class_object is non-null. The factory returned carries a reference that
  // the caller must release.
  const HRESULT hr = module->get_class_object(clsid, IID_IClassFactory, &factory);
  if (FAILED(hr) || factory == nullptr) {
    SetError(error, "DllGetClassObject failed");
    return nullptr;
  }
  return static_cast<IClassFactory*>(factory);
}

IUnknown* Container::CreateObject(const CLSID& clsid, std::string* error) {
  IClassFactory* factory = FactoryOf(clsid, error);
  if (factory == nullptr) return nullptr;
  void* created = nullptr;
  // A null outer object means no aggregation. The factory is released right after the call,
  // whether or not it succeeded.
  const HRESULT hr = factory->CreateInstance(nullptr, IID_IUnknown, &created);
  factory->Release();
  if (FAILED(hr) || created == nullptr) {
    SetError(error, "the class factory created no control");
    return nullptr;
  }
  return static_cast<IUnknown*>(created);
}

}  // namespace qvl::activex_container
