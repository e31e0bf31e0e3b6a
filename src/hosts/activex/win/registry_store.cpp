/*
 * Implements RegistryStore over the Windows registry. A store holds one open key under
 * HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE, named by a path such as
 * "HKEY_CURRENT_USER\Software\Classes". Each operation takes a key path relative to it, converts
 * UTF-8 to wide text, and opens or creates that subkey for the one call, closed through Key.
 * Writing calls return nothing and record only the first failure. Reads give empty results on any
 * failure. EditRegistry opens a store, runs an edit on it and reports whether every write
 * succeeded.
 */
#include "hosts/activex/win/registry_store.h"

#include <windows.h>

#include <string>

#include "base/utf16_text.h"

namespace qvl::com {
namespace {

// Wide and Narrow copy and cast between wchar_t and char16_t units, which this size match allows.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "the registry's wide characters");

std::wstring Wide(std::string_view text) {
  const std::u16string wide = Utf16FromUtf8(text);
  return {wide.begin(), wide.end()};
}

std::string Narrow(std::wstring_view text) {
  return Utf8FromUtf16({reinterpret_cast<const char16_t*>(text.data()), text.size()});
}

// 64-bit view, never through a symbolic link.
constexpr REGSAM kRead = KEY_READ | KEY_WOW64_64KEY;
// Both masks carry KEY_WOW64_64KEY, so 32-bit and 64-bit processes reach the same keys.
constexpr REGSAM kWrite = KEY_READ | KEY_WRITE | KEY_WOW64_64KEY;

// An open key, closed when it goes.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  // Hands the handle slot to a registry call to fill; the destructor closes whatever handle is
  // left there.
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }
  explicit operator bool() const { return key_ != nullptr; }

 private:
  HKEY key_ = nullptr;
};

// RegCreateKeyEx opens the key when it exists and otherwise creates it, missing parents included;
// an empty path opens root itself.
LONG Create(HKEY root, std::string_view path, Key* key) {
  return RegCreateKeyExW(root, Wide(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, kWrite,
                         nullptr, key->out(), nullptr);
}

bool OpenForReading(HKEY root, std::string_view path, Key* key) {
  return RegOpenKeyExW(root, Wide(path).c_str(), 0, kRead, key->out()) == ERROR_SUCCESS;
}

struct Hive {
  const char* name;
  HKEY key;
};

// Open accepts only these two hive names, matched exactly and case-sensitively.
const Hive kHives[] = {
    {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
};

// Any failure to query the token counts as not elevated, so the user's classes root is chosen.
bool Elevated() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const bool ok =
      GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) != 0;
  CloseHandle(token);
  return ok && elevation.TokenIsElevated != 0;
}

}  // namespace

std::string RegistryStore::DefaultPath() {
  return Elevated() ? kMachineClassesRoot : kUserClassesRoot;
}

std::optional<RegistryStore> RegistryStore::Open(const std::string& root, std::string* error) {
  // "HKEY_CURRENT_USER\Software\Classes" splits into the hive name and "Software\Classes". Without
  // a backslash the path is empty and the hive's root is opened.
  const size_t slash = root.find('\\');
  const std::string hive_name = root.substr(0, slash);
  const std::string path = slash == std::string::npos ? std::string() : root.substr(slash + 1);
  for (const Hive& hive : kHives) {
    if (hive_name != hive.name) continue;
    Key key;
    // Create rather than open, so an absent root key is made.
    const LONG rc = Create(hive.key, path, &key);
    if (rc != ERROR_SUCCESS) {
      if (error != nullptr) *error = root + " cannot be opened (error " + std::to_string(rc) + ")";
      return std::nullopt;
    }
    RegistryStore store(key.get());
    *key.out() = nullptr;  // the store keeps it
    return store;
  }
  if (error != nullptr) *error = root + " is not under a known hive";
  return std::nullopt;
}

// The moved-from store is left with a null root, so its destructor closes nothing.
RegistryStore::RegistryStore(RegistryStore&& other) noexcept
    : root_(other.root_), failed_(std::move(other.failed_)) {
  other.root_ = nullptr;
}

RegistryStore::~RegistryStore() {
  if (root_ != nullptr) RegCloseKey(static_cast<HKEY>(root_));
}

void RegistryStore::Fail(std::string_view what, std::string_view key, long code) {
  // Later failures are dropped, so the message names the earliest error.
  if (failed_.empty()) {
    failed_ =
        std::string(what) + " " + std::string(key) + " failed (error " + std::to_string(code) + ")";
  }
}

void RegistryStore::CreateKey(std::string_view key) {
  Key created;
  const LONG rc = Create(static_cast<HKEY>(root_), key, &created);
  if (rc != ERROR_SUCCESS) Fail("creating", key, rc);
}

// REG_SZ data is sized in bytes with its terminating NUL: "Apartment" is 9 units plus the NUL, so
// 20 bytes.
void RegistryStore::SetValue(std::string_view key, std::string_view name, std::string_view data) {
  Key created;
  LONG rc = Create(static_cast<HKEY>(root_), key, &created);
  if (rc == ERROR_SUCCESS) {
    const std::wstring text = Wide(data);
    rc = RegSetValueExW(created.get(), Wide(name).c_str(), 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }
  if (rc != ERROR_SUCCESS) Fail("writing", key, rc);
}

std::optional<std::string> RegistryStore::GetValue(std::string_view key,
                                                   std::string_view name) const {
  // Value names are compared ordinally and case-insensitively, and only REG_SZ values are seen,
  // since Values skips the rest.
  for (const auto& [value_name, data] : Values(key)) {
    if (CompareStringOrdinal(Wide(value_name).c_str(), -1, Wide(name).c_str(), -1, TRUE) ==
        CSTR_EQUAL)
      return data;
  }
  return std::nullopt;
}

bool RegistryStore::KeyExists(std::string_view key) const {
  Key opened;
  return OpenForReading(static_cast<HKEY>(root_), key, &opened);
}

void RegistryStore::DeleteTree(std::string_view key) {
  // An absent key is a no-op and records no failure.
  if (!KeyExists(key)) return;
  LONG rc = RegDeleteTreeW(static_cast<HKEY>(root_), Wide(key).c_str());
  // RegDeleteTree empties the key; the key itself goes with RegDeleteKeyEx.
  if (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND)
    rc = RegDeleteKeyExW(static_cast<HKEY>(root_), Wide(key).c_str(), KEY_WOW64_64KEY, 0);
  // A key already gone counts as removed.
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) Fail("removing", key, rc);
}

std::vector<std::string> RegistryStore::SubKeys(std::string_view key) const {
  std::vector<std::string> out;
  Key opened;
  if (!OpenForReading(static_cast<HKEY>(root_), key, &opened)) return out;
  wchar_t name[256];  // the longest key name the registry allows, and its NUL
  for (DWORD i = 0;; ++i) {
    DWORD length = sizeof name / sizeof name[0];
    // The loop ends at the first result that is not ERROR_SUCCESS, whether the list is exhausted
    // or the call failed.
    if (RegEnumKeyExW(opened.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    out.push_back(Narrow({name, length}));
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> RegistryStore::Values(std::string_view key) const {
  std::vector<std::pair<std::string, std::string>> out;
  Key opened;
  if (!OpenForReading(static_cast<HKEY>(root_), key, &opened)) return out;
  DWORD longest_name = 0;
  DWORD longest_data = 0;
  if (RegQueryInfoKeyW(opened.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       &longest_name, &longest_data, nullptr, nullptr) != ERROR_SUCCESS)
    return out;
  // The longest name excludes its NUL, hence the +1. The longest data is given in bytes, so it is
  // converted to wide units with one unit added.
  std::wstring name(longest_name + 1, L'\0');
  std::wstring data(longest_data / sizeof(wchar_t) + 1, L'\0');
  for (DWORD i = 0;; ++i) {
    DWORD name_length = static_cast<DWORD>(name.size());
    DWORD data_size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    DWORD type = 0;
    if (RegEnumValueW(opened.get(), i, name.data(), &name_length, nullptr, &type,
                      reinterpret_cast<BYTE*>(data.data()), &data_size) != ERROR_SUCCESS)
      break;
    if (type != REG_SZ) continue;  // not one of ours: strings only
    // data_size is in bytes. Trailing NULs are trimmed, so the stored terminator is not part of
    // the text.
    std::wstring_view text(data.data(), data_size / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.remove_suffix(1);
    out.emplace_back(Narrow({name.data(), name_length}), Narrow(text));
  }
  return out;
}

// When the store cannot be opened the result is false and *error holds Open's message. Otherwise
// the edit always runs to its end, and only the first failed write is reported.
bool EditRegistry(const std::string& root, const std::function<void(RegistryStore&)>& edit,
                  std::string* error) {
  std::optional<RegistryStore> store = RegistryStore::Open(root, error);
  if (!store) return false;
  edit(*store);
  if (!store->ok() && error != nullptr) *error = store->failure();
  return store->ok();
}

}  // namespace qvl::com
