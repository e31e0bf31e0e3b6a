// Our own stand-in for HKEY_CLASSES_ROOT: a per-user INI file of keys and
// string values that the module registers itself in and containers look
// classes up in.
//
// File format (GLib key file): one group per key, named by its full path
// with backslashes ("[CLSID\{...}\InprocServer32]"); each value is an entry
// of the group, the default value named "@". A key without values is an
// empty group. Paths compare without regard to letter case, as registry
// paths do. The file is replaced atomically (written beside, then renamed)
// and edits take an exclusive lock on "<file>.lock" around read-modify-write.
//
// Location: $QVLATM_REGISTRY when set, else
// $XDG_DATA_HOME/quorvel-atm/registry.ini (~/.local/share/... by default).
#pragma once

#include <glib.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvl::com {

inline constexpr const char kRegistryEnv[] = "QVLATM_REGISTRY";
inline constexpr const char kDefaultValueName[] = "@";

class RegistryStore {
 public:
  RegistryStore();
  ~RegistryStore();
  RegistryStore(const RegistryStore&) = delete;
  RegistryStore& operator=(const RegistryStore&) = delete;

  static std::string DefaultPath();

  // Reads the file; a missing file is an empty store. False (with a reason)
  // when it cannot be read or parsed.
  bool Load(const std::string& path, std::string* error);
  // Replaces the file atomically, creating its folder. Mode 0600.
  bool Save(const std::string& path, std::string* error) const;

  // Creates the key and every parent key it lacks.
  void CreateKey(std::string_view key);
  // Sets a string value (name "" is the key's default value), creating the key.
  void SetValue(std::string_view key, std::string_view name, std::string_view data);
  std::optional<std::string> GetValue(std::string_view key, std::string_view name = {}) const;
  bool KeyExists(std::string_view key) const;
  // Removes the key with all its subkeys and values.
  void DeleteTree(std::string_view key);
  // The key's direct subkeys (their last path element).
  std::vector<std::string> SubKeys(std::string_view key) const;
  // Every key path in the store, and every value of a key as (name, data)
  // with "" for the default value.
  std::vector<std::string> Keys() const;
  std::vector<std::pair<std::string, std::string>> Values(std::string_view key) const;

 private:
  // The stored spelling of the key, if the store has it.
  std::optional<std::string> Find(std::string_view key) const;

  GKeyFile* file_;
};

// Load, edit, save, under the store's lock. False (with a reason) when the
// store cannot be read or written; the file is then unchanged.
bool EditRegistry(const std::string& path, const std::function<void(RegistryStore&)>& edit,
                  std::string* error);

}  // namespace qvl::com
