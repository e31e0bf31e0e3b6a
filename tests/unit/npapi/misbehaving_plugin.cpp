// A plug-in that breaks the browser contract on request, to show that the
// test browser notices each breach. MisbehavingPluginFault picks the breach
// before the browser starts it.
#include "hosts/npapi/npapi_types.h"

namespace {

enum Fault {
  kNone = 0,
  kKeepWindow = 1,    // NPP_New keeps the window object
  kStaticString = 2,  // a string result not from NPN_MemAlloc
  kLeakMemory = 3,    // memory from NPN_MemAlloc never freed
  kDoubleFree = 4,    // the same memory freed twice
  kOverRelease = 5,   // the scriptable object released once too often
};

int g_fault = kNone;
NPNetscapeFuncs* g_browser = nullptr;
NPObject* g_object = nullptr;

bool GetProperty(NPObject*, NPIdentifier, NPVariant* result) {
  if (g_fault == kStaticString) {
    static const char kText[] = "static";
    result->type = NPVariantType_String;
    result->value.stringValue = {kText, 6};
    return true;
  }
  result->type = NPVariantType_Int32;
  result->value.intValue = 1;
  return true;
}

NPClass g_class = {NP_CLASS_STRUCT_VERSION,
                   nullptr,
                   nullptr,
                   nullptr,
                   nullptr,
                   nullptr,
                   nullptr,
                   nullptr,
                   GetProperty,
                   nullptr,
                   nullptr,
                   nullptr,
                   nullptr};

NPError New(NPMIMEType, NPP instance, uint16_t, int16_t, char*[], char*[], NPSavedData*) {
  NPObject* window = nullptr;
  g_browser->getvalue(instance, NPNVWindowNPObject, &window);
  if (g_fault != kKeepWindow) g_browser->releaseobject(window);
  if (g_fault == kLeakMemory) g_browser->memalloc(16);
  if (g_fault == kDoubleFree) {
    void* memory = g_browser->memalloc(16);
    g_browser->memfree(memory);
    g_browser->memfree(memory);
  }
  return NPERR_NO_ERROR;
}

NPError Destroy(NPP, NPSavedData**) {
  if (g_object != nullptr) g_browser->releaseobject(g_object);
  if (g_fault == kOverRelease && g_object != nullptr) g_browser->releaseobject(g_object);
  g_object = nullptr;
  return NPERR_NO_ERROR;
}

NPError GetValue(NPP instance, NPPVariable variable, void* value) {
  if (variable != NPPVpluginScriptableNPObject) return NPERR_GENERIC_ERROR;
  if (g_object == nullptr) g_object = g_browser->createobject(instance, &g_class);
  *static_cast<NPObject**>(value) = g_browser->retainobject(g_object);
  return NPERR_NO_ERROR;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void MisbehavingPluginFault(int fault) {
  g_fault = fault;
}

__attribute__((visibility("default"))) NPError NP_Initialize(NPNetscapeFuncs* b, NPPluginFuncs* p) {
  g_browser = b;
  p->newp = New;
  p->destroy = Destroy;
  p->getvalue = GetValue;
  return NPERR_NO_ERROR;
}

__attribute__((visibility("default"))) NPError NP_Shutdown() {
  return NPERR_NO_ERROR;
}

// Called by the test after the browser shut the module down.
__attribute__((visibility("default"))) void MisbehavingPluginCallBrowser() {
  g_browser->getstringidentifier("late");
}

__attribute__((visibility("default"))) const char* NP_GetMIMEDescription() {
  return "application/x-misbehaving:mis:Misbehaving";
}

__attribute__((visibility("default"))) NPError NP_GetValue(void*, NPPVariable, void*) {
  return NPERR_GENERIC_ERROR;
}

}  // extern "C"
