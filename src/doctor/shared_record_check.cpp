// The shared session record in /dev/shm and its companion lock object: the
// card host uses them only when they are the user's own and closed to
// everybody else. The record lives while a card session runs; one that no
// running session uses is a leftover of a session that ended abruptly.
// The doctor only looks: it never counts as one of the record's users.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "doctor/doctor.h"
#include "platform/shared_memory.h"

namespace qvl::doctor {
namespace {

constexpr char kTopic[] = "shared record";

// What is wrong with one of the two objects, if anything; nullopt when it
// does not exist.
std::optional<CheckResult> Examine(const Place& place, const std::string& path, bool* exists) {
  struct stat st {};
  *exists = lstat(place.Rooted(path).c_str(), &st) == 0;
  if (!*exists) return std::nullopt;
  const std::string remove = "Remove it while no browser runs: rm " + path +
                             " (as its owner or root); the next card session makes it anew.";
  if (!S_ISREG(st.st_mode)) {
    return CheckResult{kTopic, Status::kFail,
                       path +
                           " is not a shared memory object (a link or another kind of file), "
                           "so the card host will not use the shared record",
                       remove};
  }
  if (st.st_uid != place.uid) {
    return CheckResult{kTopic, Status::kFail,
                       path + " belongs to user " + std::to_string(st.st_uid) +
                           ", not to you (user " + std::to_string(place.uid) +
                           "), so the card host will not use the shared record",
                       remove};
  }
  const unsigned mode = st.st_mode & 07777;
  if (mode != 0600) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", mode);
    const bool open_to_others = (mode & 077) != 0;
    return CheckResult{kTopic, Status::kFail,
                       path + " has mode " + octal + " instead of 0600" +
                           (open_to_others ? ": others could read or change it, so the card "
                                             "host will not use the shared record"
                                           : ", the mode the card host gives it"),
                       remove};
  }
  return CheckResult{kTopic, Status::kOk, "", ""};
}

// Whether a running card session holds the companion object: a look at its
// locks, which takes none.
bool InUse(const Place& place, const std::string& lock_path) {
  const int fd = open(place.Rooted(lock_path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool in_use = PosixSharedStore::InUse(fd);
  close(fd);
  return in_use;
}

}  // namespace

std::vector<CheckResult> CheckSharedRecord(Doctor& doctor) {
  const Place& place = doctor.place;
  // The objects' names are "/Name"; POSIX shared memory lives in /dev/shm.
  const std::string name = PosixSharedStore::DefaultName();
  const std::string record = "/dev/shm" + name;
  const std::string lock = "/dev/shm" + PosixSharedStore::LockName(name);

  bool record_exists = false, lock_exists = false;
  std::vector<CheckResult> problems;
  for (const auto& [path, exists] : {std::pair{&record, &record_exists}, {&lock, &lock_exists}}) {
    std::optional<CheckResult> found = Examine(place, *path, exists);
    if (found && found->status != Status::kOk) problems.push_back(std::move(*found));
  }
  if (!problems.empty()) return problems;

  const bool in_use = lock_exists && InUse(place, lock);
  if (!record_exists) {
    return {{kTopic, Status::kOk,
             in_use ? "a card session runs and has published nothing yet (" + record +
                          " does not exist)"
                    : "no session yet (" + record + " does not exist)",
             ""}};
  }
  if (in_use) {
    return {{kTopic, Status::kOk,
             record + " is yours and private (mode 0600), in use by a running card session", ""}};
  }
  return {{kTopic, Status::kWarn,
           record + " is left over from a card session that ended abruptly (a browser that "
                    "crashed or was killed): no running session uses it, and it may still hold "
                    "that session's card number and PIN",
           "The next card session wipes it when it starts; to remove it now: rm " + record}};
}

}  // namespace qvl::doctor
