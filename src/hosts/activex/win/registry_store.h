// The registry the control registers itself in on Windows: the same
// operations as the Linux stand-in (com/registry_store.h), over the real
// registry under one root: the per-user classes
// (HKEY_CURRENT_USER\Software\Classes) or the machine's
// (HKEY_LOCAL_MACHINE\Software\Classes). Key paths are relative to the
// root, backslash-separated, compared without regard to letter case by the
// registry itself; values are strings (REG_SZ), "" the key's default.
// Symbolic links are neither created nor followed.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvl::com {

inline constexpr const char kUserClassesRoot[] = "HKEY_CURRENT_USER\\Software\\Classes";
inline constexpr const char kMachineClassesRoot[] = "HKEY_LOCAL_MACHINE\\Software\\Classes";

class RegistryStore {
 public:
  ~RegistryStore();
  RegistryStore(const RegistryStore&) = delete;
  RegistryStore& operator=(const RegistryStore&) = delete;

  // The root a registration writes to: the machine's classes when the
  // process runs elevated, the user's otherwise.
  static std::string DefaultPath();

  // Opens (creating it when missing) the root named like kUserClassesRoot:
  // a hive name, then a key path. None (with a reason) when the hive is
  // unknown or the key cannot be opened for writing.
  static std::optional<RegistryStore> Open(const std::string& root, std::string* error);
  RegistryStore(RegistryStore&& other) noexcept;

  // Whether every change so far reached the registry.
  bool ok() const { return failed_.empty(); }
  const std::string& failure() const { return failed_; }

  void CreateKey(std::string_view key);
  void SetValue(std::string_view key, std::string_view name, std::string_view data);
  std::optional<std::string> GetValue(std::string_view key, std::string_view name = {}) const;
  bool KeyExists(std::string_view key) const;
  void DeleteTree(std::string_view key);
  std::vector<std::string> SubKeys(std::string_view key) const;
  std::vector<std::pair<std::string, std::string>> Values(std::string_view key) const;

 private:
  explicit RegistryStore(void* root) : root_(root) {}
  void Fail(std::string_view what, std::string_view key, long code);

  void* root_;  // HKEY
  std::string failed_;
};

// Opens the root, runs the edit, and reports whether every change took.
bool EditRegistry(const std::string& root, const std::function<void(RegistryStore&)>& edit,
                  std::string* error);

}  // namespace qvl::com
