// The shared session record on Windows: a named file mapping in the user's
// session ("Local\FileMap." and the user's SID). It exists only while a
// program holds it, so one that exists is in use; the card host uses it
// only when it is the user's own and closed to everybody else. The doctor
// looks with the right to read its security alone, never its content.
#include <windows.h>

#include "doctor/doctor.h"
#include "platform/win/private_object.h"
#include "platform/win/shared_mapping.h"
#include "platform/win/wide_text.h"

namespace qvl::doctor {

std::vector<CheckResult> CheckSharedRecord(Doctor&) {
  constexpr char kTopic[] = "shared record";
  const std::wstring name = WinSharedStore::DefaultName();
  const std::string shown = Utf8FromWide(name);
  HANDLE mapping = OpenFileMappingW(READ_CONTROL, FALSE, name.c_str());
  if (mapping == nullptr) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) {
      return {{kTopic, Status::kOk, "no session yet (" + shown + " does not exist)", ""}};
    }
    return {{kTopic, Status::kFail,
             shown + " exists but is closed to you (error " + std::to_string(error) +
                 "): another program made it, so the card host will not use the shared record",
             "Close every browser, then sign out of Windows and in again: the record goes with "
             "the last program that holds it."}};
  }
  const bool ours = IsPrivateTo(mapping, SE_KERNEL_OBJECT, UserSid());
  CloseHandle(mapping);
  if (!ours) {
    return {{kTopic, Status::kFail,
             shown + " is not yours alone (another user's, or open to others), so the card host "
                     "will not use the shared record",
             "Close every browser, then sign out of Windows and in again: the record goes with "
             "the last program that holds it."}};
  }
  return {
      {kTopic, Status::kOk, shown + " is yours and private, in use by a running card session", ""}};
}

}  // namespace qvl::doctor
