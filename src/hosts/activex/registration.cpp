/*
 * Describes the control's registry entries as tables of rows whose keys and data hold %TOKEN%
 * placeholders, and writes or removes them through a RegistryStore. WriteRegistration builds the
 * substitutions from the module and type library paths, removes the control's own keys, then
 * writes the control rows and the type library rows in table order. Expand fills the placeholders
 * in one left-to-right pass. No store call is checked here: the store keeps the first failure, and
 * its caller reads it after the edit.
 */
#include "hosts/activex/registration.h"

#include <filesystem>
#include <span>
#include <string_view>

#include "hosts/activex/identifiers.h"

namespace qvl::activex {
namespace {

// One registry row. A null name makes a key without values; "" is the
// key's default value. Keys and data may hold %CLSID%, %LIBID%, %IID%,
// %MODULE%, %TYPELIB%, %HELPDIR% and %PLATFORM%.
struct Row {
  const char* key;
  const char* name;
  const char* data;
};

// The MiscStatus\1 data 131473 is kMiscStatus (0x20191) written in decimal.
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
    {"TypeLib\\%LIBID%\\1.0\\409\\%PLATFORM%", "", "%TYPELIB%"},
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

// At each position the tokens are tried in table order and the first match wins; any other
// character is copied alone, so an unknown %NAME% passes through unchanged. Replacement text is
// not scanned again, so a module path that contains "%CLSID%" stays literal.
std::string Expand(std::string_view text, const Substitutions& with) {
  // The GUID texts are formatted afresh on every call, with the braces GuidText adds.
  const std::pair<std::string_view, std::string> tokens[] = {
      {"%CLSID%", com::GuidText(CLSID_QuorvelATM)},
      {"%LIBID%", com::GuidText(LIBID_QUORVELATMLib)},
      {"%IID%", com::GuidText(IID_IQuorvelATM)},
      {"%MODULE%", with.module},
      {"%TYPELIB%", with.typelib},
      {"%HELPDIR%", with.helpdir},
      {"%PLATFORM%", kTypeLibraryPlatform},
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
    // A row without a name only creates its key; its data is not read.
    if (row.name == nullptr) {
      store.CreateKey(key);
    } else {
      store.SetValue(key, row.name, Expand(row.data, with));
    }
  }
}

}  // namespace

std::string Folder(const std::string& path) {
  // "/a/b/c.idl" gives "/a/b"; a bare "c.idl" gives an empty string.
  return std::filesystem::path(path).parent_path().string();
}

void WriteRegistration(RegistryStore& store, const std::string& module_path,
                       const std::string& typelib_path) {
  // The help directory is the folder of the type library path.
  const Substitutions with{module_path, typelib_path, Folder(typelib_path)};
  // Removing first means a value dropped from the tables does not linger from an earlier
  // registration.
  RemoveRegistration(store);
  WriteRows(store, kControlRows, with);
  WriteRows(store, kTypeLibraryRows, with);
}

void RemoveRegistration(RegistryStore& store) {
  // Empty substitutions are enough here, because the own keys use only the GUID tokens.
  for (const char* key : kOwnKeys) store.DeleteTree(Expand(key, {}));
  // The library's key goes with its last version.
  const std::string library = Expand("TypeLib\\%LIBID%", {});
  // TypeLib\{LIBID} is deleted only when no other version and no value is left under it.
  if (store.KeyExists(library) && store.SubKeys(library).empty() && store.Values(library).empty())
    store.DeleteTree(library);
}

}  // namespace qvl::activex
