// quorvel-atm-doctor --trace on Windows: the command started with
// QVLATM_TRACE in its environment, waited for, its exit code returned.
#include "doctor/trace_run.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "base/utf8_path.h"
#include "platform/card_trace_file.h"
#include "platform/win/wide_text.h"

namespace qvl::doctor {
namespace {

// One argument as the C runtime splits a command line: in quotes, a quote
// escaped, the backslashes before a quote doubled.
std::wstring Quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

}  // namespace

size_t CountTracedExchanges(const std::string& file) {
  // As the writer does: a regular file only, never through a link.
  const std::filesystem::path path = PathFromUtf8(file);
  std::error_code failure;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, failure))) return 0;
  std::ifstream in(path, std::ios::binary);
  size_t lines = 0;
  char buffer[4096];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    lines += static_cast<size_t>(std::count(buffer, buffer + in.gcount(), '\n'));
  }
  return lines;
}

int RunTraced(const std::string& file, const std::vector<std::string>& command) {
  // The command may change its folder: the trace is named absolutely.
  std::error_code failure;
  const std::filesystem::path absolute = std::filesystem::absolute(PathFromUtf8(file), failure);
  const std::string path = Utf8FromPath(failure ? PathFromUtf8(file) : absolute);
  const size_t before = CountTracedExchanges(path);

  std::wstring line;
  for (const std::string& argument : command) {
    line += (line.empty() ? L"" : L" ") + Quoted(WideFromUtf8(argument));
  }
  SetEnvironmentVariableW(WideFromUtf8(kTraceEnv).c_str(), WideFromUtf8(path).c_str());
  // The command reads and writes the doctor's own standard input and
  // output (a browser host talks over them), through inheritable copies.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  HANDLE* const standard[] = {&startup.hStdInput, &startup.hStdOutput, &startup.hStdError};
  const DWORD kinds[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (size_t i = 0; i < 3; ++i) {
    const HANDLE own = GetStdHandle(kinds[i]);
    if (own == nullptr || own == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), standard[i], 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
      *standard[i] = nullptr;
    }
  }
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &process);
  const DWORD failure_code = GetLastError();
  for (HANDLE* handle : standard) {
    if (*handle != nullptr) CloseHandle(*handle);
  }
  if (!started) {
    std::fprintf(stderr, "quorvel-atm-doctor: cannot run %s: Windows error %lu\n",
                 command[0].c_str(), failure_code);
    return 127;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exit_code = 1;
  GetExitCodeProcess(process.hProcess, &exit_code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  TellTraced(path, before);
  return static_cast<int>(exit_code);
}

}  // namespace qvl::doctor
