// Runs a program as a standard user would: with the limited token linked
// to this elevated one (Wine runs programs elevated, as an administrator's
// elevated prompt does). Its exit code is the program's.
//   run_unelevated PROGRAM [ARGS...]
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The command line of argv[1..], each argument quoted.
std::wstring CommandLine(int argc, wchar_t** argv) {
  std::wstring line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += L' ';
    line += L'"';
    line += argv[i];
    line += L'"';
  }
  return line;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fputs("usage: run_unelevated PROGRAM [ARGS...]\n", stderr);
    return 2;
  }
  HANDLE own = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own)) return 3;
  const Handle own_token(own);
  TOKEN_LINKED_TOKEN linked{};
  DWORD size = 0;
  if (!GetTokenInformation(own, TokenLinkedToken, &linked, sizeof linked, &size)) {
    std::fprintf(stderr, "run_unelevated: no linked token (error %lu)\n", GetLastError());
    return 3;
  }
  const Handle limited(linked.LinkedToken);
  TOKEN_ELEVATION elevation{};
  if (!GetTokenInformation(limited.get(), TokenElevation, &elevation, sizeof elevation, &size) ||
      elevation.TokenIsElevated != 0) {
    std::fputs("run_unelevated: the linked token is elevated too\n", stderr);
    return 3;
  }
  std::wstring line = CommandLine(argc, argv);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessAsUserW(limited.get(), nullptr, line.data(), nullptr, nullptr, FALSE, 0,
                            nullptr, nullptr, &startup, &process)) {
    std::fprintf(stderr, "run_unelevated: cannot start it (error %lu)\n", GetLastError());
    return 3;
  }
  const Handle program(process.hProcess);
  const Handle thread(process.hThread);
  WaitForSingleObject(program.get(), INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(program.get(), &code);
  return static_cast<int>(code);
}
