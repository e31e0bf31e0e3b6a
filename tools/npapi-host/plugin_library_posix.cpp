// The plug-in module as Linux browsers load it: dlopen, then the module
// names its MIME types and itself, and NP_Initialize takes both tables.
#include <dlfcn.h>

#include "plugin_library.h"

namespace qvl::npapi_host {

// RTLD_NOW resolves every undefined symbol at load, so a module with an unmet dependency fails
// here instead of on its first call; RTLD_LOCAL keeps its symbols out of lookups for other
// modules.
PluginLibrary::PluginLibrary(const std::string& path) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    error_ = why ? why : "cannot load the module";
    return;
  }
  auto mime = reinterpret_cast<NP_GetMIMEDescriptionFunc>(Symbol("NP_GetMIMEDescription"));
  auto get_value = reinterpret_cast<NP_GetValueFunc>(Symbol("NP_GetValue"));
  // All four entry points are checked up front, which lets Initialize and Shutdown call their
  // symbols without a null check; a module lacking one is unloaded, so loaded() is false.
  if (mime == nullptr || get_value == nullptr || Symbol("NP_Initialize") == nullptr ||
      Symbol("NP_Shutdown") == nullptr) {
    error_ = "the module lacks a plug-in entry point";
    Unload();
    return;
  }
  if (const char* text = mime()) facts_.mime_description = text;
  const char* text = nullptr;
  // The null instance asks for plug-in-wide values; a failed or null answer leaves the name empty
  // instead of failing the load.
  if (get_value(nullptr, NPPVpluginNameString, &text) == NPERR_NO_ERROR && text) {
    facts_.name = text;
  }
  text = nullptr;
  if (get_value(nullptr, NPPVpluginDescriptionString, &text) == NPERR_NO_ERROR && text) {
    facts_.description = text;
  }
}

PluginLibrary::~PluginLibrary() {
  Unload();
}

void PluginLibrary::Unload() {
  if (handle_ != nullptr) dlclose(handle_);
  handle_ = nullptr;
}

void* PluginLibrary::Symbol(const char* name) const {
  return handle_ ? dlsym(handle_, name) : nullptr;
}

NPError PluginLibrary::Initialize(NPNetscapeFuncs* browser, NPPluginFuncs* plugin) {
  auto initialize = reinterpret_cast<NP_InitializeFunc>(Symbol("NP_Initialize"));
  return initialize(browser, plugin);
}

NPError PluginLibrary::Shutdown() {
  return reinterpret_cast<NP_ShutdownFunc>(Symbol("NP_Shutdown"))();
}

}  // namespace qvl::npapi_host
