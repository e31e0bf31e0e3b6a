/*
 * Reports the running program's path as UTF-8, and pins the module that holds this code by naming
 * it through the address of one of its own statics.
 */
#include "platform/win/program_path.h"

#include <windows.h>

#include <vector>

#include "platform/win/wide_text.h"

namespace qvl {

std::string OwnProgramPath() {
  // A long path takes more than MAX_PATH: grow until it fits.
  for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
    std::vector<wchar_t> path(size);
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), size);
    if (n == 0) return {};
    // n equal to size means the name was cut short, so sizes 260 up to 16640 are tried and then
    // empty is returned.
    if (n < size) return Utf8FromWide(std::wstring_view(path.data(), n));
  }
  return {};
}

void PinOwnModule() {
  static const char anchor = 0;
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&anchor), &module);
}

}  // namespace qvl
