/*
 * Builds a modal popup window of its own registered class and runs it. DialogProc finds the
 * DialogWindow through the pointer stored at WM_NCCREATE and passes every later message to Handle.
 * Controls are placed from template rectangles in dialog units, which are derived from the
 * template font at the window's DPI. The whole layout is redone after each added control and on
 * WM_DPICHANGED. Owner-drawn keys are subclassed by KeyProc, which forwards pointer and focus
 * messages to their OwnerDrawnKey. The expected order is: construct, add controls, keys and
 * timers, then call RunUntil; the destructor undoes the owner, timer, font and DPI state.
 */
#include "ui/win32/dialog_window.h"

#include <windowsx.h>

#include <algorithm>
#include <cmath>

#include "base/utf16_text.h"

namespace qvl::win32ui {
namespace {

// Registered once per process; a class left registered from an earlier load counts as success
// through ERROR_CLASS_ALREADY_EXISTS.
constexpr wchar_t kWindowClass[] = L"QvlPromptDialog";
// Property names under which AddKey stores the key object and the control's previous window
// procedure, read back by KeyProc and WM_DRAWITEM.
constexpr wchar_t kKeyProperty[] = L"QvlKey";
constexpr wchar_t kKeyProcProperty[] = L"QvlKeyProc";

// A text is drawn smaller, down to this size, rather than run past its
// rectangle into its neighbours: the templates were measured with the
// fonts of the systems they were made for, not with their substitutes.
constexpr int kSmallestTextPercent = 60;

// The template fonts by their Windows names.
const wchar_t* FaceName(layout::FontFace face) {
  return face == layout::FontFace::kKai ? L"標楷體" : L"新細明體";
}

// The module that holds this code (a program or a DLL inside a host).
HINSTANCE ThisModule() {
  // FROM_ADDRESS resolves the module that contains this function's own code; UNCHANGED_REFCOUNT
  // means no FreeLibrary is owed; on failure the handle stays nullptr.
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

// The per-monitor DPI functions, where the system has them.
template <typename Function>
Function UserFunction(const char* name) {
  // user32 is only looked up, never loaded; a function the system lacks comes back as nullptr and
  // each caller has a fallback.
  HMODULE user = GetModuleHandleW(L"user32.dll");
  return user != nullptr
             ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(user, name)))
             : nullptr;
}

UINT DpiOf(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  // Resolved once per process through the function-local static.
  static const auto get_dpi = UserFunction<GetDpiForWindowFn>("GetDpiForWindow");
  if (get_dpi != nullptr && window != nullptr) {
    const UINT dpi = get_dpi(window);
    // GetDpiForWindow gives 0 for an invalid window; the screen's LOGPIXELSY is used instead, and
    // 96 if that is not positive.
    if (dpi != 0) return dpi;
  }
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

void AdjustForDpi(RECT* rect, DWORD style, DWORD ex_style, UINT dpi) {
  using AdjustFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto adjust = UserFunction<AdjustFn>("AdjustWindowRectExForDpi");
  if (adjust != nullptr) {
    adjust(rect, style, FALSE, ex_style, dpi);
  } else {
    // Without the per-DPI variant the frame is measured with the thread's system metrics.
    AdjustWindowRectEx(rect, style, FALSE, ex_style);
  }
}

// The window of this thread that is active, to own the dialog.
HWND ActiveWindow() {
  HWND active = GetActiveWindow();
  // An invisible active window is not taken as owner; the dialog is then unowned and centred on
  // its own monitor's work area.
  return active != nullptr && IsWindowVisible(active) ? active : nullptr;
}

// The work area of the monitor nearest to a window (or the primary one).
RECT WorkArea(HWND near_window) {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  HMONITOR monitor = MonitorFromWindow(near_window, MONITOR_DEFAULTTOPRIMARY);
  if (GetMonitorInfoW(monitor, &info)) return info.rcWork;
  RECT area{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  return area;
}

// Centres a window over its owner (or the work area) and keeps it inside
// the work area.
void Centre(HWND window, HWND owner) {
  RECT frame{};
  GetWindowRect(window, &frame);
  const LONG width = frame.right - frame.left;
  const LONG height = frame.bottom - frame.top;
  const RECT area = WorkArea(owner != nullptr ? owner : window);
  RECT over = area;
  if (owner != nullptr) GetWindowRect(owner, &over);
  // Example: owner spans 1700..2100, dialog is 600 wide: x = 1700 + (400 - 600) / 2 = 1600,
  // clamped to 1920 - 600 = 1320 on a work area ending at 1920.
  LONG x = over.left + (over.right - over.left - width) / 2;
  LONG y = over.top + (over.bottom - over.top - height) / 2;
  // max is applied last, so a dialog wider than the work area keeps its left edge inside it.
  x = std::max(area.left, std::min(x, area.right - width));
  y = std::max(area.top, std::min(y, area.bottom - height));
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // WM_NCCREATE carries the this pointer passed to CreateWindowExW; it is stored before any later
  // message needs it.
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* dialog = reinterpret_cast<DialogWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Messages before WM_NCCREATE, and those after the destructor clears the pointer, go to the
  // default procedure.
  if (dialog == nullptr || message == WM_NCCREATE) {
    return DefWindowProcW(window, message, wparam, lparam);
  }
  return dialog->Handle(message, wparam, lparam);
}

bool RegisterDialogClass() {
  static const bool registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = DialogProc;
    window_class.hInstance = ThisModule();
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    window_class.lpszClassName = kWindowClass;
    // The static keeps the first result: a failed registration is never retried.
    return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered;
}

bool InsideClient(HWND window, LPARAM lparam) {
  RECT client{};
  GetClientRect(window, &client);
  // GET_X_LPARAM keeps the sign, so under capture a pointer left of or above the key gives
  // negative coordinates and counts as outside.
  const POINT point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  return PtInRect(&client, point) != FALSE;
}

// The owner-drawn keys' own message handling: pointer and focus go to the
// key's model; the parent paints it on WM_DRAWITEM.
LRESULT CALLBACK KeyProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* key = static_cast<OwnerDrawnKey*>(GetPropW(window, kKeyProperty));
  const auto base = reinterpret_cast<WNDPROC>(GetPropW(window, kKeyProcProperty));
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // the image covers the key
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      key->Pressed();
      SetFocus(window);
      // Capture makes the release arrive here even outside the key, where Released(false) reports
      // no click.
      SetCapture(window);
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_LBUTTONUP: {
      const bool click = key->Released(InsideClient(window, lparam));
      if (GetCapture() == window) ReleaseCapture();
      InvalidateRect(window, nullptr, FALSE);
      // The action runs after capture is released and a repaint is requested, so it sees the key
      // already released.
      if (click) key->Clicked();
      return 0;
    }
    case WM_MOUSEMOVE: {
      key->PointerMoved(InsideClient(window, lparam));
      // One TME_LEAVE request yields one WM_MOUSELEAVE, so it is re-armed on every move.
      TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, window, 0};
      TrackMouseEvent(&track);
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    }
    case WM_MOUSELEAVE:
      key->PointerLeft();
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_KILLFOCUS:
    case WM_CAPTURECHANGED:
      key->FocusLost();
      InvalidateRect(window, nullptr, FALSE);
      // break, not return: the base procedure still handles the focus and capture change.
      break;
    case WM_NCDESTROY:
      // WM_NCDESTROY is the last message, so the original procedure and the properties are
      // restored here.
      SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(base));
      RemovePropW(window, kKeyProperty);
      RemovePropW(window, kKeyProcProperty);
      break;
    default:
      break;
  }
  return CallWindowProcW(base, window, message, wparam, lparam);
}

bool IsPushButton(HWND control) {
  wchar_t name[16] = {};
  // The buffer holds 16 wide characters including the terminator; an owner-drawn key is a Button
  // too but fails the type test below.
  if (control == nullptr || GetClassNameW(control, name, 16) == 0) return false;
  if (lstrcmpiW(name, L"Button") != 0) return false;
  const auto type = static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE)) & BS_TYPEMASK;
  return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

}  // namespace

std::wstring Wide(std::string_view text) {
  // With 16-bit wchar_t each UTF-16 code unit is copied one for one.
  static_assert(sizeof(wchar_t) == sizeof(char16_t), "the Win32 APIs' wide characters");
  const std::u16string wide = Utf16FromUtf8(text);
  return {wide.begin(), wide.end()};
}

DialogWindow::DialogWindow(std::string_view title, int width_units, int height_units,
                           layout::TemplateFont font, bool closable)
    : font_spec_(font),
      width_units_(width_units),
      height_units_(height_units),
      closable_(closable) {
  // On failure window_ stays nullptr: created() is false and every Add call returns nullptr.
  if (!RegisterDialogClass()) return;
  // Per-monitor aware while the dialog exists, whatever the host process
  // declared: the layout follows the monitor's DPI.
  using SetAwarenessFn = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);
  static const auto set_awareness = UserFunction<SetAwarenessFn>("SetThreadDpiAwarenessContext");
  if (set_awareness != nullptr) {
    // The thread's context when the window is created sets the window's awareness; the previous
    // one is restored by the destructor.
    previous_awareness_ = set_awareness(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  }
  owner_ = ActiveWindow();
  style_ = WS_POPUP | WS_CAPTION | (closable ? WS_SYSMENU : 0);
  window_ = CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, kWindowClass,
                            Wide(title).c_str(), style_, CW_USEDEFAULT, CW_USEDEFAULT, 100, 100,
                            owner_, nullptr, ThisModule(), this);
  if (window_ == nullptr) return;
  if (!closable) {
    // No close box: the caption's menu cannot close the prompt either.
    EnableMenuItem(GetSystemMenu(window_, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  }
  // Sets font_ and the base units before any control exists; each AddControl lays out again.
  LayOut(DpiOf(window_));
}

DialogWindow::~DialogWindow() {
  if (window_ != nullptr) {
    // Timers are killed first so no WM_TIMER runs a callback whose captured objects may be gone.
    for (const auto& [id, tick] : timers_) KillTimer(window_, id);
    if (owner_ != nullptr) {
      // The owner is enabled again before the dialog goes, so that the
      // activation returns to it and not to another program.
      EnableWindow(owner_, TRUE);
      SetActiveWindow(owner_);
    }
    // With the pointer cleared, messages sent during DestroyWindow reach DefWindowProcW, not a
    // half-destroyed object.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
  // Fonts are deleted only after the window and its children are destroyed, so no control still
  // holds one.
  for (const Control& control : controls_) {
    if (control.own_font != nullptr) DeleteObject(control.own_font);
  }
  if (font_ != nullptr) DeleteObject(font_);
  using SetAwarenessFn = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);
  static const auto set_awareness = UserFunction<SetAwarenessFn>("SetThreadDpiAwarenessContext");
  if (set_awareness != nullptr && previous_awareness_ != nullptr) {
    set_awareness(previous_awareness_);
  }
}

HFONT DialogWindow::MakeFont(int percent) const {
  // A negative height asks for that character height in pixels. Example: 12 points at 100% and 144
  // DPI gives MulDiv(1200, 144, 7200) = 24, so -24; keeping percent in the numerator keeps 95%
  // precise.
  return CreateFontW(-MulDiv(font_spec_.points * percent, static_cast<int>(dpi_), 72 * 100), 0, 0,
                     0, FW_NORMAL, FALSE, FALSE, FALSE, CHINESEBIG5_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                     FaceName(font_spec_.face));
}

void DialogWindow::FitText(Control& control, int width, int height) {
  // The previous small font is kept by LayOut in old_own_font and deleted only after the control
  // has switched fonts.
  control.own_font = nullptr;
  // Eight height units per line of the base font, at least one; for example a height of 20 units
  // gives lround(2.5) = 3 lines.
  const int lines = std::max(1, static_cast<int>(std::lround(control.rect.height / 8.0)));
  const int length = GetWindowTextLengthW(control.window);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  GetWindowTextW(control.window, text.data(), length + 1);
  text.resize(static_cast<size_t>(length));
  HDC dc = GetDC(control.window);
  // Tries 100, 95 … 60 percent, at most nine sizes.
  for (int percent = 100; percent >= kSmallestTextPercent; percent -= 5) {
    HFONT font = percent == 100 ? font_ : MakeFont(percent);
    HGDIOBJ previous = SelectObject(dc, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    RECT needed{0, 0, width, height};
    DrawTextW(dc, text.c_str(), length, &needed,
              DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL);
    SelectObject(dc, previous);
    // The height test uses lines times the trial font's line height, not the rectangle's pixel
    // height.
    const bool fits =
        needed.right <= width && needed.bottom <= std::max(1L, metrics.tmHeight) * lines;
    // At 60 the next step, 55, is below the limit, so the smallest font is kept even if the text
    // still does not fit.
    if (fits || percent - 5 < kSmallestTextPercent) {
      // Only fonts made here are stored in own_font; the shared font_ never is, so it is not
      // deleted twice.
      if (percent != 100) control.own_font = font;
      break;
    }
    // A rejected trial font is deleted at once.
    if (percent != 100) DeleteObject(font);
  }
  ReleaseDC(control.window, dc);
}

void DialogWindow::LayOut(UINT dpi) {
  dpi_ = dpi;
  HFONT font = MakeFont(100);
  // Dialog units, as the system derives them from a dialog's font: a
  // quarter of the average Latin character width, an eighth of the height.
  HDC dc = GetDC(window_);
  HGDIOBJ previous = SelectObject(dc, font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SIZE alphabet{};
  constexpr wchar_t kAlphabet[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  GetTextExtentPoint32W(dc, kAlphabet, 52, &alphabet);
  SelectObject(dc, previous);
  ReleaseDC(window_, dc);
  // Example: a 364-pixel alphabet gives 364 / 26 = 14, then (14 + 1) / 2 = 7 pixels, a rounded
  // half of the average width.
  base_x_ = static_cast<double>((alphabet.cx / 26 + 1) / 2);
  base_y_ = static_cast<double>(metrics.tmHeight);

  // The fonts in use are deleted once no control holds them any more.
  HFONT old_font = font_;
  font_ = font;
  // Example: 100 horizontal units at base_x_ 7 are lround(175) = 175 pixels.
  auto x = [this](int units) { return static_cast<int>(std::lround(units * base_x_ / 4.0)); };
  auto y = [this](int units) { return static_cast<int>(std::lround(units * base_y_ / 8.0)); };
  for (Control& control : controls_) {
    const int width = x(control.rect.width);
    const int height = y(control.rect.height);
    HFONT old_own_font = control.own_font;
    if (control.fit_text) FitText(control, width, height);
    HFONT control_font = control.own_font != nullptr ? control.own_font : font_;
    // The new font is set before the old one is deleted, so no control holds a deleted font.
    SendMessageW(control.window, WM_SETFONT, reinterpret_cast<WPARAM>(control_font), FALSE);
    if (old_own_font != nullptr && old_own_font != control.own_font) DeleteObject(old_own_font);
    SetWindowPos(control.window, nullptr, x(control.rect.x), y(control.rect.y), width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // The old shared font goes only after every control has switched to the new one.
  if (old_font != nullptr) DeleteObject(old_font);
  // The client size from the template is grown to the outer frame; SWP_NOMOVE keeps the position.
  RECT frame{0, 0, x(width_units_), y(height_units_)};
  AdjustForDpi(&frame, style_, WS_EX_DLGMODALFRAME, dpi);
  SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  InvalidateRect(window_, nullptr, TRUE);
}

HWND DialogWindow::AddControl(const wchar_t* window_class, DWORD style, DWORD ex_style, int id,
                              UnitRect rect, std::string_view text, bool fit_text) {
  if (window_ == nullptr) return nullptr;
  HWND control = CreateWindowExW(
      ex_style, window_class, Wide(text).c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 1, 1,
      window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ThisModule(), nullptr);
  if (control == nullptr) return nullptr;
  controls_.push_back({control, rect, fit_text});
  // Every addition lays out all controls again, so every control's placement and font follow the
  // current font metrics.
  LayOut(dpi_);
  return control;
}

HWND DialogWindow::AddLabel(int id, UnitRect rect, std::string_view text, TextColour colour) {
  HWND label = AddControl(L"STATIC", SS_LEFT | SS_NOPREFIX, 0, id, rect, text, true);
  if (label != nullptr && colour != TextColour::kDefault) {
    const layout::Rgb rgb = colour == TextColour::kRed ? layout::kRed : layout::kBlue;
    // Keyed by handle and applied in WM_CTLCOLORSTATIC.
    colours_[label] = RGB(rgb.r, rgb.g, rgb.b);
  }
  return label;
}

HWND DialogWindow::AddSunkenValue(int id, UnitRect rect, std::string_view text) {
  return AddControl(L"STATIC", SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_SUNKEN, 0, id, rect, text,
                    true);
}

HWND DialogWindow::AddEntry(int id, UnitRect rect) {
  return AddControl(L"EDIT", ES_READONLY | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, id, rect, "");
}

HWND DialogWindow::AddButton(const layout::ButtonLayout& button, std::function<void()> clicked,
                             bool default_button) {
  // Stored by id even if the control is not created; a second button with the same id replaces the
  // handler.
  buttons_[button.id] = std::move(clicked);
  return AddControl(L"BUTTON", WS_TABSTOP | (default_button ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), 0,
                    button.id, button.rect, button.text);
}

HWND DialogWindow::AddKey(int id, UnitRect rect, OwnerDrawnKey& key) {
  HWND control = AddControl(L"BUTTON", BS_OWNERDRAW, 0, id, rect, "");
  if (control == nullptr) return nullptr;
  SetPropW(control, kKeyProperty, &key);
  // The old procedure is saved before it is replaced, so KeyProc can forward to it from the first
  // message.
  SetPropW(control, kKeyProcProperty,
           reinterpret_cast<HANDLE>(GetWindowLongPtrW(control, GWLP_WNDPROC)));
  SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&KeyProc));
  return control;
}

void DialogWindow::SetText(HWND control, std::string_view text) {
  if (control != nullptr) SetWindowTextW(control, Wide(text).c_str());
}

void DialogWindow::OnKeys(std::function<void()> enter, std::function<void()> escape) {
  enter_ = std::move(enter);
  escape_ = std::move(escape);
}

void DialogWindow::AddTimer(uint32_t period_ms, std::function<void()> tick) {
  // Ids run 1, 2, 3 … in order of addition; with no window the callback is stored but never fires.
  const UINT_PTR id = timers_.size() + 1;
  timers_[id] = std::move(tick);
  if (window_ != nullptr) SetTimer(window_, id, period_ms, nullptr);
}

void DialogWindow::OnPosted(UINT message, std::function<void(LPARAM)> handler) {
  posted_[message] = std::move(handler);
}

// A sent message (another program's click, say) is handled inside
// GetMessage, which then keeps waiting: a posted one lets the loop look at
// the model again.
void DialogWindow::Wake() {
  // WM_NULL does nothing itself; it only makes GetMessageW return.
  PostMessageW(window_, WM_NULL, 0, 0);
}

void DialogWindow::Press(int id) {
  const auto button = buttons_.find(id);
  if (button != buttons_.end()) {
    // A disabled button's handler is not run, so Enter or Escape cannot trigger it while it is
    // greyed.
    if (IsWindowEnabled(GetDlgItem(window_, id))) button->second();
    return;
  }
  // A dialog without that button takes IDOK and IDCANCEL as the keys.
  if (id == IDOK && enter_) enter_();
  if (id == IDCANCEL && escape_) escape_();
}

LRESULT DialogWindow::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      if (HIWORD(wparam) == BN_CLICKED) {
        const int id = LOWORD(wparam);
        const auto button = buttons_.find(id);
        if (button != buttons_.end()) button->second();
        // After the handler, so RunUntil checks closed() again at once.
        Wake();
      }
      return 0;
    case WM_TIMER: {
      // wparam is the id AddTimer gave to SetTimer.
      const auto timer = timers_.find(wparam);
      if (timer != timers_.end()) timer->second();
      return 0;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      auto* key = static_cast<OwnerDrawnKey*>(GetPropW(item->hwndItem, kKeyProperty));
      // Not one of the keys: default processing.
      if (key == nullptr) break;
      key->Draw(item->hDC, item->rcItem);
      return TRUE;
    }
    case WM_CTLCOLORSTATIC: {
      const auto colour = colours_.find(reinterpret_cast<HWND>(lparam));
      if (colour == colours_.end()) break;
      HDC dc = reinterpret_cast<HDC>(wparam);
      SetTextColor(dc, colour->second);
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      // The background matches the class brush; a system colour brush is not deleted.
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_DPICHANGED: {
      // The new DPI is in both words of wparam; LayOut computes the size, so only the suggested
      // position is used.
      LayOut(HIWORD(wparam));
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window_, nullptr, suggested->left, suggested->top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_CLOSE:
      // The dialog ends through its model, never by the window manager.
      if (closable_ && escape_) escape_();
      Wake();
      return 0;
    default: {
      // Checked only for messages the switch does not handle.
      const auto handler = posted_.find(message);
      if (handler != posted_.end()) {
        handler->second(lparam);
        return 0;
      }
      break;
    }
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

void DialogWindow::RunUntil(const std::function<bool()>& closed,
                            const std::function<void(HWND)>& shown) {
  if (window_ == nullptr) return;
  // Centred before it is shown; disabling the owner makes the dialog modal.
  Centre(window_, owner_);
  if (owner_ != nullptr) EnableWindow(owner_, FALSE);
  ShowWindow(window_, SW_SHOW);
  SetForegroundWindow(window_);
  UpdateWindow(window_);
  // The hook is skipped if the model closed while the window was being shown.
  if (shown && !closed()) shown(window_);
  MSG message{};
  while (!closed()) {
    // A null window takes every message of the thread, so other windows of the thread keep
    // working.
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      // WM_QUIT belongs to the caller's loop: end as cancelled, pass it on.
      if (escape_) escape_();
      PostQuitMessage(static_cast<int>(message.wParam));
      if (!closed()) break;
      continue;
    }
    // -1 is a GetMessageW error; the loop ends with the model possibly still open.
    if (got == -1) break;
    const bool ours = message.hwnd == window_ || IsChild(window_, message.hwnd);
    // Enter and Escape are taken before dispatch, since the loop has no IsDialogMessage step and
    // child controls would otherwise swallow them.
    if (ours && message.message == WM_KEYDOWN &&
        (message.wParam == VK_RETURN || message.wParam == VK_ESCAPE)) {
      if (message.wParam == VK_ESCAPE) {
        Press(IDCANCEL);
      } else if (IsPushButton(GetFocus()) && IsChild(window_, GetFocus())) {
        // BM_CLICK makes the button send BN_CLICKED, which reaches Handle like a mouse click.
        SendMessageW(GetFocus(), BM_CLICK, 0, 0);
      } else {
        Press(IDOK);
      }
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace qvl::win32ui
