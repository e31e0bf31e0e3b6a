// What the Win32 views share: a modal dialog window laid out from a
// template in dialog units at the monitor's DPI (and laid out again when it
// moves to a monitor of another DPI), its texts and colours, owner-drawn
// keys, Enter and Escape, timers and the modal message loop.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ui/models/dialog_layouts.h"

namespace qvl::win32ui {

using layout::TextColour;
using layout::UnitRect;

// UTF-8 (the engine's texts) as the wide characters of the Win32 APIs.
std::wstring Wide(std::string_view text);

// An owner-drawn key: the window forwards the key's pointer and focus
// messages and its drawing to it.
class OwnerDrawnKey {
 public:
  virtual ~OwnerDrawnKey() = default;
  virtual void Pressed() = 0;
  virtual bool Released(bool inside) = 0;  // true: a click
  virtual void PointerMoved(bool inside) = 0;
  virtual void PointerLeft() = 0;
  virtual void FocusLost() = 0;
  virtual void Draw(HDC dc, const RECT& rect) = 0;
  virtual void Clicked() = 0;
};

class DialogWindow {
 public:
  // closable: whether the title bar has a close box (it acts as Escape).
  DialogWindow(std::string_view title, int width_units, int height_units, layout::TemplateFont font,
               bool closable);
  ~DialogWindow();
  DialogWindow(const DialogWindow&) = delete;
  DialogWindow& operator=(const DialogWindow&) = delete;

  // False when the window could not be created: nothing is shown.
  bool created() const { return window_ != nullptr; }
  HWND window() const { return window_; }

  HWND AddLabel(int id, UnitRect rect, std::string_view text,
                TextColour colour = TextColour::kDefault);
  // A single-line value in a sunken field.
  HWND AddSunkenValue(int id, UnitRect rect, std::string_view text);
  // A read-only bordered entry field.
  HWND AddEntry(int id, UnitRect rect);
  HWND AddButton(const layout::ButtonLayout& button, std::function<void()> clicked,
                 bool default_button = false);
  HWND AddKey(int id, UnitRect rect, OwnerDrawnKey& key);
  void SetText(HWND control, std::string_view text);

  // Enter and Escape; the close box is Escape. Enter on a focused push
  // button presses that button instead.
  void OnKeys(std::function<void()> enter, std::function<void()> escape);
  // A repeating timer that lives as long as the window.
  void AddTimer(uint32_t period_ms, std::function<void()> tick);
  // A message posted to the window (for example by a worker thread).
  void OnPosted(UINT message, std::function<void(LPARAM)> handler);

  // Shows the window (modal to the thread's active window, centred over it
  // or over the work area) and runs the message loop until closed() holds.
  // shown runs once the window is on screen.
  void RunUntil(const std::function<bool()>& closed, const std::function<void(HWND)>& shown);

  // The window's procedure (public for the window class).
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);

 private:
  struct Control {
    HWND window;
    UnitRect rect;
    bool fit_text = false;     // a label drawn smaller rather than cut off
    HFONT own_font = nullptr;  // its smaller font, when it needs one
  };
  HWND AddControl(const wchar_t* window_class, DWORD style, DWORD ex_style, int id, UnitRect rect,
                  std::string_view text, bool fit_text = false);
  // The template font at a percentage of its size, at the current DPI.
  HFONT MakeFont(int percent) const;
  // Gives a label the largest font, down to a limit, in which its text
  // fits its rectangle: within its width, in as many lines as it is high.
  void FitText(Control& control, int width, int height);
  // Font and dialog units for a DPI, and every control placed by them.
  void LayOut(UINT dpi);
  void Press(int id);
  void Wake();

  HWND window_ = nullptr;
  HWND owner_ = nullptr;
  layout::TemplateFont font_spec_;
  int width_units_, height_units_;
  DWORD style_ = 0;
  HFONT font_ = nullptr;
  double base_x_ = 8, base_y_ = 16;
  UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
  DPI_AWARENESS_CONTEXT previous_awareness_ = nullptr;
  std::vector<Control> controls_;
  std::map<HWND, COLORREF> colours_;
  std::map<int, std::function<void()>> buttons_;
  std::map<UINT_PTR, std::function<void()>> timers_;
  std::map<UINT, std::function<void(LPARAM)>> posted_;
  std::function<void()> enter_, escape_;
  bool closable_ = false;
};

}  // namespace qvl::win32ui
