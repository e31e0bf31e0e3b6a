// What the GTK views share: a modal dialog window laid out from a template
// in dialog units, its texts and colours, Enter and Escape, one-second
// timers and the modal loop.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "ui/models/dialog_layouts.h"

namespace qvl::gtkui {

struct DialogFont {
  const char* family;
  int points;
  const char* style_name;  // the widget name that carries the font in our style sheet
};

// The template fonts and what renders them here.
inline constexpr DialogFont kKaiFont{"AR PL UKai TW", layout::kKaiFont.points, "qvl-kai"};
inline constexpr DialogFont kMingFont{"AR PL UMing TW", layout::kMingFont.points, "qvl-ming"};
inline const DialogFont& FontOf(layout::TemplateFont font) {
  return font.face == layout::FontFace::kKai ? kKaiFont : kMingFont;
}

using layout::TextColour;
using layout::UnitRect;

// Dialog units to pixels: horizontally a quarter of the font's average
// Latin character width, vertically an eighth of its height.
struct DialogUnits {
  double base_x = 8;
  double base_y = 16;
  int X(int units) const;
  int Y(int units) const;
};

// True when a display can be opened (GTK initialised on it).
bool OpenDisplay();

// The text as valid UTF-8: invalid sequences become U+FFFD. Every text a
// dialog shows goes through it.
std::string Displayable(const std::string& text);

class DialogWindow {
 public:
  // closable: whether the title bar has a close box (it acts as Escape).
  DialogWindow(const std::string& title, int width_units, int height_units, const DialogFont& font,
               bool closable);
  ~DialogWindow();
  DialogWindow(const DialogWindow&) = delete;
  DialogWindow& operator=(const DialogWindow&) = delete;

  GtkWidget* window() const { return window_; }
  const DialogUnits& units() const { return units_; }

  // Places a widget on the template rectangle; the control id becomes its
  // widget name ("control-<id>"), by which tests find it.
  void Place(GtkWidget* widget, int id, UnitRect rect);
  GtkWidget* AddLabel(int id, UnitRect rect, const std::string& text,
                      TextColour colour = TextColour::kDefault);
  // A single-line value in a sunken frame.
  GtkWidget* AddSunkenValue(int id, UnitRect rect, const std::string& text);
  GtkWidget* AddButton(int id, UnitRect rect, const char* text, std::function<void()> clicked);

  // Enter and Escape; the close box is Escape. Enter on a focused button
  // presses that button instead.
  void OnKeys(std::function<void()> enter, std::function<void()> escape);
  // A repeating timer that lives as long as the window.
  void AddTimer(uint32_t period_ms, std::function<void()> tick);

  // Shows the window (modal, transient for the process's active window or
  // centred on the screen) and runs the main context until closed() holds.
  // shown runs once the window is on screen.
  void RunUntil(const std::function<bool()>& closed, const std::function<void(GtkWindow*)>& shown);

 private:
  std::function<void()>& Keep(std::function<void()> callback);
  // Scales a label's text down until it fits its rectangle: within its
  // width, in as many lines as the rectangle is high.
  void FitText(GtkWidget* label, UnitRect rect) const;

  GtkWidget* window_ = nullptr;
  GtkWidget* area_ = nullptr;
  DialogUnits units_;
  std::list<std::function<void()>> callbacks_;  // stable addresses for signal data
  std::vector<guint> timers_;
};

// The widget named "control-<id>" inside root, or null.
GtkWidget* FindControl(GtkWidget* root, int id);

}  // namespace qvl::gtkui
