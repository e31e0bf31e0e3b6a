/*
 * Keeps a tree of registry keys and string values in a GLib key file, one group per
 * backslash-separated key path and one entry per value, with paths compared regardless of ASCII
 * letter case. Load swaps in a fresh key file and fills it from a path it first checks for type,
 * owner, write permissions and text form; Save serialises the whole key file back through an
 * atomic replace. Find maps any spelling of a path to the stored group name; the key and value
 * calls build on it. EditRegistry runs Load, a caller's edit and Save while holding an exclusive
 * flock on a lock file beside the store, so two EditRegistry calls on one path run one after the
 * other.
 */
#include "hosts/activex/com/registry_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "base/text_helpers.h"

namespace qvl::com {
namespace {

// Holds an empty group open while the key is created.
constexpr const char kPlaceholder[] = "@@creating";

// Lets unique_ptr hand strings allocated by GLib back to g_free, so every return path frees them.
struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GText = std::unique_ptr<char, GFreeDeleter>;

// Frees a NULL-terminated string array from GLib together with each string in it.
struct StrvDeleter {
  void operator()(char** v) const { g_strfreev(v); }
};
using GTextList = std::unique_ptr<char*, StrvDeleter>;

// "CLSID\Foo" and "clsid\FOO" name the same key; only ASCII letters fold.
bool SamePath(std::string_view a, std::string_view b) {
  return EqualsIgnoringAsciiCase(a, b);
}

// True when path lies below key (key\...).
bool IsBelow(std::string_view path, std::string_view key) {
  // The length test runs first so that path[key.size()] is in range, and it demands at least one
  // character after the backslash: with key "A", "A\B" (size 3 > 2, path[1] is a backslash) is
  // below, while "A\" and "AB" are not.
  return path.size() > key.size() + 1 && path[key.size()] == '\\' &&
         SamePath(path.substr(0, key.size()), key);
}

// The empty name and kDefaultValueName both reach the same entry, the key's default value.
std::string ValueKey(std::string_view name) {
  return name.empty() ? std::string(kDefaultValueName) : std::string(name);
}

// Copies the message before freeing the GError; a null error yields a fixed text.
std::string TakeError(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return text;
}

void SetError(std::string* out, std::string text) {
  if (out != nullptr) *out = std::move(text);
}

// Group names come back in file order; a null list from GLib gives an empty vector.
std::vector<std::string> Groups(GKeyFile* file) {
  GTextList groups(g_key_file_get_groups(file, nullptr));
  std::vector<std::string> out;
  for (char** g = groups.get(); g != nullptr && *g != nullptr; ++g) out.emplace_back(*g);
  return out;
}

// An exclusive lock on a file beside the store, held while it lives.
class StoreLock {
 public:
  // The lock file is "<path>.lock"; its folder is made first so open can succeed on a first run.
  // O_NOFOLLOW refuses a symbolic link there, and flock with LOCK_EX waits until any other holder
  // lets go. On any failure fd_ stays -1 and held() is false.
  explicit StoreLock(const std::string& path) {
    const std::string lock_path = path + ".lock";
    GText folder(g_path_get_dirname(lock_path.c_str()));
    g_mkdir_with_parents(folder.get(), 0700);
    fd_ = open(lock_path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ >= 0 && flock(fd_, LOCK_EX) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~StoreLock() {
    if (fd_ >= 0) close(fd_);  // closing releases the lock
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A carriage return that does not end a line (CR LF).
bool HasCarriageReturnInsideALine(const std::string& data) {
  // Each CR must be followed directly by LF. "a\r\nb" passes, while "a\rb" and a trailing "a\r"
  // both return true.
  for (size_t at = data.find('\r'); at != std::string::npos; at = data.find('\r', at + 1)) {
    if (at + 1 == data.size() || data[at + 1] != '\n') return true;
  }
  return false;
}

}  // namespace

// The store starts as an empty key file, so it can be used without a Load.
RegistryStore::RegistryStore() : file_(g_key_file_new()) {}

RegistryStore::~RegistryStore() {
  g_key_file_free(file_);
}

// A set, non-empty environment variable wins over the file under the user data folder.
std::string RegistryStore::DefaultPath() {
  const char* env = std::getenv(kRegistryEnv);
  if (env != nullptr && *env != '\0') return env;
  GText path(g_build_filename(g_get_user_data_dir(), "quorvel-atm", "registry.ini", nullptr));
  return path.get();
}

bool RegistryStore::Load(const std::string& path, std::string* error) {
  // A fresh key file per Load keeps an earlier Load's groups from mixing with this file's.
  g_key_file_free(file_);
  file_ = g_key_file_new();
  // The store is the user's own regular file, which only the user may
  // write: never a link to some other file, never one that another account
  // could have filled with its own registrations. Errors name the file,
  // never a line of it.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    // Only a missing file is an empty store and a success; every other open failure is refused.
    if (errno == ENOENT) return true;
    // With O_NOFOLLOW, ELOOP means the final path component is a symbolic link.
    SetError(error, path + (errno == ELOOP
                                ? ": is a symbolic link; refused"
                                : ": cannot be opened (" + std::string(g_strerror(errno)) + ")"));
    return false;
  }
  struct stat st {};
  std::string reason;
  // fstat on the open descriptor checks the very file that is then read, whatever the path names
  // by then.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    reason = ": is not a regular file; refused";
  } else if (st.st_uid != geteuid() || (st.st_mode & 022) != 0) {
    reason = ": may be written by another account; refused";
  }
  std::string data;
  if (reason.empty()) {
    char chunk[4096];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0) data.append(chunk, static_cast<size_t>(n));
    if (n < 0) reason = ": cannot be read";
  }
  // The descriptor is closed on every path once open has succeeded.
  close(fd);
  // The store writes UTF-8 text without NUL bytes, and a carriage return
  // only where a line ends (CR LF, as an edited copy may have them);
  // anything else was not written by it (its values could be listed but not
  // read, or change on the next save: a value's own last CR is dropped when
  // it is read back).
  if (reason.empty() &&
      (!g_utf8_validate(data.data(), static_cast<gssize>(data.size()), nullptr) ||
       data.find('\0') != std::string::npos || HasCarriageReturnInsideALine(data) ||
       !g_key_file_load_from_data(file_, data.data(), data.size(), G_KEY_FILE_NONE, nullptr))) {
    reason = ": is not a registry file";
  }
  if (!reason.empty()) {
    SetError(error, path + reason);
    return false;
  }
  return true;
}

bool RegistryStore::Save(const std::string& path, std::string* error) const {
  gsize length = 0;
  // The whole key file is serialised, so the file on disk holds exactly the in-memory store.
  GText data(g_key_file_to_data(file_, &length, nullptr));
  GText folder(g_path_get_dirname(path.c_str()));
  if (g_mkdir_with_parents(folder.get(), 0700) != 0) {
    SetError(error, std::string(folder.get()) + ": cannot create the folder");
    return false;
  }
  GError* failure = nullptr;
  // G_FILE_SET_CONTENTS_CONSISTENT writes a temporary file and renames it over path, with mode
  // 0600.
  if (!g_file_set_contents_full(path.c_str(), data.get(), static_cast<gssize>(length),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0600, &failure)) {
    SetError(error, TakeError(failure));
    return false;
  }
  return true;
}

// Linear scan; the first group equal to key regardless of case gives its stored spelling.
std::optional<std::string> RegistryStore::Find(std::string_view key) const {
  for (const std::string& group : Groups(file_)) {
    if (SamePath(group, key)) return group;
  }
  return std::nullopt;
}

void RegistryStore::CreateKey(std::string_view key) {
  // Visits each prefix that ends before a backslash, then the whole key. For "A\B\C" the parts are
  // "A", "A\B" and "A\B\C", where the last find returns npos and substr(0, npos) takes the whole
  // key. Prefixes that already exist in any case keep their stored spelling.
  for (size_t end = 0; end != std::string_view::npos;) {
    end = key.find('\\', end + 1);
    const std::string_view part = key.substr(0, end);
    if (part.empty() || Find(part)) continue;
    const std::string group(part);
    // The group is created by setting an entry and stays, empty, when that entry is removed.
    g_key_file_set_string(file_, group.c_str(), kPlaceholder, "");
    g_key_file_remove_key(file_, group.c_str(), kPlaceholder, nullptr);
  }
}

void RegistryStore::SetValue(std::string_view key, std::string_view name, std::string_view data) {
  CreateKey(key);
  // Values go under the stored spelling of the key, which may differ in case from key.
  const std::string group = *Find(key);
  g_key_file_set_string(file_, group.c_str(), ValueKey(name).c_str(), std::string(data).c_str());
}

std::optional<std::string> RegistryStore::GetValue(std::string_view key,
                                                   std::string_view name) const {
  const std::optional<std::string> group = Find(key);
  if (!group) return std::nullopt;
  // A missing entry gives nullopt, which is distinct from an empty string value.
  GText value(g_key_file_get_string(file_, group->c_str(), ValueKey(name).c_str(), nullptr));
  if (!value) return std::nullopt;
  return std::string(value.get());
}

bool RegistryStore::KeyExists(std::string_view key) const {
  return Find(key).has_value();
}

void RegistryStore::DeleteTree(std::string_view key) {
  for (const std::string& group : Groups(file_)) {
    // Matches the key itself and every group below it, in any letter case.
    if (SamePath(group, key) || IsBelow(group, key))
      g_key_file_remove_group(file_, group.c_str(), nullptr);
  }
}

std::vector<std::string> RegistryStore::SubKeys(std::string_view key) const {
  std::vector<std::string> out;
  for (const std::string& group : Groups(file_)) {
    // Only groups exactly one level down count: with key "A", "A\B" yields "B" and "A\B\C" is
    // skipped. The key itself need not exist, and names keep their stored spelling.
    if (!IsBelow(group, key)) continue;
    const std::string rest = group.substr(key.size() + 1);
    if (rest.find('\\') == std::string::npos) out.push_back(rest);
  }
  return out;
}

std::vector<std::string> RegistryStore::Keys() const {
  return Groups(file_);
}

std::vector<std::pair<std::string, std::string>> RegistryStore::Values(std::string_view key) const {
  std::vector<std::pair<std::string, std::string>> out;
  const std::optional<std::string> group = Find(key);
  if (!group) return out;
  GTextList names(g_key_file_get_keys(file_, group->c_str(), nullptr, nullptr));
  for (char** n = names.get(); n != nullptr && *n != nullptr; ++n) {
    GText value(g_key_file_get_string(file_, group->c_str(), *n, nullptr));
    // The default-value entry is reported under the empty name, mirroring ValueKey.
    const std::string name = std::string(*n) == kDefaultValueName ? "" : *n;
    out.emplace_back(name, value ? value.get() : "");
  }
  return out;
}

bool EditRegistry(const std::string& path, const std::function<void(RegistryStore&)>& edit,
                  std::string* error) {
  // The lock is held from before Load until after Save and is released when it leaves scope.
  StoreLock lock(path);
  if (!lock.held()) {
    SetError(error, path + ": cannot lock the registry");
    return false;
  }
  RegistryStore store;
  // A failed Load returns before edit runs, so nothing is written.
  if (!store.Load(path, error)) return false;
  edit(store);
  return store.Save(path, error);
}

}  // namespace qvl::com
