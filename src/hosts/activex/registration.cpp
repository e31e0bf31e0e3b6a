#include "hosts/activex/registration.h"

#include <dlfcn.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <span>
#include <string_view>

#include "hosts/activex/identifiers.h"
#include "hosts/activex/type_library.h"

namespace qvl::activex {
namespace {

// One registry row. A null name makes a key without values; "" is the
// key's default value. Keys and data may hold %CLSID%, %LIBID%, %IID%,
// %MODULE%, %TYPELIB% and %HELPDIR%.
struct Row {
  const char* key;
  const char* name;
  const char* data;
};

constexpr Row kControlRows[] = {
    {"QuorvelATM.QuorvelATM.1", "", "QuorvelATM Class"},
    {"QuorvelATM.QuorvelATM.1\\CLSID", "", "%CLSID%"},
    {"QuorvelATM.QuorvelATM", "", "QuorvelATM Class"},
    {"QuorvelATM.QuorvelATM\\CLSID", "", "%CLSID%"},
    {"QuorvelATM.QuorvelATM\\CurVer", "", "QuorvelATM.QuorvelATM.1"},
    {"CLSID\\%CLSID%", "", "QuorvelATM Class"},
    {"CLSID\\%CLSID%\\ProgID", "", "QuorvelATM.QuorvelATM.1"},
    {"CLSID\\%CLSID%\\VersionIndependentProgID", "", "QuorvelATM.QuorvelATM"},
    {"CLSID\\%CLSID%\\Programmable", nullptr, nullptr},
    {"CLSID\\%CLSID%\\InprocServer32", "", "%MODULE%"},
    {"CLSID\\%CLSID%\\InprocServer32", "ThreadingModel", "Apartment"},
    {"CLSID\\%CLSID%\\Control", nullptr, nullptr},
    {"CLSID\\%CLSID%\\Insertable", nullptr, nullptr},
    {"CLSID\\%CLSID%\\ToolboxBitmap32", "", "%MODULE%, 101"},
    {"CLSID\\%CLSID%\\MiscStatus", "", "0"},
    {"CLSID\\%CLSID%\\MiscStatus\\1", "", "131473"},
    {"CLSID\\%CLSID%\\TypeLib", "", "%LIBID%"},
    {"CLSID\\%CLSID%\\Version", "", "1.0"},
};

// The type library's registration; "409" is the library's language.
constexpr Row kTypeLibraryRows[] = {
    {"TypeLib\\%LIBID%\\1.0", "", "quorvelATM 1.0 Type Library"},
    {"TypeLib\\%LIBID%\\1.0\\409\\linux64", "", "%TYPELIB%"},
    {"TypeLib\\%LIBID%\\1.0\\FLAGS", "", "0"},
    {"TypeLib\\%LIBID%\\1.0\\HELPDIR", "", "%HELPDIR%"},
    {"Interface\\%IID%", "", "IQuorvelATM"},
    {"Interface\\%IID%\\TypeLib", "", "%LIBID%"},
    {"Interface\\%IID%\\TypeLib", "Version", "1.0"},
};

// Removed whole on unregistration (and before registration, so that no
// stale value survives).
constexpr const char* kOwnKeys[] = {
    "QuorvelATM.QuorvelATM.1", "QuorvelATM.QuorvelATM", "CLSID\\%CLSID%",
    "TypeLib\\%LIBID%\\1.0",   "Interface\\%IID%",
};

struct Substitutions {
  std::string module;
  std::string typelib;
  std::string helpdir;
};

std::string Expand(std::string_view text, const Substitutions& with) {
  const std::pair<std::string_view, std::string> tokens[] = {
      {"%CLSID%", com::GuidText(CLSID_QuorvelATM)},
      {"%LIBID%", com::GuidText(LIBID_QUORVELATMLib)},
      {"%IID%", com::GuidText(IID_IQuorvelATM)},
      {"%MODULE%", with.module},
      {"%TYPELIB%", with.typelib},
      {"%HELPDIR%", with.helpdir},
  };
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    bool replaced = false;
    for (const auto& [token, value] : tokens) {
      if (text.substr(pos, token.size()) == token) {
        out += value;
        pos += token.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[pos++];
  }
  return out;
}

void WriteRows(RegistryStore& store, std::span<const Row> rows, const Substitutions& with) {
  for (const Row& row : rows) {
    const std::string key = Expand(row.key, with);
    if (row.name == nullptr) {
      store.CreateKey(key);
    } else {
      store.SetValue(key, row.name, Expand(row.data, with));
    }
  }
}

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};

std::string Folder(const std::string& path) {
  std::unique_ptr<char, GFreeDeleter> folder(g_path_get_dirname(path.c_str()));
  return folder.get();
}

}  // namespace

std::string TypeLibraryPath(const std::string& registry_path) {
  const std::string name =
      com::GuidText(LIBID_QUORVELATMLib) + "-" + std::string(kLibraryVersion) + ".idl";
  std::unique_ptr<char, GFreeDeleter> path(
      g_build_filename(Folder(registry_path).c_str(), "typelib", name.c_str(), nullptr));
  return path.get();
}

void WriteRegistration(RegistryStore& store, const std::string& module_path,
                       const std::string& typelib_path) {
  const Substitutions with{module_path, typelib_path, Folder(typelib_path)};
  RemoveRegistration(store);
  WriteRows(store, kControlRows, with);
  WriteRows(store, kTypeLibraryRows, with);
}

void RemoveRegistration(RegistryStore& store) {
  for (const char* key : kOwnKeys) store.DeleteTree(Expand(key, {}));
  // The library's key goes with its last version.
  const std::string library = Expand("TypeLib\\%LIBID%", {});
  if (store.KeyExists(library) && store.SubKeys(library).empty() && store.Values(library).empty())
    store.DeleteTree(library);
}

com::HRESULT RegisterServer(const std::string& registry_path, const std::string& module_path) {
  const std::string typelib = TypeLibraryPath(registry_path);
  const std::string description = TypeLibraryDescription();
  if (g_mkdir_with_parents(Folder(typelib).c_str(), 0700) != 0 ||
      !g_file_set_contents_full(typelib.c_str(), description.data(),
                                static_cast<gssize>(description.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0644, nullptr))
    return com::SELFREG_E_TYPELIB;
  const bool written = com::EditRegistry(
      registry_path, [&](RegistryStore& store) { WriteRegistration(store, module_path, typelib); },
      nullptr);
  return written ? com::S_OK : com::SELFREG_E_CLASS;
}

com::HRESULT UnregisterServer(const std::string& registry_path) {
  const bool written = com::EditRegistry(registry_path, RemoveRegistration, nullptr);
  if (!written) return com::SELFREG_E_CLASS;
  const std::string typelib = TypeLibraryPath(registry_path);
  if (g_file_test(typelib.c_str(), G_FILE_TEST_EXISTS) && g_remove(typelib.c_str()) != 0)
    return com::SELFREG_E_TYPELIB;
  return com::S_OK;
}

std::string ModulePath() {
  static const char anchor = 0;
  Dl_info info{};
  // The program itself is listed without a name; the kernel knows its path.
  const char* loaded = "/proc/self/exe";
  if (dladdr(&anchor, &info) != 0 && info.dli_fname != nullptr && info.dli_fname[0] != '\0')
    loaded = info.dli_fname;
  char resolved[PATH_MAX];
  if (realpath(loaded, resolved) == nullptr) return {};
  return resolved;
}

}  // namespace qvl::activex
