// The process's texts on Windows, from the wide-character command line and
// environment.
#include "platform/process_text.h"

#include <windows.h>
// (after windows.h)
#include <shellapi.h>

#include "platform/win/wide_text.h"

namespace qvl {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  // The arguments come from the wide command line. argv is used only when that line cannot be
  // split.
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(Utf8FromWide(wide[i]));
  LocalFree(wide);
  return arguments;
}

std::optional<std::string> EnvironmentValue(const char* name) {
  const std::wstring wide_name = WideFromUtf8(name);
  const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  // Zero with any error other than not-found gives an empty text rather than none.
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
  // size counts the terminator and length does not, so the resize drops it. If the variable grew
  // between the two calls, length is not below size and the value becomes empty.
  value.resize(length < size ? length : 0);
  return Utf8FromWide(value);
}

void UseUtf8Console() {
  // Only the console's output code page is set, and a failure is ignored.
  SetConsoleOutputCP(CP_UTF8);
}

}  // namespace qvl
