/*
 * Turns a created COM object into a scriptable Control and builds such controls from ProgIDs.
 * Control keeps the object's IUnknown, IDispatch and IOleObject plus its client site, and converts
 * script values to and from VARIANTs around IDispatch::Invoke. Name-based calls first look up a
 * DISPID with GetIDsOfNames, then invoke it. Container serves a module path from its linked
 * entries or loads the file once, caches its entry points and forwards register and unregister
 * calls to them. Create resolves the ProgID to a class, creates the object, wraps it with a new
 * ClientSite and attaches that site only after both interfaces are confirmed.
 */
#include "container.h"

#include <cstdio>

#include "module_library.h"

namespace qvl::activex_container {
namespace {

// A variant holding the script value; the caller clears it.
VARIANT ToVariant(const ScriptValue& value) {
  VARIANT v;
  VariantInit(&v);
  // A monostate value matches neither branch and stays VT_EMPTY, as VariantInit left it; a text
  // becomes a newly allocated BSTR that the caller frees with VariantClear.
  if (const auto* n = std::get_if<int32_t>(&value)) {
    v.vt = VT_I4;
    v.lVal = *n;
  } else if (const auto* text = std::get_if<std::string>(&value)) {
    v.vt = VT_BSTR;
    v.bstrVal = BstrFromUtf8(*text);
  }
  return v;
}

// Any other VARIANT type, such as VT_BOOL or VT_EMPTY, comes back as monostate, which Describe
// prints as void.
ScriptValue FromVariant(const VARIANT& v) {
  if (v.vt == VT_I4) return v.lVal;
  if (v.vt == VT_BSTR) return Utf8FromBstr(v.bstrVal);
  return std::monostate{};
}

// Returns the interface with the reference QueryInterface added, which the caller then owns, or
// null when unknown is null or the query fails.
template <typename T>
T* Ask(IUnknown* unknown, REFIID riid) {
  void* found = nullptr;
  if (unknown == nullptr || FAILED(unknown->QueryInterface(riid, &found))) return nullptr;
  return static_cast<T*>(found);
}

// Nulling the pointer makes a second call a no-op.
template <typename T>
void ReleaseAndClear(T*& p) {
  if (p != nullptr) p->Release();
  p = nullptr;
}

}  // namespace

std::string Describe(const ScriptValue& value) {
  // Texts are quoted so they can be told apart from numbers: 42 prints as 42, the text 42 as "42".
  if (const auto* n = std::get_if<int32_t>(&value)) return std::to_string(*n);
  if (const auto* text = std::get_if<std::string>(&value)) return "\"" + *text + "\"";
  return "void";
}

std::string HresultText(HRESULT hr) {
  // The buffer holds "0x", eight hex digits and the terminator (11 characters), e.g. 0x80004005
  // for E_FAIL.
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

// ---- Control ----

Control::Control(IUnknown* unknown, ClientSite* site)
    : unknown_(unknown),
      dispatch_(Ask<IDispatch>(unknown, IID_IDispatch)),
      ole_object_(Ask<IOleObject>(unknown, IID_IOleObject)),
      site_(site) {}

// The site is detached and the object closed before any reference is dropped, and the site goes
// last, because the Control holds the site's first reference.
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
  OleString wide = OleText(name);
  LPOLESTR names[] = {wide.data()};
  DISPID id = DISPID_UNKNOWN;
  // Locale 0x409 is English (United States). The caller must have a non-null dispatch_, which
  // Create checks before it hands out a Control.
  const HRESULT result = dispatch_->GetIDsOfNames(IID_NULL, names, 1, 0x409, &id);
  // The HRESULT is reported on success too, so ByName can return it unchanged.
  if (hr != nullptr) *hr = result;
  if (FAILED(result)) return std::nullopt;
  return id;
}

CallResult Control::Invoke(DISPID dispid, WORD flags, const std::vector<ScriptValue>& args) const {
  std::vector<VARIANT> reversed;
  // IDispatch takes its arguments last-first: Call("f", {1, "a"}) yields reversed = ["a", 1].
  for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(ToVariant(*it));
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  // A property write must name its single argument DISPID_PROPERTYPUT, or Invoke treats the call
  // as something other than a write.
  if ((flags & DISPATCH_PROPERTYPUT) != 0) {
    params.rgdispidNamedArgs = &put;
    params.cNamedArgs = 1;
  }
  VARIANT result;
  VariantInit(&result);
  CallResult out;
  out.hr =
      dispatch_->Invoke(dispid, IID_NULL, 0x409, flags, &params, &result, nullptr, &out.arg_error);
  // FromVariant copies any BSTR into a std::string before VariantClear frees it; a failed call
  // leaves result VT_EMPTY, so value is monostate.
  out.value = FromVariant(result);
  VariantClear(&result);
  // This frees the BSTRs that ToVariant allocated.
  for (VARIANT& v : reversed) VariantClear(&v);
  return out;
}

CallResult Control::ByName(const std::string& name, WORD flags,
                           const std::vector<ScriptValue>& args) const {
  CallResult out;
  // When the name is unknown, out carries the GetIDsOfNames HRESULT and an empty value, and no
  // Invoke happens.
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

void Container::UseLinkedModule(const std::string& path, ModuleEntries entries) {
  // This replaces any earlier entries for the path; Load consults linked_ before anything else, so
  // the file is never opened.
  linked_[path] = entries;
}

const ModuleEntries* Container::Load(const std::string& path, std::string* error) {
  // std::map keeps element addresses stable across later insertions, so the returned pointer stays
  // valid for the Container's life.
  if (auto it = linked_.find(path); it != linked_.end()) return &it->second;
  if (auto it = loaded_.find(path); it != loaded_.end()) return &it->second;
  void* handle = OpenModule(path, error);
  if (handle == nullptr) return nullptr;
  // The handle is recorded before the entry checks, so the destructor weighs unloading even a
  // module rejected below.
  handles_.push_back(handle);
  ModuleEntries entries;
  entries.get_class_object =
      reinterpret_cast<ClassObjectEntry>(FindEntry(handle, "DllGetClassObject"));
  entries.can_unload_now = reinterpret_cast<ServerEntry>(FindEntry(handle, "DllCanUnloadNow"));
  entries.register_server = reinterpret_cast<ServerEntry>(FindEntry(handle, "DllRegisterServer"));
  entries.unregister_server =
      reinterpret_cast<ServerEntry>(FindEntry(handle, "DllUnregisterServer"));
  // Only DllGetClassObject is required; the other entries may be null, and callers check them.
  if (entries.get_class_object == nullptr) {
    SetError(error, path + " has no DllGetClassObject");
    return nullptr;
  }
  return &loaded_.emplace(path, entries).first->second;
}

HRESULT Container::RegisterModule(const std::string& path, std::string* error) {
  const ModuleEntries* module = Load(path, error);
  // E_FAIL covers both a failed load and a missing DllRegisterServer; only the load failure sets
  // *error.
  if (module == nullptr || module->register_server == nullptr) return E_FAIL;
  return module->register_server();
}

HRESULT Container::UnregisterModule(const std::string& path, std::string* error) {
  const ModuleEntries* module = Load(path, error);
  if (module == nullptr || module->unregister_server == nullptr) return E_FAIL;
  return module->unregister_server();
}

std::unique_ptr<Control> Container::Create(const std::string& prog_id, const std::string& page_url,
                                           std::string* error, MonikerMode mode) {
  const std::optional<CLSID> clsid = ClassOf(prog_id, error);
  if (!clsid) return nullptr;
  IUnknown* created = CreateObject(*clsid, error);
  if (created == nullptr) return nullptr;
  // The new ClientSite's first reference passes to the Control, which releases it in its
  // destructor.
  auto control = std::make_unique<Control>(created, new ClientSite(page_url, mode));
  if (control->dispatch() == nullptr || control->ole_object() == nullptr) {
    SetError(error, "the control offers no IDispatch or IOleObject");
    // Returning drops the Control, whose destructor releases whichever interfaces were obtained.
    return nullptr;
  }
  // Once attached, the control can ask this site for its moniker, which names the page.
  control->ole_object()->SetClientSite(control->site());
  return control;
}

}  // namespace qvl::activex_container
