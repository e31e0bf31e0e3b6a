// The module's plug-in entry points and the plug-in functions the browser
// calls on each instance.
#include <cstring>
#include <new>

#include "hosts/module_export.h"
#include "hosts/npapi/browser_funcs.h"
#include "hosts/npapi/npapi_types.h"
#include "hosts/npapi/scriptable_object.h"
#include "hosts/npapi/version_record.h"

namespace qvl::npapi {
namespace {

// What instances announce when asked on their own.
constexpr const char kInstanceName[] = "NPRuntimeTest";
constexpr const char kInstanceDescription[] = "NPRuntime scriptability API test plugin";
constexpr uint16_t kPluginTableVersion = 19;
constexpr int32_t kWriteReadyAll = 0x0FFFFFFF;

InstanceRecord* RecordOf(NPP instance) {
  return static_cast<InstanceRecord*>(instance->pdata);
}

// The address of the page: window.location.href, copied. Empty when the
// browser gives no window, location or href.
std::string FetchPageUrl(NPP instance) {
  std::string url;
  NPObject* window = nullptr;
  if (GetValue(instance, NPNVWindowNPObject, &window) != NPERR_NO_ERROR || window == nullptr) {
    return url;
  }
  NPVariant location;
  if (GetProperty(instance, window, GetStringIdentifier("location"), &location)) {
    NPVariant href;
    if (location.type == NPVariantType_Object &&
        GetProperty(instance, location.value.objectValue, GetStringIdentifier("href"), &href)) {
      CopyText(href, &url);
      ReleaseVariantValue(&href);
    }
    ReleaseVariantValue(&location);
  }
  // The window is not kept: nothing of the page outlives this call.
  ReleaseObject(window);
  return url;
}

NPError NewInstance(NPMIMEType, NPP instance, uint16_t, int16_t, char*[], char*[], NPSavedData*) {
  if (instance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  if (instance->pdata != nullptr) return NPERR_NO_ERROR;
  auto* record = new (std::nothrow) InstanceRecord{};
  if (record == nullptr) return NPERR_OUT_OF_MEMORY_ERROR;
  record->instance = instance;
  record->page_url = FetchPageUrl(instance);
  RefreshIdentifiers();
  instance->pdata = record;
  return NPERR_NO_ERROR;
}

// The instance's record and the plug-in's reference to its scriptable
// object go with it; an object the browser still holds answers nothing.
NPError DestroyInstance(NPP instance, NPSavedData** save) {
  if (instance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  if (save != nullptr) *save = nullptr;
  InstanceRecord* record = RecordOf(instance);
  if (record == nullptr) return NPERR_NO_ERROR;
  instance->pdata = nullptr;
  if (record->object != nullptr) {
    AsScriptable(record->object)->Detach();
    ReleaseObject(record->object);
  }
  delete record;
  return NPERR_NO_ERROR;
}

NPError InstanceOnly(NPP instance) {
  return instance == nullptr ? NPERR_INVALID_INSTANCE_ERROR : NPERR_NO_ERROR;
}
NPError SetWindow(NPP instance, NPWindow*) {
  return InstanceOnly(instance);
}
NPError NewStream(NPP instance, NPMIMEType, NPStream*, NPBool, uint16_t*) {
  return InstanceOnly(instance);
}
NPError DestroyStream(NPP instance, NPStream*, NPReason) {
  return InstanceOnly(instance);
}
NPError SetValue(NPP instance, NPNVariable, void*) {
  return InstanceOnly(instance);
}
void StreamAsFile(NPP, NPStream*, const char*) {}
void Print(NPP, NPPrint*) {}
void UrlNotify(NPP, const char*, NPReason, void*) {}
int16_t HandleEvent(NPP, void*) {
  return 0;
}

int32_t WriteReady(NPP instance, NPStream*) {
  return instance == nullptr ? NPERR_INVALID_INSTANCE_ERROR : kWriteReadyAll;
}

// Stream data is taken and dropped.
int32_t Write(NPP instance, NPStream*, int32_t, int32_t len, void*) {
  return instance == nullptr ? NPERR_INVALID_INSTANCE_ERROR : len;
}

// The first request creates the object; every request hands the browser a
// reference of its own.
NPError ScriptableObject(InstanceRecord& record, NPObject** out) {
  if (record.object == nullptr) {
    record.object = CreateObject(record.instance, ScriptablePluginObjectBase::Class());
    if (record.object == nullptr) return NPERR_OUT_OF_MEMORY_ERROR;
  }
  *out = RetainObject(record.object);
  return *out ? NPERR_NO_ERROR : NPERR_GENERIC_ERROR;
}

NPError GetInstanceValue(NPP instance, NPPVariable variable, void* value) {
  if (instance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  InstanceRecord* record = RecordOf(instance);
  if (record == nullptr) return NPERR_GENERIC_ERROR;
  if (value == nullptr) return NPERR_INVALID_PARAM;
  switch (variable) {
    case NPPVpluginNameString:
      *static_cast<const char**>(value) = kInstanceName;
      return NPERR_NO_ERROR;
    case NPPVpluginDescriptionString:
      *static_cast<const char**>(value) = kInstanceDescription;
      return NPERR_NO_ERROR;
    case NPPVpluginScriptableNPObject:
      return ScriptableObject(*record, static_cast<NPObject**>(value));
    default:
      return NPERR_GENERIC_ERROR;
  }
}

// The plug-in's table, in the browser's layout.
constexpr NPPluginFuncs kPluginFuncs = {
    sizeof(NPPluginFuncs),
    kPluginTableVersion,
    NewInstance,
    DestroyInstance,
    SetWindow,
    NewStream,
    DestroyStream,
    StreamAsFile,
    WriteReady,
    Write,
    Print,
    HandleEvent,
    UrlNotify,
    nullptr,
    GetInstanceValue,
    SetValue,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// The entries up to setvalue are the plug-in's; a browser table that cannot
// hold them is refused.
constexpr size_t kRequiredPluginTable =
    offsetof(NPPluginFuncs, setvalue) + sizeof(NPP_SetValueProcPtr);

NPError FillPluginFuncs(NPPluginFuncs* funcs) {
  if (funcs == nullptr || funcs->size < kRequiredPluginTable) return NPERR_INVALID_FUNCTABLE_ERROR;
  // Fill only what the browser's table holds; its size field stays its own.
  const size_t room = std::min<size_t>(funcs->size, sizeof(NPPluginFuncs));
  const uint16_t size = funcs->size;
  std::memcpy(funcs, &kPluginFuncs, room);
  funcs->size = size;
  return NPERR_NO_ERROR;
}

}  // namespace
}  // namespace qvl::npapi

using namespace qvl::npapi;

extern "C" {

QVL_MODULE_EXPORT NPError NP_CALLING NP_GetEntryPoints(NPPluginFuncs* pFuncs) {
  return FillPluginFuncs(pFuncs);
}

// The card session stays as it is; only the browser is forgotten.
QVL_MODULE_EXPORT NPError NP_CALLING NP_Shutdown() {
  ForgetBrowserFuncs();
  return NPERR_NO_ERROR;
}

#ifdef _WIN32
// Browsers on Windows take the plug-in's table first (NP_GetEntryPoints)
// and hand theirs over here.
QVL_MODULE_EXPORT NPError NP_CALLING NP_Initialize(NPNetscapeFuncs* bFuncs) {
  return AcceptBrowserFuncs(bFuncs);
}
#else
QVL_MODULE_EXPORT NPError NP_Initialize(NPNetscapeFuncs* bFuncs, NPPluginFuncs* pFuncs) {
  // Both tables are checked before either is used.
  if (pFuncs == nullptr || pFuncs->size < kRequiredPluginTable) {
    return NPERR_INVALID_FUNCTABLE_ERROR;
  }
  if (NPError result = AcceptBrowserFuncs(bFuncs); result != NPERR_NO_ERROR) return result;
  return FillPluginFuncs(pFuncs);
}

QVL_MODULE_EXPORT const char* NP_GetMIMEDescription() {
  return MimeDescription();
}

QVL_MODULE_EXPORT NPError NP_GetValue(void*, NPPVariable variable, void* value) {
  if (value == nullptr) return NPERR_INVALID_PARAM;
  switch (variable) {
    case NPPVpluginNameString:
      *static_cast<const char**>(value) = VersionValue("ProductName");
      return NPERR_NO_ERROR;
    case NPPVpluginDescriptionString:
      *static_cast<const char**>(value) = VersionValue("FileDescription");
      return NPERR_NO_ERROR;
    default:
      return NPERR_GENERIC_ERROR;
  }
}
#endif

}  // extern "C"
