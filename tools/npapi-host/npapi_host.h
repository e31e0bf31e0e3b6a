// A minimal browser for the plug-in module: it loads the module as a
// browser does, offers the browser functions the plug-in calls, creates
// instances on pages of the caller's choosing and drives their scriptable
// objects. It checks the plug-in's side of the contract as a strict browser
// would and records every breach in violations():
//  - objects the plug-in creates or is given are balanced when a page closes,
//  - every string handed back is memory from NPN_MemAlloc, and memory from
//    NPN_MemAlloc is freed exactly once,
//  - no browser function is called after NP_Shutdown,
//  - objects and instances are live when the plug-in names them.
// One Browser may exist at a time in a process.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/npapi/npapi_types.h"
#include "plugin_library.h"

namespace qvl::npapi_host {

// A value as a page script sees it.
struct ScriptValue {
  enum class Type { kVoid, kNull, kBool, kInt32, kDouble, kString, kObject };
  Type type = Type::kVoid;
  bool boolean = false;
  int32_t number = 0;
  double real = 0;
  std::string text;

  static ScriptValue Void() { return {}; }
  static ScriptValue Null() { return {Type::kNull}; }
  static ScriptValue Bool(bool b) { return {Type::kBool, b}; }
  static ScriptValue Int(int32_t n) { return {Type::kInt32, false, n}; }
  static ScriptValue Double(double d) { return {Type::kDouble, false, 0, d}; }
  static ScriptValue String(std::string s) { return {Type::kString, false, 0, 0, std::move(s)}; }

  // void, null, true, 42, 1.5, "text" (quoted, \" and \\ escaped), object.
  std::string ToString() const;
  bool operator==(const ScriptValue&) const = default;
};

// What a call from the page gave back: refused by the plug-in (its function
// answered false), or a value.
struct Outcome {
  bool ok = false;
  ScriptValue value;

  static Outcome Refused() { return {}; }
  static Outcome Of(ScriptValue v) { return {true, std::move(v)}; }
  // "refused" or the value's text.
  std::string ToString() const;
  bool operator==(const Outcome&) const = default;
};

// How test failures show them.
inline void PrintTo(const ScriptValue& v, std::ostream* os) {
  *os << v.ToString();
}
inline void PrintTo(const Outcome& o, std::ostream* os) {
  *os << o.ToString();
}

class Browser;

// One instance of the plug-in, embedded in one page.
class Page {
 public:
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  NPP instance() { return &npp_; }
  NPError new_result() const { return new_result_; }
  const std::optional<std::string>& url() const { return url_; }

  // Asks the instance for its scriptable object (NPP_GetValue); the page
  // keeps the reference it is given until it closes. Null on failure.
  NPObject* RequestScriptableObject(NPError* result = nullptr);
  // The object the page scripts (requested once when first needed).
  NPObject* Object();

  bool HasMethod(std::string_view name);
  bool HasProperty(std::string_view name);
  Outcome Call(std::string_view name, const std::vector<ScriptValue>& args = {});
  Outcome CallDefault(const std::vector<ScriptValue>& args = {});
  Outcome Get(std::string_view name);
  bool Set(std::string_view name, const ScriptValue& value);
  bool Remove(std::string_view name);

 private:
  friend class Browser;
  friend struct BrowserCalls;
  Page(Browser& browser, std::optional<std::string> url)
      : browser_(browser), url_(std::move(url)) {}

  Outcome Finish(bool ok, NPVariant& result);

  Browser& browser_;
  NPP_t npp_{};
  std::optional<std::string> url_;
  NPError new_result_ = NPERR_GENERIC_ERROR;
  NPObject* window_ = nullptr;  // the page's own references
  NPObject* location_ = nullptr;
  std::vector<NPObject*> script_refs_;  // references handed out by the plug-in
};

class Browser {
 public:
  // Loads the module and starts it as a browser of this platform does (see
  // plugin_library.h): its MIME type and names first, then NP_Initialize.
  explicit Browser(const std::string& module_path);
  // Closes the pages still open, shuts the module down and unloads it.
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  bool loaded() const { return module_ != nullptr; }
  const std::string& load_error() const { return load_error_; }
  const std::string& mime_description() const { return facts_.mime_description; }
  const std::string& plugin_name() const { return facts_.name; }
  const std::string& plugin_description() const { return facts_.description; }
  NPError initialize_result() const { return initialize_result_; }
  // The plug-in's table as the plug-in filled it.
  const NPPluginFuncs& plugin_funcs() const { return plugin_funcs_; }
  // The table this browser hands to the plug-in.
  const NPNetscapeFuncs& browser_funcs() const { return browser_funcs_; }
  // An exported symbol of the module, or null.
  void* Symbol(const char* name) const;

  // A page that embeds the plug-in: NPP_New with the module's MIME type.
  // Without an address, the page's location has no href.
  Page& Open(std::optional<std::string> url);
  // NPP_Destroy, then the page lets go of its references, and every object
  // of the page must be gone.
  NPError Close(Page& page);
  // Closes every page and calls NP_Shutdown; memory from NPN_MemAlloc must
  // all be freed by then. Later browser calls from the plug-in are breaches.
  NPError Shutdown();

  // The browser's identifier for a name (the same one every time).
  NPIdentifier Identifier(std::string_view name);
  // The reference count of a live object, 0 when it is gone.
  uint32_t ReferenceCount(NPObject* object) const;
  bool IsLive(NPObject* object) const;
  // Bytes handed out by NPN_MemAlloc and not yet freed.
  size_t OutstandingMemory() const;

  const std::vector<std::string>& violations() const { return violations_; }
  void Violation(std::string what);

 private:
  friend class Page;
  friend struct BrowserCalls;

  struct Ident {
    bool is_string;
    std::string name;
    int32_t number;
  };
  struct ObjectRecord {
    NPP owner;
  };

  bool CheckLive(NPObject* object, const char* call);
  bool Covers(const void* memory, size_t length) const;
  Page* PageOf(NPP npp);

  std::unique_ptr<PluginLibrary> module_;
  std::string load_error_;
  PluginFacts facts_;
  NPError initialize_result_ = NPERR_GENERIC_ERROR;
  bool shut_down_ = false;
  NPPluginFuncs plugin_funcs_{};
  NPNetscapeFuncs browser_funcs_{};
  std::list<std::unique_ptr<Page>> pages_;
  std::map<std::string, std::unique_ptr<Ident>, std::less<>> string_ids_;
  std::map<int32_t, std::unique_ptr<Ident>> int_ids_;
  std::map<NPObject*, ObjectRecord> objects_;
  std::map<const void*, size_t> memory_;
  std::vector<std::string> violations_;
};

}  // namespace qvl::npapi_host
