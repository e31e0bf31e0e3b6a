// The scripted user at the product's transfer confirmation, from a program
// of its own on the same desktop: once the dialog shows, it takes the card
// out of the virtual reader, lets the dialog see it gone, puts it back and
// presses OK when the dialog allows it, as a person at the reader would.
// It knows the dialog by its countdown and OK button, and names its title.
// Exit status 0 when the dialog went through those steps; 1 with what went
// wrong otherwise.
#include <winsock2.h>
// The sockets header before windows.h, which would bring the old one.
#include <windows.h>

#include <cstdio>
#include <string>

#include "sim_control_tcp.h"
#include "ui/models/dialog_layouts.h"

namespace {

namespace shape = qvl::layout::confirmation;
constexpr DWORD kPatienceMs = 60000;

int Fail(const char* what) {
  std::printf("confirming user: %s\n", what);
  return 1;
}

// Polls until the condition holds, at most kPatienceMs.
template <typename Condition>
bool WaitFor(Condition condition) {
  for (DWORD waited = 0; waited < kPatienceMs; waited += 20) {
    if (condition()) return true;
    Sleep(20);
  }
  return condition();
}

std::wstring TextOf(HWND control) {
  wchar_t text[256] = {};
  SendMessageW(control, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text));
  return text;
}

// A visible window with the confirmation's countdown and OK button.
BOOL CALLBACK FindConfirmation(HWND window, LPARAM found) {
  if (IsWindowVisible(window) && GetDlgItem(window, shape::kCountdownId) != nullptr &&
      GetDlgItem(window, shape::kOk.id) != nullptr) {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

std::string Utf8(const std::wstring& text) {
  std::string out(text.size() * 3, '\0');
  out.resize(static_cast<size_t>(
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                          static_cast<int>(out.size()), nullptr, nullptr)));
  return out;
}

}  // namespace

int main() {
  HWND dialog = nullptr;
  if (!WaitFor([&] {
        EnumWindows(FindConfirmation, reinterpret_cast<LPARAM>(&dialog));
        return dialog != nullptr;
      })) {
    return Fail("the confirmation never showed");
  }
  std::printf("confirming user: the dialog %s shows\n", Utf8(TextOf(dialog)).c_str());
  HWND ok = GetDlgItem(dialog, shape::kOk.id);
  HWND countdown = GetDlgItem(dialog, shape::kCountdownId);
  if (IsWindowEnabled(ok)) return Fail("OK usable before the card went out");
  if (!qvl::wine_card::SimControlRequest("pull\n")) return Fail("the card did not come out");
  // The tick that sees the card go out may leave the countdown as it was;
  // two refreshes after the pull mean that tick has passed.
  for (int refresh = 0; refresh < 2; ++refresh) {
    const std::wstring before = TextOf(countdown);
    if (!WaitFor([&] { return TextOf(countdown) != before; })) return Fail("no tick");
  }
  if (IsWindowEnabled(ok)) return Fail("OK usable with the card out");
  if (!qvl::wine_card::SimControlRequest("insert\n")) return Fail("the card did not go back in");
  if (!WaitFor([&] { return IsWindowEnabled(ok) != FALSE; })) return Fail("OK never usable");
  SendMessageW(ok, BM_CLICK, 0, 0);
  std::printf("confirming user: card out and back in, OK pressed\n");
  return 0;
}
