/*
 * Keeps one process-wide copy of the browser's function table and wraps each entry the shell
 * calls. AcceptBrowserFuncs fills the copy and raises the ready flag; ForgetBrowserFuncs clears
 * both. Every wrapper checks the flag and its own entry before calling, and otherwise returns
 * null, false or NPERR_GENERIC_ERROR. TextVariant and CopyText move strings across the boundary,
 * with outgoing text in memory from the browser's allocator.
 */
#include "hosts/npapi/browser_funcs.h"

#include <algorithm>
#include <cstring>

namespace qvl::npapi {
namespace {

// Zeroed before each fill, so entries past the end of a short browser table stay null and the
// wrappers treat them as absent.
NPNetscapeFuncs g_browser{};
// Raised only by a successful AcceptBrowserFuncs; a refused table returns before touching either
// global, so the earlier state stays.
bool g_ready = false;

// The last browser function the shell calls; a table must reach it.
constexpr size_t kRequiredSize =
    offsetof(NPNetscapeFuncs, releasevariantvalue) + sizeof(NPN_ReleaseVariantValueProcPtr);

}  // namespace

NPError AcceptBrowserFuncs(const NPNetscapeFuncs* funcs) {
  if (funcs == nullptr) return NPERR_INVALID_FUNCTABLE_ERROR;
  // Only the high byte is the major version: 0x0013 (major 0, minor 19) passes, 0x0100 is refused.
  if ((funcs->version >> 8) > 0) return NPERR_INCOMPATIBLE_VERSION_ERROR;
  // releasevariantvalue sits at offset 312 with 8-byte pointers, so the browser must report at
  // least 320 bytes.
  if (funcs->size < kRequiredSize) return NPERR_INVALID_FUNCTABLE_ERROR;
  // Copy no more than the browser's table holds; later entries stay null.
  g_browser = NPNetscapeFuncs{};
  // A longer browser table is cut at our 472 bytes; one of exactly 320 bytes fills only the first
  // 320 and leaves the rest null.
  std::memcpy(&g_browser, funcs, std::min<size_t>(funcs->size, sizeof(g_browser)));
  g_ready = true;
  return NPERR_NO_ERROR;
}

void ForgetBrowserFuncs() {
  g_browser = NPNetscapeFuncs{};
  g_ready = false;
}

void* MemAlloc(uint32_t size) {
  return g_ready && g_browser.memalloc ? g_browser.memalloc(size) : nullptr;
}

NPError GetValue(NPP instance, NPNVariable variable, void* value) {
  return g_ready && g_browser.getvalue ? g_browser.getvalue(instance, variable, value)
                                       : NPERR_GENERIC_ERROR;
}

NPIdentifier GetStringIdentifier(const char* name) {
  return g_ready && g_browser.getstringidentifier ? g_browser.getstringidentifier(name) : nullptr;
}

NPObject* CreateObject(NPP instance, NPClass* object_class) {
  return g_ready && g_browser.createobject ? g_browser.createobject(instance, object_class)
                                           : nullptr;
}

NPObject* RetainObject(NPObject* object) {
  // A null object returns null without reaching the browser.
  return g_ready && g_browser.retainobject && object ? g_browser.retainobject(object) : nullptr;
}

void ReleaseObject(NPObject* object) {
  if (g_ready && g_browser.releaseobject && object) g_browser.releaseobject(object);
}

bool GetProperty(NPP instance, NPObject* object, NPIdentifier name, NPVariant* result) {
  // Void before any check, so a caller may release the result even when the call fails early.
  result->type = NPVariantType_Void;
  if (!g_ready || !g_browser.getproperty || object == nullptr || name == nullptr) return false;
  return g_browser.getproperty(instance, object, name, result);
}

void ReleaseVariantValue(NPVariant* variant) {
  if (g_ready && g_browser.releasevariantvalue) g_browser.releasevariantvalue(variant);
  // Void even when no browser is ready, so the variant no longer points at the memory it held.
  variant->type = NPVariantType_Void;
}

bool TextVariant(std::string_view text, NPVariant* result) {
  result->type = NPVariantType_Void;
  // At least one byte, so that even the empty text is the browser's memory.
  auto* bytes =
      static_cast<char*>(MemAlloc(static_cast<uint32_t>(std::max<size_t>(text.size(), 1))));
  if (bytes == nullptr) return false;
  std::memcpy(bytes, text.data(), text.size());
  result->type = NPVariantType_String;
  result->value.stringValue.UTF8Characters = bytes;
  // No terminator is written; readers must go by UTF8Length.
  result->value.stringValue.UTF8Length = static_cast<uint32_t>(text.size());
  return true;
}

bool CopyText(const NPVariant& variant, std::string* text) {
  if (variant.type != NPVariantType_String) return false;
  const NPString& s = variant.value.stringValue;
  // A null pointer is taken only with length zero; a null pointer with length 3 is refused instead
  // of read.
  if (s.UTF8Characters == nullptr && s.UTF8Length != 0) return false;
  text->assign(s.UTF8Characters ? s.UTF8Characters : "", s.UTF8Length);
  return true;
}

}  // namespace qvl::npapi
