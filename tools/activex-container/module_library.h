// How the container loads a module and finds its entry points on this
// platform (dlopen on Linux, LoadLibraryW on Windows), and where it tells
// why something failed.
#pragma once

#include <string>

namespace qvl::activex_container {

// The loaded module, or null with why in *error.
void* OpenModule(const std::string& path, std::string* error);
void* FindEntry(void* module, const char* name);
void CloseModule(void* module);

inline void SetError(std::string* out, std::string text) {
  if (out != nullptr) *out = std::move(text);
}

}  // namespace qvl::activex_container
