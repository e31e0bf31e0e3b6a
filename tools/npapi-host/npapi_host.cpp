/*
 * Acts as a minimal NPAPI browser that loads a plug-in module, hands it a table of browser
 * functions and drives its scriptable object for test scenarios. Each NPN function in BrowserCalls
 * reaches the one Browser through g_browser and records a violation, rather than crashing, when
 * the plug-in breaks the browser contract. Browser tracks every NPN_MemAlloc block, interned
 * identifier and live NPObject with its owning instance; Page wraps one plug-in instance with its
 * window and location objects. Script calls go through Arguments, whose strings are scrubbed after
 * the call, and Finish, which checks and frees results. Close invalidates and releases a page's
 * objects, and Shutdown closes all pages, then calls NP_Shutdown and reports unfreed memory.
 */
#include "npapi_host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qvl::npapi_host {
namespace {

// The NPN functions receive no browser pointer, so they find the Browser here; the constructor
// sets it and the destructor clears it, which is why only one Browser can exist at a time.
Browser* g_browser = nullptr;

// Backslashes and double quotes are escaped: a"b becomes "a\"b".
std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

// The page's window and location objects, as a browser offers them.
struct HostObject : NPObject {
  enum class Kind { kWindow, kLocation };
  Kind kind = Kind::kWindow;
  // Cleared when the page closes, so lookups on a leaked host object fail instead of reaching a
  // destroyed page.
  Page* page = nullptr;
};

}  // namespace

// The browser functions handed to the plug-in. Each one first checks that
// the module may call the browser at all.
struct BrowserCalls {
  // With no browser there is nowhere to record a violation, so the process aborts. After
  // NP_Shutdown the call is recorded and nullptr is returned, so each caller returns its failure
  // value.
  static Browser* Enter(const char* call) {
    if (g_browser == nullptr) {
      std::fprintf(stderr, "npapi-host: %s called with no browser\n", call);
      std::abort();
    }
    if (g_browser->shut_down_) {
      g_browser->Violation(std::string(call) + " called after NP_Shutdown");
      return nullptr;
    }
    return g_browser;
  }

  // ---- memory ----

  static void* MemAlloc(uint32_t size) {
    Browser* b = Enter("NPN_MemAlloc");
    if (b == nullptr) return nullptr;
    // A zero-byte request still gets a distinct pointer; memory_ records the requested size, and
    // Covers treats such a block as one byte long.
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory != nullptr) b->memory_[memory] = size;
    return memory;
  }

  static void MemFree(void* memory) {
    Browser* b = Enter("NPN_MemFree");
    if (b == nullptr || memory == nullptr) return;
    auto it = b->memory_.find(memory);
    // Freeing an untracked pointer is recorded and skipped, so a double free never reaches
    // std::free.
    if (it == b->memory_.end()) {
      b->Violation("NPN_MemFree of memory not from NPN_MemAlloc (or freed twice)");
      return;
    }
    b->memory_.erase(it);
    std::free(memory);
  }

  // Nothing is cached by this browser, so no memory is ever released here.
  static uint32_t MemFlush(uint32_t) { return 0; }

  // ---- identifiers ----

  static NPIdentifier GetStringIdentifier(const NPUTF8* name) {
    Browser* b = Enter("NPN_GetStringIdentifier");
    if (b == nullptr) return nullptr;
    if (name == nullptr) {
      b->Violation("NPN_GetStringIdentifier with no name");
      return nullptr;
    }
    return b->Identifier(name);
  }

  static void GetStringIdentifiers(const NPUTF8** names, int32_t count, NPIdentifier* ids) {
    // Each name goes through the single-name call, so every entry gets the same shut-down and null
    // checks.
    for (int32_t i = 0; i < count; ++i) ids[i] = GetStringIdentifier(names[i]);
  }

  static NPIdentifier GetIntIdentifier(int32_t number) {
    Browser* b = Enter("NPN_GetIntIdentifier");
    if (b == nullptr) return nullptr;
    // Integer identifiers are interned per number, so the same number always yields the same
    // pointer; is_string false tells them apart from named ones.
    auto& slot = b->int_ids_[number];
    if (!slot) slot = std::make_unique<Browser::Ident>(Browser::Ident{false, {}, number});
    return slot.get();
  }

  static bool IdentifierIsString(NPIdentifier id) {
    // The cast holds because every identifier the plug-in can hold was created by Identifier or
    // GetIntIdentifier.
    return id != nullptr && static_cast<Browser::Ident*>(id)->is_string;
  }

  static NPUTF8* UTF8FromIdentifier(NPIdentifier id) {
    if (Enter("NPN_UTF8FromIdentifier") == nullptr || !IdentifierIsString(id)) return nullptr;
    const std::string& name = static_cast<Browser::Ident*>(id)->name;
    // The copy, with its terminating NUL, comes from MemAlloc, so the plug-in must free it with
    // NPN_MemFree and a leak shows up at shutdown.
    auto* copy = static_cast<NPUTF8*>(MemAlloc(static_cast<uint32_t>(name.size() + 1)));
    if (copy != nullptr) std::memcpy(copy, name.c_str(), name.size() + 1);
    return copy;
  }

  static int32_t IntFromIdentifier(NPIdentifier id) {
    // Null and string identifiers both give 0.
    return id != nullptr && !IdentifierIsString(id) ? static_cast<Browser::Ident*>(id)->number : 0;
  }

  // ---- objects ----

  static NPObject* CreateObject(NPP npp, NPClass* object_class) {
    Browser* b = Enter("NPN_CreateObject");
    if (b == nullptr) return nullptr;
    if (b->PageOf(npp) == nullptr) {
      b->Violation("NPN_CreateObject for an instance that is not live");
      return nullptr;
    }
    // Only class versions from 1 up to NP_CLASS_STRUCT_VERSION are accepted.
    if (object_class == nullptr || object_class->structVersion < 1 ||
        object_class->structVersion > NP_CLASS_STRUCT_VERSION) {
      b->Violation("NPN_CreateObject with a missing or unknown class");
      return nullptr;
    }
    // Without an allocate hook the object is calloc'd, matching the std::free that ReleaseObject
    // uses when the class has no deallocate.
    NPObject* object = object_class->allocate
                           ? object_class->allocate(npp, object_class)
                           : static_cast<NPObject*>(std::calloc(1, sizeof(NPObject)));
    if (object == nullptr) return nullptr;
    object->_class = object_class;
    object->referenceCount = 1;
    // Each object starts with one reference, owned by its instance; Close uses the owner to
    // invalidate and report what that page leaves behind.
    b->objects_[object] = {npp};
    return object;
  }

  static NPObject* RetainObject(NPObject* object) {
    Browser* b = Enter("NPN_RetainObject");
    // An object that is not live is handed back unchanged, its count untouched.
    if (b == nullptr || !b->CheckLive(object, "NPN_RetainObject")) return object;
    ++object->referenceCount;
    return object;
  }

  static void ReleaseObject(NPObject* object) {
    Browser* b = Enter("NPN_ReleaseObject");
    if (b == nullptr || !b->CheckLive(object, "NPN_ReleaseObject")) return;
    if (--object->referenceCount > 0) return;
    // The object leaves objects_ before it is deallocated, so any later use is reported as not
    // live instead of reaching freed memory.
    b->objects_.erase(object);
    if (object->_class->deallocate) {
      object->_class->deallocate(object);
    } else {
      std::free(object);
    }
  }

  static void ReleaseVariantValue(NPVariant* variant) {
    Browser* b = Enter("NPN_ReleaseVariantValue");
    if (b == nullptr || variant == nullptr) return;
    // String values are freed through MemFree, so a string the plug-in did not get from
    // NPN_MemAlloc is reported there. The variant is left void either way.
    if (variant->type == NPVariantType_String) {
      MemFree(const_cast<NPUTF8*>(variant->value.stringValue.UTF8Characters));
    } else if (variant->type == NPVariantType_Object) {
      ReleaseObject(variant->value.objectValue);
    }
    variant->type = NPVariantType_Void;
  }

  // The exception message is ignored; only the shut-down check is made.
  static void SetException(NPObject*, const NPUTF8*) { Enter("NPN_SetException"); }

  // ---- scripting another object (the browser's own, or the plug-in's) ----

  static bool Usable(NPObject* object, const char* call) {
    Browser* b = Enter(call);
    return b != nullptr && b->CheckLive(object, call);
  }

  static bool Invoke(NPP, NPObject* o, NPIdentifier name, const NPVariant* args, uint32_t count,
                     NPVariant* result) {
    // A missing class hook counts as a refusal, the same as the plug-in returning false.
    return Usable(o, "NPN_Invoke") && o->_class->invoke &&
           o->_class->invoke(o, name, args, count, result);
  }
  static bool InvokeDefault(NPP, NPObject* o, const NPVariant* args, uint32_t count,
                            NPVariant* result) {
    return Usable(o, "NPN_InvokeDefault") && o->_class->invokeDefault &&
           o->_class->invokeDefault(o, args, count, result);
  }
  // This browser runs no script text.
  static bool Evaluate(NPP, NPObject*, NPString*, NPVariant*) {
    // Still entered, so a call after NP_Shutdown is recorded.
    Enter("NPN_Evaluate");
    return false;
  }
  static bool GetProperty(NPP, NPObject* o, NPIdentifier name, NPVariant* result) {
    // The result is made void first, so a refused lookup never leaves stale contents for the
    // caller to release.
    result->type = NPVariantType_Void;
    return Usable(o, "NPN_GetProperty") && o->_class->getProperty &&
           o->_class->getProperty(o, name, result);
  }
  static bool SetProperty(NPP, NPObject* o, NPIdentifier name, const NPVariant* value) {
    return Usable(o, "NPN_SetProperty") && o->_class->setProperty &&
           o->_class->setProperty(o, name, value);
  }
  static bool RemoveProperty(NPP, NPObject* o, NPIdentifier name) {
    return Usable(o, "NPN_RemoveProperty") && o->_class->removeProperty &&
           o->_class->removeProperty(o, name);
  }
  static bool HasProperty(NPP, NPObject* o, NPIdentifier name) {
    return Usable(o, "NPN_HasProperty") && o->_class->hasProperty &&
           o->_class->hasProperty(o, name);
  }
  static bool HasMethod(NPP, NPObject* o, NPIdentifier name) {
    return Usable(o, "NPN_HasMethod") && o->_class->hasMethod && o->_class->hasMethod(o, name);
  }

  // ---- values the browser gives ----

  static NPError GetValue(NPP npp, NPNVariable variable, void* value) {
    Browser* b = Enter("NPN_GetValue");
    if (b == nullptr) return NPERR_GENERIC_ERROR;
    Page* page = b->PageOf(npp);
    if (page == nullptr) {
      b->Violation("NPN_GetValue for an instance that is not live");
      return NPERR_INVALID_INSTANCE_ERROR;
    }
    if (value == nullptr) return NPERR_INVALID_PARAM;
    // Only the window object is offered. It is retained, so the caller owns a reference and must
    // release it.
    if (variable == NPNVWindowNPObject && page->window_ != nullptr) {
      *static_cast<NPObject**>(value) = RetainObject(page->window_);
      return NPERR_NO_ERROR;
    }
    return NPERR_GENERIC_ERROR;
  }

  // ---- the window and location objects ----

  static NPObject* AllocateHostObject(NPP, NPClass*) { return new HostObject; }
  // Pairs with the new in AllocateHostObject.
  static void DeallocateHostObject(NPObject* o) { delete static_cast<HostObject*>(o); }
  static bool HostHasProperty(NPObject* o, NPIdentifier name) {
    // Presence is decided by fetching the value and releasing it at once.
    NPVariant probe;
    const bool has = HostGetProperty(o, name, &probe);
    if (has) ReleaseVariantValue(&probe);
    return has;
  }
  static bool HostGetProperty(NPObject* o, NPIdentifier name, NPVariant* result) {
    auto* host = static_cast<HostObject*>(o);
    const auto* id = static_cast<Browser::Ident*>(name);
    if (id == nullptr || !id->is_string || host->page == nullptr) return false;
    // The window has only location, and location has only href, and only when the page was opened
    // with a URL.
    if (host->kind == HostObject::Kind::kWindow && id->name == "location") {
      result->type = NPVariantType_Object;
      result->value.objectValue = RetainObject(host->page->location_);
      return true;
    }
    if (host->kind == HostObject::Kind::kLocation && id->name == "href" && host->page->url_) {
      const std::string& url = *host->page->url_;
      // The href text is copied without a terminating NUL, its length carried in the variant; the
      // caller releases it with NPN_ReleaseVariantValue.
      auto* bytes = static_cast<char*>(MemAlloc(static_cast<uint32_t>(url.size())));
      if (bytes == nullptr) return false;
      std::memcpy(bytes, url.data(), url.size());
      result->type = NPVariantType_String;
      result->value.stringValue = {bytes, static_cast<uint32_t>(url.size())};
      return true;
    }
    return false;
  }

  static NPClass host_class;

  static NPNetscapeFuncs Table() {
    // Zero-initialised, so every function not assigned below is null.
    NPNetscapeFuncs t{};
    t.size = sizeof(NPNetscapeFuncs);
    t.version = 27;  // a browser with the scripting functions
    t.memalloc = MemAlloc;
    t.memfree = MemFree;
    t.memflush = MemFlush;
    t.getvalue = GetValue;
    t.getstringidentifier = GetStringIdentifier;
    t.getstringidentifiers = GetStringIdentifiers;
    t.getintidentifier = GetIntIdentifier;
    t.identifierisstring = IdentifierIsString;
    t.utf8fromidentifier = UTF8FromIdentifier;
    t.intfromidentifier = IntFromIdentifier;
    t.createobject = CreateObject;
    t.retainobject = RetainObject;
    t.releaseobject = ReleaseObject;
    t.invoke = Invoke;
    t.invokeDefault = InvokeDefault;
    t.evaluate = Evaluate;
    t.getproperty = GetProperty;
    t.setproperty = SetProperty;
    t.removeproperty = RemoveProperty;
    t.hasproperty = HasProperty;
    t.hasmethod = HasMethod;
    t.releasevariantvalue = ReleaseVariantValue;
    t.setexception = SetException;
    return t;
  }
};

// Only allocate, deallocate, hasProperty and getProperty are set; the null hooks make invokes and
// property changes on host objects refusals.
NPClass BrowserCalls::host_class = {NP_CLASS_STRUCT_VERSION,
                                    BrowserCalls::AllocateHostObject,
                                    BrowserCalls::DeallocateHostObject,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    BrowserCalls::HostHasProperty,
                                    BrowserCalls::HostGetProperty,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr};

// ---- values ----

std::string ScriptValue::ToString() const {
  switch (type) {
    case Type::kVoid:
      return "void";
    case Type::kNull:
      return "null";
    case Type::kBool:
      return boolean ? "true" : "false";
    case Type::kInt32:
      return std::to_string(number);
    case Type::kDouble: {
      char buffer[64];
      // %.17g keeps every digit of a double, and ".0" is added only when the text has no point,
      // exponent or n (from nan or inf): 2 prints as 2.0, 0.1 as 0.10000000000000001.
      std::snprintf(buffer, sizeof buffer, "%.17g", real);
      return std::string(buffer) + (std::strpbrk(buffer, ".eEn") ? "" : ".0");
    }
    case Type::kString:
      return Quote(text);
    case Type::kObject:
      return "object";
  }
  return "?";
}

std::string Outcome::ToString() const {
  return ok ? value.ToString() : "refused";
}

namespace {

// Arguments live only for the call, in memory of their own, and are
// overwritten afterwards: a plug-in that keeps a browser string reads junk
// (or, under AddressSanitizer, fails at once).
class Arguments {
 public:
  // ScriptValue objects cannot be passed to the plug-in, so they arrive as void.
  explicit Arguments(const std::vector<ScriptValue>& values) {
    variants_.resize(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
      const ScriptValue& v = values[i];
      NPVariant& n = variants_[i];
      switch (v.type) {
        case ScriptValue::Type::kVoid:
        case ScriptValue::Type::kObject:
          n.type = NPVariantType_Void;
          break;
        case ScriptValue::Type::kNull:
          n.type = NPVariantType_Null;
          break;
        case ScriptValue::Type::kBool:
          n.type = NPVariantType_Bool;
          n.value.boolValue = v.boolean;
          break;
        case ScriptValue::Type::kInt32:
          n.type = NPVariantType_Int32;
          n.value.intValue = v.number;
          break;
        case ScriptValue::Type::kDouble:
          n.type = NPVariantType_Double;
          n.value.doubleValue = v.real;
          break;
        case ScriptValue::Type::kString: {
          // At least one byte, so an empty string still has a buffer of its own.
          auto bytes = std::make_unique<char[]>(std::max<size_t>(v.text.size(), 1));
          std::memcpy(bytes.get(), v.text.data(), v.text.size());
          n.type = NPVariantType_String;
          n.value.stringValue = {bytes.get(), static_cast<uint32_t>(v.text.size())};
          strings_.push_back({std::move(bytes), v.text.size()});
          break;
        }
      }
    }
  }
  ~Arguments() {
    // Scrubbed with '#' so data read after the call is plainly wrong.
    for (auto& [bytes, size] : strings_) std::memset(bytes.get(), '#', size);
  }
  // No arguments are passed as a null array.
  const NPVariant* data() const { return variants_.empty() ? nullptr : variants_.data(); }
  uint32_t count() const { return static_cast<uint32_t>(variants_.size()); }

 private:
  std::vector<NPVariant> variants_;
  std::vector<std::pair<std::unique_ptr<char[]>, size_t>> strings_;
};

NPVariant VoidVariant() {
  NPVariant v;
  v.type = NPVariantType_Void;
  return v;
}

}  // namespace

// ---- pages ----

NPObject* Page::RequestScriptableObject(NPError* result) {
  // The NPP_GetValue error goes to *result when asked for. A returned object that the browser does
  // not track is refused, and an accepted one is kept in script_refs_ to be released when the page
  // closes.
  NPObject* object = nullptr;
  const NPError error =
      browser_.plugin_funcs_.getvalue
          ? browser_.plugin_funcs_.getvalue(&npp_, NPPVpluginScriptableNPObject, &object)
          : NPERR_GENERIC_ERROR;
  if (result != nullptr) *result = error;
  if (error != NPERR_NO_ERROR || object == nullptr) return nullptr;
  if (!browser_.CheckLive(object, "NPP_GetValue(NPPVpluginScriptableNPObject)")) return nullptr;
  script_refs_.push_back(object);
  return object;
}

NPObject* Page::Object() {
  // The scriptable object is requested once per page and reused for every later script call.
  return script_refs_.empty() ? RequestScriptableObject() : script_refs_.front();
}

bool Page::HasMethod(std::string_view name) {
  NPObject* o = Object();
  // These calls go straight to the plug-in's class hooks, as a browser's script engine would, not
  // through the NPN functions.
  return o && o->_class->hasMethod && o->_class->hasMethod(o, browser_.Identifier(name));
}

bool Page::HasProperty(std::string_view name) {
  NPObject* o = Object();
  return o && o->_class->hasProperty && o->_class->hasProperty(o, browser_.Identifier(name));
}

// Converts the plug-in's result to a ScriptValue and then releases it as the browser must,
// recording misuse on the way.
Outcome Page::Finish(bool ok, NPVariant& result) {
  if (!ok) {
    if (result.type == NPVariantType_String || result.type == NPVariantType_Object) {
      // A refused call should leave nothing to free; what it did leave is recorded and released.
      browser_.Violation("a refused call left a value in its result");
      BrowserCalls::ReleaseVariantValue(&result);
    }
    return Outcome::Refused();
  }
  ScriptValue value;
  switch (result.type) {
    case NPVariantType_Void:
      break;
    case NPVariantType_Null:
      value = ScriptValue::Null();
      break;
    case NPVariantType_Bool:
      value = ScriptValue::Bool(result.value.boolValue);
      break;
    case NPVariantType_Int32:
      value = ScriptValue::Int(result.value.intValue);
      break;
    case NPVariantType_Double:
      value = ScriptValue::Double(result.value.doubleValue);
      break;
    case NPVariantType_String: {
      const NPString& s = result.value.stringValue;
      if (!browser_.Covers(s.UTF8Characters, s.UTF8Length)) {
        browser_.Violation("a string result is not memory from NPN_MemAlloc");
        // The text is reported but not released, since the memory is not the browser's to free.
        return Outcome::Of(ScriptValue::String(std::string(s.UTF8Characters, s.UTF8Length)));
      }
      value = ScriptValue::String(std::string(s.UTF8Characters, s.UTF8Length));
      break;
    }
    case NPVariantType_Object:
      // Object results are only noted as an object; the reference the plug-in handed back is
      // released below.
      value.type = ScriptValue::Type::kObject;
      break;
    default:
      browser_.Violation("a result of unknown variant type");
      // An unknown variant type is neither read nor released.
      return Outcome::Refused();
  }
  // The script has taken the value; the browser frees it as a browser does.
  BrowserCalls::ReleaseVariantValue(&result);
  return Outcome::Of(std::move(value));
}

Outcome Page::Call(std::string_view name, const std::vector<ScriptValue>& args) {
  NPObject* o = Object();
  if (o == nullptr || o->_class->invoke == nullptr) return Outcome::Refused();
  // The arguments live until this method returns, so the plug-in may read them only during invoke.
  Arguments arguments(args);
  NPVariant result = VoidVariant();
  const bool ok =
      o->_class->invoke(o, browser_.Identifier(name), arguments.data(), arguments.count(), &result);
  return Finish(ok, result);
}

Outcome Page::CallDefault(const std::vector<ScriptValue>& args) {
  NPObject* o = Object();
  if (o == nullptr || o->_class->invokeDefault == nullptr) return Outcome::Refused();
  Arguments arguments(args);
  NPVariant result = VoidVariant();
  const bool ok = o->_class->invokeDefault(o, arguments.data(), arguments.count(), &result);
  return Finish(ok, result);
}

Outcome Page::Get(std::string_view name) {
  NPObject* o = Object();
  if (o == nullptr || o->_class->getProperty == nullptr) return Outcome::Refused();
  NPVariant result = VoidVariant();
  const bool ok = o->_class->getProperty(o, browser_.Identifier(name), &result);
  return Finish(ok, result);
}

bool Page::Set(std::string_view name, const ScriptValue& value) {
  NPObject* o = Object();
  if (o == nullptr || o->_class->setProperty == nullptr) return false;
  // The value is passed as a one-element argument list, so its string is scrubbed after
  // setProperty returns.
  Arguments arguments({value});
  return o->_class->setProperty(o, browser_.Identifier(name), arguments.data());
}

bool Page::Remove(std::string_view name) {
  NPObject* o = Object();
  return o && o->_class->removeProperty && o->_class->removeProperty(o, browser_.Identifier(name));
}

// ---- the browser ----

Browser::Browser(const std::string& module_path) {
  // Refused while another Browser is live, because g_browser can point at only one.
  if (g_browser != nullptr) {
    load_error_ = "another browser is running in this process";
    return;
  }
  g_browser = this;
  module_ = std::make_unique<PluginLibrary>(module_path);
  if (!module_->loaded()) {
    load_error_ = module_->error();
    module_.reset();
    return;
  }
  facts_ = module_->facts();
  browser_funcs_ = BrowserCalls::Table();
  // The plug-in table's size is filled in before initialising, so the module knows how much of it
  // it may write.
  plugin_funcs_.size = sizeof(plugin_funcs_);
  // The result is kept; Open makes no instances unless it was NPERR_NO_ERROR.
  initialize_result_ = module_->Initialize(&browser_funcs_, &plugin_funcs_);
}

Browser::~Browser() {
  if (module_ != nullptr) {
    // Shutdown closes every page and reports leaks; the objects and blocks still tracked are freed
    // afterwards, while the module that may own their deallocate code is still loaded.
    Shutdown();
    // What the plug-in leaked (already reported) goes with the browser,
    // while the module that may own it is still loaded.
    for (auto& [object, record] : objects_) {
      if (object->_class->deallocate) {
        object->_class->deallocate(object);
      } else {
        std::free(object);
      }
    }
    for (auto& [memory, size] : memory_) std::free(const_cast<void*>(memory));
    module_.reset();
  }
  if (g_browser == this) g_browser = nullptr;
}

void* Browser::Symbol(const char* name) const {
  return module_ ? module_->Symbol(name) : nullptr;
}

void Browser::Violation(std::string what) {
  violations_.push_back(std::move(what));
}

NPIdentifier Browser::Identifier(std::string_view name) {
  // Named identifiers are interned, so one name always gives one pointer for the browser's
  // lifetime.
  auto it = string_ids_.find(name);
  if (it == string_ids_.end()) {
    it = string_ids_
             .emplace(std::string(name), std::make_unique<Ident>(Ident{true, std::string(name), 0}))
             .first;
  }
  return it->second.get();
}

uint32_t Browser::ReferenceCount(NPObject* object) const {
  // An object that is not live reports 0 instead of reading its memory.
  return IsLive(object) ? object->referenceCount : 0;
}

bool Browser::IsLive(NPObject* object) const {
  return objects_.count(object) != 0;
}

size_t Browser::OutstandingMemory() const {
  size_t total = 0;
  for (const auto& [memory, size] : memory_) total += size;
  return total;
}

bool Browser::CheckLive(NPObject* object, const char* call) {
  if (IsLive(object)) return true;
  Violation(std::string(call) + " on an object that is not live");
  return false;
}

// With a block of 16 bytes at address 1000, memory 1004 and length 8 ends at 1012 inside 1016 and
// is covered; length 20 is not. Memory below every block is never covered.
bool Browser::Covers(const void* memory, size_t length) const {
  // The allocation that starts at or before memory must reach its end.
  auto it = memory_.upper_bound(memory);
  if (it == memory_.begin()) return false;
  --it;
  const auto* start = static_cast<const char*>(it->first);
  const auto* at = static_cast<const char*>(memory);
  return at >= start && at + length <= start + std::max<size_t>(it->second, 1);
}

// A linear search; NPP pointers are the npp_ members inside each page.
Page* Browser::PageOf(NPP npp) {
  for (auto& page : pages_) {
    if (&page->npp_ == npp) return page.get();
  }
  return nullptr;
}

Page& Browser::Open(std::optional<std::string> url) {
  // Pages are held by unique_ptr so their addresses, and their npp_, stay fixed as more are
  // opened.
  pages_.push_back(std::unique_ptr<Page>(new Page(*this, std::move(url))));
  Page& page = *pages_.back();
  page.npp_.ndata = &page;
  // A page is still added when the plug-in cannot make instances; it just records a generic error
  // as its NPP_New result.
  if (initialize_result_ != NPERR_NO_ERROR || shut_down_ || plugin_funcs_.newp == nullptr) {
    page.new_result_ = NPERR_GENERIC_ERROR;
    return page;
  }
  // Both host objects go through CreateObject, so each is tracked, owned by this page and starts
  // with the one reference the page holds.
  auto* window =
      static_cast<HostObject*>(BrowserCalls::CreateObject(&page.npp_, &BrowserCalls::host_class));
  auto* location =
      static_cast<HostObject*>(BrowserCalls::CreateObject(&page.npp_, &BrowserCalls::host_class));
  window->page = location->page = &page;
  location->kind = HostObject::Kind::kLocation;
  page.window_ = window;
  page.location_ = location;

  // The MIME type is the text before the first ':' of the description, or all of it when there is
  // none.
  std::string mime = facts_.mime_description.substr(0, facts_.mime_description.find(':'));
  page.new_result_ =
      plugin_funcs_.newp(mime.data(), &page.npp_, NP_EMBED, 0, nullptr, nullptr, nullptr);
  return page;
}

NPError Browser::Close(Page& page) {
  auto it = std::find_if(pages_.begin(), pages_.end(), [&](auto& p) { return p.get() == &page; });
  if (it == pages_.end()) return NPERR_INVALID_INSTANCE_ERROR;
  NPP npp = &page.npp_;
  NPError result = NPERR_NO_ERROR;
  // NPP_Destroy is skipped once the module is shut down; any saved data it returns is ignored.
  if (plugin_funcs_.destroy != nullptr && !shut_down_) {
    NPSavedData* saved = nullptr;
    result = plugin_funcs_.destroy(npp, &saved);
  }
  // As a browser does once the instance is gone: the plug-in's objects are
  // invalidated, then the page lets go of what it held.
  for (auto& [object, record] : objects_) {
    // The plug-in's own objects of this instance are invalidated before the page drops its
    // references; the browser's host objects are not.
    if (record.owner == npp && object->_class != &BrowserCalls::host_class &&
        object->_class->invalidate) {
      object->_class->invalidate(object);
    }
  }
  for (NPObject* object : page.script_refs_) BrowserCalls::ReleaseObject(object);
  page.script_refs_.clear();
  // Location is released before the window that hands it out.
  if (page.location_) BrowserCalls::ReleaseObject(page.location_);
  if (page.window_) BrowserCalls::ReleaseObject(page.window_);
  // What this page still owns after its own references are gone was kept by the plug-in. Each is
  // reported once, then has its owner cleared so later closes skip it, and a host object loses its
  // page so lookups on it fail.
  for (auto& [object, record] : objects_) {
    if (record.owner != npp) continue;
    Violation(std::string(object->_class == &BrowserCalls::host_class ? "a browser" : "a plug-in") +
              " object of a closed page still has " + std::to_string(object->referenceCount) +
              " reference(s)");
    record.owner = nullptr;
    if (object->_class == &BrowserCalls::host_class)
      static_cast<HostObject*>(object)->page = nullptr;
  }
  // Erasing the entry destroys the Page, so page must not be used after Close.
  pages_.erase(it);
  return result;
}

NPError Browser::Shutdown() {
  if (module_ == nullptr || shut_down_) return NPERR_NO_ERROR;
  while (!pages_.empty()) Close(*pages_.front());
  // Pages are all closed first; shut_down_ is set only after NP_Shutdown returns, so NPN calls
  // made during it are still allowed.
  const NPError result = module_->Shutdown();
  shut_down_ = true;
  // Every block still tracked after NP_Shutdown is counted as never freed.
  if (!memory_.empty()) {
    Violation(std::to_string(OutstandingMemory()) + " byte(s) in " +
              std::to_string(memory_.size()) + " block(s) from NPN_MemAlloc never freed");
  }
  return result;
}

}  // namespace qvl::npapi_host
