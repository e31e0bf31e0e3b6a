// A minimal COM container: it registers a module through its own entry
// points, resolves a ProgID to its class and module, creates controls, gives
// each a client site whose moniker names its page, and calls members by
// DISPID or by name the way a page script's engine does. On Linux it works
// over our own COM layer: the registry store, and the module's class
// factory reached through dlopen (container_posix.cpp). On Windows it works
// over the system's COM runtime: the registry, CoCreateInstance
// (container_win.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "container_objects.h"
#include "hosts/activex/com_api.h"

namespace qvl::activex_container {

// A script value: nothing, a number or a text.
using ScriptValue = std::variant<std::monostate, int32_t, std::string>;
std::string Describe(const ScriptValue& value);  // void, 42, "text"
std::string HresultText(HRESULT hr);             // 0x80004005

struct CallResult {
  HRESULT hr = S_OK;
  ScriptValue value;
  UINT arg_error = 0;  // the argument position a conversion failed at
  bool ok() const { return SUCCEEDED(hr); }
};

// A module's COM entry points.
using ClassObjectEntry = HRESULT (*)(REFCLSID clsid, REFIID riid, void** object);
using ServerEntry = HRESULT (*)();
struct ModuleEntries {
  ClassObjectEntry get_class_object = nullptr;
  ServerEntry can_unload_now = nullptr;
  ServerEntry register_server = nullptr;
  ServerEntry unregister_server = nullptr;
};

// One control on one page. Releasing it withdraws the client site first.
class Control {
 public:
  Control(IUnknown* unknown, ClientSite* site);
  ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  IUnknown* unknown() const { return unknown_; }
  IDispatch* dispatch() const { return dispatch_; }
  IOleObject* ole_object() const { return ole_object_; }
  ClientSite* site() const { return site_; }

  // IDispatch::GetIDsOfNames for one name.
  std::optional<DISPID> IdOf(const std::string& name, HRESULT* hr = nullptr) const;
  // IDispatch::Invoke with positional arguments (a property write passes its
  // value as the DISPID_PROPERTYPUT argument).
  CallResult Invoke(DISPID dispid, WORD flags, const std::vector<ScriptValue>& args = {}) const;
  // By name, as a script would: a method call, a property read, a write.
  CallResult Call(const std::string& name, const std::vector<ScriptValue>& args = {}) const;
  CallResult Get(const std::string& name) const;
  CallResult Put(const std::string& name, const ScriptValue& value) const;

 private:
  CallResult ByName(const std::string& name, WORD flags,
                    const std::vector<ScriptValue>& args) const;

  IUnknown* unknown_ = nullptr;
  IDispatch* dispatch_ = nullptr;
  IOleObject* ole_object_ = nullptr;
  ClientSite* site_ = nullptr;
};

class Container {
 public:
  // registry_path: the registry store to read (its default location when
  // empty; on Windows the system's registry is read, and the path is kept
  // empty). Starts the COM runtime where there is one.
  explicit Container(std::string registry_path = {});
  ~Container();
  Container(const Container&) = delete;
  Container& operator=(const Container&) = delete;

  // Serves a module path from entry points linked into this program instead
  // of loading the file (a control hosted in-process by a test).
  void UseLinkedModule(const std::string& path, ModuleEntries entries);

  // DllRegisterServer / DllUnregisterServer of the module at path.
  HRESULT RegisterModule(const std::string& path, std::string* error = nullptr);
  HRESULT UnregisterModule(const std::string& path, std::string* error = nullptr);

  // The class of a ProgID (a version-independent one through CurVer when it
  // names no class itself), and the module serving a class.
  std::optional<CLSID> ClassOf(const std::string& prog_id, std::string* error = nullptr) const;
  std::optional<std::string> ModuleOf(const CLSID& clsid, std::string* error = nullptr) const;

  // Where the container and the modules it loads read their registry: a
  // store file on Linux; false (with why) on Windows, whose registry is the
  // system's.
  static bool UseRegistryFile(const std::string& path, std::string* error);

  // Creates a control of the ProgID on a page whose address the site's
  // moniker gives (or withholds, per mode).
  std::unique_ptr<Control> Create(const std::string& prog_id, const std::string& page_url,
                                  std::string* error = nullptr,
                                  MonikerMode mode = MonikerMode::kDisplayName);
  // The class factory of a class, for tests of the factory itself.
  IClassFactory* FactoryOf(const CLSID& clsid, std::string* error = nullptr);

  const std::string& registry_path() const { return registry_path_; }

 private:
  // What the platform starts for the container (Windows: the COM runtime).
  struct Runtime;

  const ModuleEntries* Load(const std::string& path, std::string* error);
  // A new object of the class, its IUnknown, or null (and why).
  IUnknown* CreateObject(const CLSID& clsid, std::string* error);

  std::string registry_path_;
  std::unique_ptr<Runtime> runtime_;
  std::map<std::string, ModuleEntries> linked_;
  std::map<std::string, ModuleEntries> loaded_;
  std::vector<void*> handles_;
};

}  // namespace qvl::activex_container
