// The container over the system's COM runtime: modules through
// LoadLibraryW (for their registration entry points), classes from the
// registry (CLSIDFromProgID, InprocServer32), controls from
// CoCreateInstance, as a browser's control host makes them.
#include <windows.h>

#include <string>

#include "container.h"
#include "module_library.h"

namespace qvl::activex_container {

void* OpenModule(const std::string& path, std::string* error) {
  const OleString wide = OleText(path);
  HMODULE handle = LoadLibraryW(wide.c_str());
  if (handle == nullptr) {
    SetError(error, "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")");
  }
  return handle;
}

void* FindEntry(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void CloseModule(void* module) {
  FreeLibrary(static_cast<HMODULE>(module));
}

// The thread's single-threaded apartment, as a browser's page thread has,
// for as long as the container lives.
struct Container::Runtime {
  Runtime() : started(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~Runtime() {
    if (started) CoUninitialize();
  }
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  bool started;
};

Container::Container(std::string) : runtime_(std::make_unique<Runtime>()) {}

Container::~Container() {
  // Modules the runtime loaded are its own to free; those loaded for their
  // registration go while they say they are not in use.
  for (void* handle : handles_) {
    auto can_unload = reinterpret_cast<ServerEntry>(FindEntry(handle, "DllCanUnloadNow"));
    if (can_unload != nullptr && can_unload() == S_OK) CloseModule(handle);
  }
  runtime_.reset();
}

bool Container::UseRegistryFile(const std::string&, std::string* error) {
  SetError(error, "on Windows the registry is the system's");
  return false;
}

std::optional<CLSID> Container::ClassOf(const std::string& prog_id, std::string* error) const {
  CLSID clsid{};
  const HRESULT hr = CLSIDFromProgID(OleText(prog_id).c_str(), &clsid);
  if (FAILED(hr)) {
    SetError(error, prog_id + " is not registered (" + HresultText(hr) + ")");
    return std::nullopt;
  }
  return clsid;
}

std::optional<std::string> Container::ModuleOf(const CLSID& clsid, std::string* error) const {
  const OleString key = OleText("CLSID\\" + GuidText(clsid) + "\\InprocServer32");
  wchar_t path[MAX_PATH * 2] = {};
  DWORD size = sizeof path;
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, path, &size) !=
          ERROR_SUCCESS ||
      path[0] == L'\0') {
    SetError(error, GuidText(clsid) + " has no in-process server");
    return std::nullopt;
  }
  return Utf8FromOle(path);
}

IClassFactory* Container::FactoryOf(const CLSID& clsid, std::string* error) {
  IClassFactory* factory = nullptr;
  const HRESULT hr = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                      reinterpret_cast<void**>(&factory));
  if (FAILED(hr) || factory == nullptr) {
    SetError(error, "CoGetClassObject failed (" + HresultText(hr) + ")");
    return nullptr;
  }
  return factory;
}

IUnknown* Container::CreateObject(const CLSID& clsid, std::string* error) {
  IUnknown* created = nullptr;
  const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                      reinterpret_cast<void**>(&created));
  if (FAILED(hr) || created == nullptr) {
    SetError(error, "CoCreateInstance created no control (" + HresultText(hr) + ")");
    return nullptr;
  }
  return created;
}

}  // namespace qvl::activex_container
