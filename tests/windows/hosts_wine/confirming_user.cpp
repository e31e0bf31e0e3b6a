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

#include "platform/win/wide_text.h"
#include "sim_control_tcp.h"
#include "ui/models/dialog_layouts.h"
#include "window_user.h"

namespace {

namespace shape = qvl::layout::confirmation;
constexpr DWORD kPatienceMs = 60000;

using qvl::Utf8FromWide;
using qvl::window_user::TextOf;

template <typename Condition>
bool WaitFor(Condition condition) {
  return qvl::window_user::WaitFor(condition, kPatienceMs);
}

int Fail(const char* what) {
  std::printf("confirming user: %s\n", what);
  return 1;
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

}  // namespace

int main() {
  HWND dialog = nullptr;
  if (!WaitFor([&] {
        EnumWindows(FindConfirmation, reinterpret_cast<LPARAM>(&dialog));
        return dialog != nullptr;
      })) {
    return Fail("the confirmation never showed");
  }
  std::printf("confirming user: the dialog %s shows\n", Utf8FromWide(TextOf(dialog)).c_str());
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
