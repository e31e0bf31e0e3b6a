// The shared session record in /dev/shm: the card host uses it only when it
// is the user's own and closed to everybody else.
#include <sys/stat.h>

#include <cstdio>

#include "doctor/doctor.h"
#include "platform/shared_memory.h"

namespace qvl::doctor {

std::vector<CheckResult> CheckSharedRecord(Doctor& doctor) {
  const Place& place = doctor.place;
  // The object's name is "/Name"; POSIX shared memory lives in /dev/shm.
  const std::string path = "/dev/shm" + PosixSharedStore::DefaultName();
  const std::string remove = "Remove it while no browser runs: rm " + path +
                             " (as its owner or root); the next card session makes it anew.";
  struct stat st {};
  if (lstat(place.Rooted(path).c_str(), &st) != 0) {
    return {{"shared record", Status::kOk, "no session yet (" + path + " does not exist)", ""}};
  }
  if (!S_ISREG(st.st_mode)) {
    return {{"shared record", Status::kFail,
             path + " is not a shared memory object (a link or another kind of file), so the "
                    "card host will not use it",
             remove}};
  }
  if (st.st_uid != place.uid) {
    return {{"shared record", Status::kFail,
             path + " belongs to user " + std::to_string(st.st_uid) + ", not to you (user " +
                 std::to_string(place.uid) + "), so the card host will not use it",
             remove}};
  }
  const unsigned mode = st.st_mode & 07777;
  if (mode != 0600) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", mode);
    const bool open_to_others = (mode & 077) != 0;
    return {{"shared record", Status::kFail,
             path + " has mode " + octal + " instead of 0600" +
                 (open_to_others ? ": others could read or change it, so the card host will not "
                                   "use it"
                                 : ", the mode the card host gives it"),
             remove}};
  }
  return {{"shared record", Status::kOk, path + " is yours and private (mode 0600)", ""}};
}

}  // namespace qvl::doctor
