// The plug-in module as this platform's browsers load and start it. On
// Linux a browser asks the module itself for its MIME types and names
// (NP_GetMIMEDescription, NP_GetValue) and hands both function tables to
// NP_Initialize; on Windows it reads them from the module's version
// resource, takes the plug-in's table from NP_GetEntryPoints and hands its
// own to NP_Initialize. One source per platform (plugin_library_posix.cpp,
// plugin_library_win.cpp); the browser above it is the same.
#pragma once

#include <string>

#include "hosts/npapi/npapi_types.h"

namespace qvl::npapi_host {

// What a browser learns of the plug-in before it starts it.
struct PluginFacts {
  std::string mime_description;  // "type:extensions:name"
  std::string name;
  std::string description;
};

class PluginLibrary {
 public:
  // Loads the module; when it cannot be loaded or lacks an entry point the
  // platform's browsers call, loaded() is false and error() says why.
  explicit PluginLibrary(const std::string& path);
  // Unloads the module.
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  const std::string& error() const { return error_; }
  const PluginFacts& facts() const { return facts_; }

  // An exported symbol of the module, or null.
  void* Symbol(const char* name) const;
  // Starts the plug-in with the browser's table; plugin's size field must be
  // set, the rest is filled by the plug-in.
  NPError Initialize(NPNetscapeFuncs* browser, NPPluginFuncs* plugin);
  NPError Shutdown();

 private:
  void Unload();

  void* handle_ = nullptr;
  std::string error_;
  PluginFacts facts_;
};

}  // namespace qvl::npapi_host
