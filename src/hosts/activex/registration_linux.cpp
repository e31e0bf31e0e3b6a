// Registration on Linux: the type library description written beside the
// registry file (a description only: no type information is loaded from
// it), the module's path from the dynamic loader.
#include <dlfcn.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "hosts/activex/identifiers.h"
#include "hosts/activex/registration.h"
#include "hosts/activex/type_info.h"
#include "hosts/activex/type_library.h"

namespace qvl::activex {
namespace {

// Lets unique_ptr free a glib-allocated string with g_free once it has been copied into a
// std::string.
struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};

}  // namespace

// A registry file at "/x/registry" gives "/x/typelib/{LIBID}-1.0.idl", with the LIBID in GuidText
// form.
std::string TypeLibraryPath(const std::string& registry_path) {
  const std::string name =
      com::GuidText(LIBID_QUORVELATMLib) + "-" + std::string(kLibraryVersion) + ".idl";
  std::unique_ptr<char, GFreeDeleter> path(
      g_build_filename(Folder(registry_path).c_str(), "typelib", name.c_str(), nullptr));
  return path.get();
}

com::HRESULT RegisterServer(const std::string& registry_path, const std::string& module_path) {
  const std::string typelib = TypeLibraryPath(registry_path);
  const std::string description = TypeLibraryDescription();
  // The folder is created with mode 0700. The file is written with G_FILE_SET_CONTENTS_CONSISTENT
  // and mode 0644. A failure here returns before the registry is touched.
  if (g_mkdir_with_parents(Folder(typelib).c_str(), 0700) != 0 ||
      !g_file_set_contents_full(typelib.c_str(), description.data(),
                                static_cast<gssize>(description.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0644, nullptr))
    return com::SELFREG_E_TYPELIB;
  // The registry is edited only once the description file it names has been written.
  const bool written = com::EditRegistry(
      registry_path, [&](RegistryStore& store) { WriteRegistration(store, module_path, typelib); },
      nullptr);
  return written ? com::S_OK : com::SELFREG_E_CLASS;
}

com::HRESULT UnregisterServer(const std::string& registry_path) {
  // The registry entries go first; the file is removed only after they are gone. A file that is
  // already missing is not an error.
  const bool written = com::EditRegistry(registry_path, RemoveRegistration, nullptr);
  if (!written) return com::SELFREG_E_CLASS;
  const std::string typelib = TypeLibraryPath(registry_path);
  if (g_file_test(typelib.c_str(), G_FILE_TEST_EXISTS) && g_remove(typelib.c_str()) != 0)
    return com::SELFREG_E_TYPELIB;
  return com::S_OK;
}

bool HasTypeLibrary() {
  return false;
}

// Always fails with *info null: no loadable type library exists on this platform.
com::HRESULT LoadTypeInfo(const com::GUID&, com::ITypeInfo** info) {
  if (info == nullptr) return com::E_POINTER;
  *info = nullptr;
  return com::TYPE_E_CANTLOADLIBRARY;
}

std::string ModulePath() {
  // The address of this static lies inside the loaded module, so dladdr names the shared object
  // that holds this code.
  static const char anchor = 0;
  Dl_info info{};
  // The program itself is listed without a name; the kernel knows its path.
  const char* loaded = "/proc/self/exe";
  if (dladdr(&anchor, &info) != 0 && info.dli_fname != nullptr && info.dli_fname[0] != '\0')
    loaded = info.dli_fname;
  char resolved[PATH_MAX];
  // realpath resolves links and relative names. On failure the result is empty, and
  // DllRegisterServer answers that with SELFREG_E_CLASS.
  if (realpath(loaded, resolved) == nullptr) return {};
  return resolved;
}

}  // namespace qvl::activex
