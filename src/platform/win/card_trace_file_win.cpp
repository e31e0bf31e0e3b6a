// The card trace file on Windows (the class and its line format are
// shared: platform/card_trace_file.h).
#include <windows.h>

#include <cstdio>

#include "platform/card_trace_file.h"
#include "platform/win/private_object.h"
#include "platform/win/wide_text.h"

namespace qvl {
namespace {

// The time as the Linux trace writes it: 2024-01-31T12:34:56.789012Z.
std::string Now() {
  FILETIME file_time{};
  GetSystemTimePreciseAsFileTime(&file_time);
  SYSTEMTIME t{};
  FileTimeToSystemTime(&file_time, &t);
  const ULONGLONG ticks =
      (static_cast<ULONGLONG>(file_time.dwHighDateTime) << 32) | file_time.dwLowDateTime;  // 100 ns
  char text[40];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%06uZ", t.wYear, t.wMonth, t.wDay,
                t.wHour, t.wMinute, t.wSecond, static_cast<unsigned>((ticks / 10) % 1000000));
  return text;
}

std::string SystemMessage(DWORD code) {
  return "Windows error " + std::to_string(code);
}

}  // namespace

std::unique_ptr<CardTraceFile> CardTraceFile::Open(const std::string& path, std::string* error) {
  UserSid user;
  PrivateSecurity security(user);
  if (security.attributes() == nullptr) {
    *error = "the user's account cannot be read";
    return nullptr;
  }
  // Appending only; a link or junction (a reparse point) is opened as
  // itself, never followed, and then refused.
  HANDLE file = CreateFileW(WideFromUtf8(path).c_str(), FILE_APPEND_DATA | READ_CONTROL,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, security.attributes(), OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = SystemMessage(GetLastError());
    return nullptr;
  }
  // A pipe or a device planted at the path is no file to append to.
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(file);
    *error = "it is not a regular file";
    return nullptr;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    CloseHandle(file);
    *error = "it is a symbolic link";
    return nullptr;
  }
  return std::unique_ptr<CardTraceFile>(new CardTraceFile(reinterpret_cast<intptr_t>(file)));
}

CardTraceFile::~CardTraceFile() {
  CloseHandle(reinterpret_cast<HANDLE>(file_));
}

void CardTraceFile::Record(const TracedExchange& exchange) {
  const std::string line = Now() + " " + TraceLine(exchange) + "\n";
  // One write per line, appended: lines of several processes never mix.
  DWORD written = 0;
  WriteFile(reinterpret_cast<HANDLE>(file_), line.data(), static_cast<DWORD>(line.size()), &written,
            nullptr);
}

}  // namespace qvl
