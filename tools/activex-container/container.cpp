#include "container.h"

#include <dlfcn.h>

#include "hosts/activex/com/registry_store.h"

namespace qvl::activex_container {
namespace {

void SetError(std::string* out, std::string text) {
  if (out != nullptr) *out = std::move(text);
}

// A variant holding the script value; the caller clears it.
VARIANT ToVariant(const ScriptValue& value) {
  VARIANT v;
  VariantInit(&v);
  if (const auto* n = std::get_if<int32_t>(&value)) {
    v.vt = VT_I4;
    v.lVal = *n;
  } else if (const auto* text = std::get_if<std::string>(&value)) {
    v.vt = VT_BSTR;
    v.bstrVal = BstrFromUtf8(*text);
  }
  return v;
}

ScriptValue FromVariant(const VARIANT& v) {
  if (v.vt == VT_I4) return v.lVal;
  if (v.vt == VT_BSTR) return Utf8FromBstr(v.bstrVal);
  return std::monostate{};
}

template <typename T>
T* Ask(IUnknown* unknown, REFIID riid) {
  void* found = nullptr;
  if (unknown == nullptr || FAILED(unknown->QueryInterface(riid, &found))) return nullptr;
  return static_cast<T*>(found);
}

template <typename T>
void ReleaseAndClear(T*& p) {
  if (p != nullptr) p->Release();
  p = nullptr;
}

}  // namespace

std::string Describe(const ScriptValue& value) {
  if (const auto* n = std::get_if<int32_t>(&value)) return std::to_string(*n);
  if (const auto* text = std::get_if<std::string>(&value)) return "\"" + *text + "\"";
  return "void";
}

// ---- Control ----

Control::Control(IUnknown* unknown, ClientSite* site)
    : unknown_(unknown),
      dispatch_(Ask<IDispatch>(unknown, IID_IDispatch)),
      ole_object_(Ask<IOleObject>(unknown, IID_IOleObject)),
      site_(site) {}

Control::~Control() {
  if (ole_object_ != nullptr) {
    ole_object_->SetClientSite(nullptr);
    ole_object_->Close(0);
  }
  ReleaseAndClear(dispatch_);
  ReleaseAndClear(ole_object_);
  ReleaseAndClear(unknown_);
  ReleaseAndClear(site_);
}

std::optional<DISPID> Control::IdOf(const std::string& name, HRESULT* hr) const {
  std::u16string wide = OleFromUtf8(name);
  LPOLESTR names[] = {wide.data()};
  DISPID id = DISPID_UNKNOWN;
  const HRESULT result = dispatch_->GetIDsOfNames(IID_NULL, names, 1, 0x409, &id);
  if (hr != nullptr) *hr = result;
  if (FAILED(result)) return std::nullopt;
  return id;
}

CallResult Control::Invoke(DISPID dispid, WORD flags, const std::vector<ScriptValue>& args) const {
  std::vector<VARIANT> reversed;
  for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(ToVariant(*it));
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  if ((flags & DISPATCH_PROPERTYPUT) != 0) {
    params.rgdispidNamedArgs = &put;
    params.cNamedArgs = 1;
  }
  VARIANT result;
  VariantInit(&result);
  CallResult out;
  out.hr =
      dispatch_->Invoke(dispid, IID_NULL, 0x409, flags, &params, &result, nullptr, &out.arg_error);
  out.value = FromVariant(result);
  VariantClear(&result);
  for (VARIANT& v : reversed) VariantClear(&v);
  return out;
}

CallResult Control::ByName(const std::string& name, WORD flags,
                           const std::vector<ScriptValue>& args) const {
  CallResult out;
  const std::optional<DISPID> id = IdOf(name, &out.hr);
  if (!id) return out;
  return Invoke(*id, flags, args);
}

CallResult Control::Call(const std::string& name, const std::vector<ScriptValue>& args) const {
  return ByName(name, DISPATCH_METHOD, args);
}

CallResult Control::Get(const std::string& name) const {
  return ByName(name, DISPATCH_PROPERTYGET, {});
}

CallResult Control::Put(const std::string& name, const ScriptValue& value) const {
  return ByName(name, DISPATCH_PROPERTYPUT, {value});
}

// ---- Container ----

Container::Container(std::string registry_path)
    : registry_path_(registry_path.empty() ? RegistryStore::DefaultPath()
                                           : std::move(registry_path)) {}

Container::~Container() {
  // A module stays loaded while it says it is in use.
  for (void* handle : handles_) {
    auto can_unload = reinterpret_cast<ServerFunction>(dlsym(handle, "DllCanUnloadNow"));
    if (can_unload != nullptr && can_unload() == S_OK) dlclose(handle);
  }
}

void Container::UseLinkedModule(const std::string& path, ModuleEntries entries) {
  linked_[path] = entries;
}

const ModuleEntries* Container::Load(const std::string& path, std::string* error) {
  if (auto it = linked_.find(path); it != linked_.end()) return &it->second;
  if (auto it = loaded_.find(path); it != loaded_.end()) return &it->second;
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    SetError(error, reason != nullptr ? reason : "cannot load " + path);
    return nullptr;
  }
  handles_.push_back(handle);
  ModuleEntries entries;
  entries.get_class_object =
      reinterpret_cast<GetClassObjectFunction>(dlsym(handle, "DllGetClassObject"));
  entries.can_unload_now = reinterpret_cast<ServerFunction>(dlsym(handle, "DllCanUnloadNow"));
  entries.register_server = reinterpret_cast<ServerFunction>(dlsym(handle, "DllRegisterServer"));
  entries.unregister_server =
      reinterpret_cast<ServerFunction>(dlsym(handle, "DllUnregisterServer"));
  if (entries.get_class_object == nullptr) {
    SetError(error, path + " has no DllGetClassObject");
    return nullptr;
  }
  return &loaded_.emplace(path, entries).first->second;
}

HRESULT Container::RegisterModule(const std::string& path, std::string* error) {
  const ModuleEntries* module = Load(path, error);
  if (module == nullptr || module->register_server == nullptr) return E_FAIL;
  return module->register_server();
}

HRESULT Container::UnregisterModule(const std::string& path, std::string* error) {
  const ModuleEntries* module = Load(path, error);
  if (module == nullptr || module->unregister_server == nullptr) return E_FAIL;
  return module->unregister_server();
}

std::optional<CLSID> Container::ClassOf(const std::string& prog_id, std::string* error) const {
  RegistryStore store;
  if (!store.Load(registry_path_, error)) return std::nullopt;
  std::optional<std::string> clsid = store.GetValue(prog_id + "\\CLSID");
  if (!clsid) {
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
  const HRESULT hr = module->get_class_object(clsid, IID_IClassFactory, &factory);
  if (FAILED(hr) || factory == nullptr) {
    SetError(error, "DllGetClassObject failed");
    return nullptr;
  }
  return static_cast<IClassFactory*>(factory);
}

std::unique_ptr<Control> Container::Create(const std::string& prog_id, const std::string& page_url,
                                           std::string* error, MonikerMode mode) {
  const std::optional<CLSID> clsid = ClassOf(prog_id, error);
  if (!clsid) return nullptr;
  IClassFactory* factory = FactoryOf(*clsid, error);
  if (factory == nullptr) return nullptr;
  void* created = nullptr;
  const HRESULT hr = factory->CreateInstance(nullptr, IID_IUnknown, &created);
  factory->Release();
  if (FAILED(hr) || created == nullptr) {
    SetError(error, "the class factory created no control");
    return nullptr;
  }
  auto control =
      std::make_unique<Control>(static_cast<IUnknown*>(created), new ClientSite(page_url, mode));
  if (control->dispatch() == nullptr || control->ole_object() == nullptr) {
    SetError(error, "the control offers no IDispatch or IOleObject");
    return nullptr;
  }
  control->ole_object()->SetClientSite(control->site());
  return control;
}

}  // namespace qvl::activex_container
