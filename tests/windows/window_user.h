// What the scripted users share, each a program of its own on the dialogs'
// desktop: waiting on another program's window by polling it, and reading
// a control's text.
#pragma once

#include <windows.h>

#include <string>

namespace qvl::window_user {

// Polls every 20 ms until the condition holds, at most patience_ms.
template <typename Condition>
bool WaitFor(Condition condition, DWORD patience_ms) {
  for (DWORD waited = 0; waited < patience_ms; waited += 20) {
    if (condition()) return true;
    Sleep(20);
  }
  return condition();
}

inline std::wstring TextOf(HWND control) {
  wchar_t text[256] = {};
  SendMessageW(control, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text));
  return text;
}

}  // namespace qvl::window_user
