/*
 * Builds modal GTK dialogs from templates measured in dialog units. A DialogWindow creates a
 * toplevel window with its own header bar and a GtkLayout sized from the font's measured units. It
 * places each control at its scaled rectangle under the name "control-<id>" and shrinks label text
 * until it fits. Button and timer callbacks are stored through Keep and handed to GLib by address,
 * while Enter, Escape and the close button go to one KeyCallbacks record attached to the window.
 * RunUntil spins the main loop until the caller's predicate says closed, and the destructor
 * removes the timers before destroying the window.
 */
#include "ui/gtk/dialog_window.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace qvl::gtkui {
namespace {

// Fonts by container name, text colours by class, and buttons and entries
// without the theme's padding so that they keep their template size. Every
// selector names our own widgets only: the host's windows are untouched.
constexpr char kStyleSheet[] = R"css(
#qvl-kai, #qvl-kai * { font-family: "AR PL UKai TW"; font-size: 14pt; }
#qvl-ming, #qvl-ming * { font-family: "AR PL UMing TW"; font-size: 12pt; }
.qvl-blue { color: rgb(0, 0, 255); }
.qvl-red { color: rgb(255, 0, 0); }
.qvl-dialog button { padding: 0; min-height: 0; min-width: 0; }
.qvl-dialog entry { padding: 0 2px; min-height: 0; }
)css";

// A text is drawn smaller, down to this size, rather than run past its
// rectangle into its neighbours: the templates were measured with other
// fonts than the ones that render them here.
constexpr int kSmallestTextPercent = 60;

void InstallStyleSheet() {
  // The style sheet goes to the whole default screen once per process. The provider reference is
  // dropped because the screen holds its own.
  static bool installed = false;
  if (installed) return;
  installed = true;
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, kStyleSheet, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

DialogUnits MeasureUnits(GtkWidget* widget, const DialogFont& font) {
  PangoContext* context = gtk_widget_create_pango_context(widget);
  PangoFontDescription* description = pango_font_description_new();
  pango_font_description_set_family(description, font.family);
  pango_font_description_set_size(description, font.points * PANGO_SCALE);

  PangoLayout* layout = pango_layout_new(context);
  pango_layout_set_font_description(layout, description);
  pango_layout_set_text(layout, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", -1);
  int alphabet_width = 0;
  pango_layout_get_pixel_size(layout, &alphabet_width, nullptr);
  PangoFontMetrics* metrics = pango_context_get_metrics(context, description, nullptr);
  const int height = PANGO_PIXELS(pango_font_metrics_get_ascent(metrics) +
                                  pango_font_metrics_get_descent(metrics));

  pango_font_metrics_unref(metrics);
  g_object_unref(layout);
  pango_font_description_free(description);
  g_object_unref(context);

  DialogUnits units;
  // The 52-letter width divided by 26 is twice the average letter width, and (w+1)/2 halves it
  // rounding up: 364 px gives 14, then 7.
  units.base_x = static_cast<double>((alphabet_width / 26 + 1) / 2);
  units.base_y = static_cast<double>(height);
  return units;
}

// The window of this process that has the focus, to own the dialog.
GtkWindow* ActiveWindow() {
  GtkWindow* active = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    // If several windows are active, the last one in the list wins. With none, the owner is null
    // and the dialog centres on the screen.
    if (gtk_window_is_active(window) && gtk_widget_get_visible(GTK_WIDGET(window))) active = window;
  }
  g_list_free(toplevels);
  return active;
}

// data is the address of a std::function stored through Keep, either a button's or a timer's.
void RunCallback(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
}

void ButtonClicked(GtkButton*, gpointer data) {
  RunCallback(data);
}

gboolean TimerFired(gpointer data) {
  RunCallback(data);
  // CONTINUE keeps the timer repeating until the destructor removes its source.
  return G_SOURCE_CONTINUE;
}

bool IsEnter(guint key) {
  return key == GDK_KEY_Return || key == GDK_KEY_KP_Enter || key == GDK_KEY_ISO_Enter;
}

struct KeyCallbacks {
  std::function<void()> enter;
  std::function<void()> escape;
  bool closable = false;
};

gboolean KeyPressed(GtkWidget* window, GdkEventKey* event, gpointer data) {
  auto* keys = static_cast<KeyCallbacks*>(data);
  if (IsEnter(event->keyval)) {
    // A focused button takes Enter itself, since FALSE lets the default handler press it. Only
    // without one does the enter callback run.
    if (GTK_IS_BUTTON(gtk_window_get_focus(GTK_WINDOW(window)))) return FALSE;
    if (keys->enter) keys->enter();
    return TRUE;
  }
  if (event->keyval == GDK_KEY_Escape) {
    if (keys->escape) keys->escape();
    return TRUE;
  }
  return FALSE;
}

gboolean DeleteRequested(GtkWidget*, GdkEvent*, gpointer data) {
  auto* keys = static_cast<KeyCallbacks*>(data);
  // A close request acts like Escape only when the dialog is closable; otherwise it is swallowed.
  if (keys->closable && keys->escape) keys->escape();
  return TRUE;  // the dialog ends through its model, never by the window manager
}

}  // namespace

int DialogUnits::X(int units) const {
  // There are 4 horizontal units per base_x and 8 vertical units per base_y. With base_x 7, 100
  // units give lround(175) = 175 px.
  return static_cast<int>(std::lround(units * base_x / 4.0));
}
int DialogUnits::Y(int units) const {
  return static_cast<int>(std::lround(units * base_y / 8.0));
}

// Text the toolkit can draw: the page's values may carry any bytes, and
// GTK takes only UTF-8 (anything else shows blank or garbled, with
// warnings). Invalid sequences become U+FFFD.
std::string Displayable(const std::string& text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  // g_utf8_make_valid returns a newly allocated copy, which is freed here after copying.
  char* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

bool OpenDisplay() {
  return gtk_init_check(nullptr, nullptr) != FALSE;
}

DialogWindow::DialogWindow(const std::string& title, int width_units, int height_units,
                           const DialogFont& font, bool closable) {
  InstallStyleSheet();
  const std::string caption = Displayable(title);
  GtkWindow* owner = ActiveWindow();
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, caption.c_str());
  gtk_window_set_modal(window, TRUE);
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_skip_taskbar_hint(window, TRUE);
  if (owner != nullptr) {
    gtk_window_set_transient_for(window, owner);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER_ON_PARENT);
  } else {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
  // This class limits the style sheet's button and entry rules to these dialogs.
  gtk_style_context_add_class(gtk_widget_get_style_context(window_), "qvl-dialog");

  // The title bar is drawn by the dialog itself so that the caption looks
  // the same under every window manager.
  GtkWidget* title_bar = gtk_header_bar_new();
  gtk_header_bar_set_title(GTK_HEADER_BAR(title_bar), caption.c_str());
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(title_bar), closable);
  gtk_window_set_titlebar(window, title_bar);
  gtk_window_set_deletable(window, closable);

  // A layout, unlike a fixed container, keeps the template's size whatever
  // its children would like, and clips them to it.
  area_ = gtk_layout_new(nullptr, nullptr);
  gtk_widget_set_name(area_, font.style_name);
  gtk_container_add(GTK_CONTAINER(window_), area_);
  // units_ must be set before any Place or FitText call, since both scale rectangles by it.
  units_ = MeasureUnits(area_, font);
  const int width = units_.X(width_units);
  const int height = units_.Y(height_units);
  gtk_widget_set_size_request(area_, width, height);
  gtk_layout_set_size(GTK_LAYOUT(area_), static_cast<guint>(width), static_cast<guint>(height));

  // The record is owned by the window through g_object_set_data_full and deleted when the window
  // is destroyed. Both signal handlers and OnKeys reach the same record.
  auto* keys = new KeyCallbacks{};
  keys->closable = closable;
  g_object_set_data_full(G_OBJECT(window_), "qvl-keys", keys,
                         [](gpointer data) { delete static_cast<KeyCallbacks*>(data); });
  g_signal_connect(window_, "key-press-event", G_CALLBACK(KeyPressed), keys);
  g_signal_connect(window_, "delete-event", G_CALLBACK(DeleteRequested), keys);
}

DialogWindow::~DialogWindow() {
  // Timers are removed first, so no tick can run a callback stored in this object after it is
  // gone.
  for (guint timer : timers_) g_source_remove(timer);
  gtk_widget_destroy(window_);
}

std::function<void()>& DialogWindow::Keep(std::function<void()> callback) {
  callbacks_.push_back(std::move(callback));
  // The reference points at the stored copy, whose address is given to GLib as callback data.
  return callbacks_.back();
}

void DialogWindow::Place(GtkWidget* widget, int id, UnitRect rect) {
  const std::string name = "control-" + std::to_string(id);
  gtk_widget_set_name(widget, name.c_str());
  gtk_widget_set_size_request(widget, units_.X(rect.width), units_.Y(rect.height));
  gtk_layout_put(GTK_LAYOUT(area_), widget, units_.X(rect.x), units_.Y(rect.y));
}

void DialogWindow::FitText(GtkWidget* label, UnitRect rect) const {
  const int width = units_.X(rect.width);
  // Eight vertical units make one text line. A rectangle 20 units high allows lround(2.5) = 3
  // lines, and heights up to 11 units allow 1.
  const int lines = std::max(1, static_cast<int>(std::lround(rect.height / 8.0)));
  const char* text = gtk_label_get_text(GTK_LABEL(label));
  // Tries 100 %, 95 % and so on down to 60 %, keeping the first scale that fits both the width and
  // the line count. At 60 % the scale is applied even if the text still overflows.
  for (int percent = 100; percent >= kSmallestTextPercent; percent -= 5) {
    PangoAttrList* attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, pango_attr_scale_new(percent / 100.0));
    PangoLayout* layout = gtk_widget_create_pango_layout(label, text);
    pango_layout_set_attributes(layout, attributes);
    pango_layout_set_width(layout, width * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
    int used_width = 0;
    pango_layout_get_pixel_size(layout, &used_width, nullptr);
    const bool fits = used_width <= width && pango_layout_get_line_count(layout) <= lines;
    g_object_unref(layout);
    if (fits || percent - 5 < kSmallestTextPercent) {
      // At 100 % no attributes are set, so the label keeps its theme size. The label takes its own
      // reference to the list.
      if (percent < 100) gtk_label_set_attributes(GTK_LABEL(label), attributes);
      pango_attr_list_unref(attributes);
      return;
    }
    pango_attr_list_unref(attributes);
  }
}

GtkWidget* DialogWindow::AddLabel(int id, UnitRect rect, const std::string& text,
                                  TextColour colour) {
  GtkWidget* label = gtk_label_new(Displayable(text).c_str());
  GtkLabel* as_label = GTK_LABEL(label);
  gtk_label_set_xalign(as_label, 0);
  gtk_label_set_yalign(as_label, 0);
  gtk_label_set_line_wrap(as_label, TRUE);
  gtk_label_set_line_wrap_mode(as_label, PANGO_WRAP_WORD);
  if (colour != TextColour::kDefault) {
    gtk_style_context_add_class(gtk_widget_get_style_context(label),
                                colour == TextColour::kRed ? "qvl-red" : "qvl-blue");
  }
  Place(label, id, rect);
  FitText(label, rect);
  return label;
}

GtkWidget* DialogWindow::AddSunkenValue(int id, UnitRect rect, const std::string& text) {
  GtkWidget* frame = gtk_frame_new(nullptr);
  gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_IN);
  GtkWidget* label = gtk_label_new(Displayable(text).c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_single_line_mode(GTK_LABEL(label), TRUE);
  gtk_container_add(GTK_CONTAINER(frame), label);
  Place(frame, id, rect);
  FitText(label, rect);
  return frame;
}

GtkWidget* DialogWindow::AddButton(int id, UnitRect rect, const char* text,
                                   std::function<void()> clicked) {
  GtkWidget* button = gtk_button_new_with_label(text);
  // The signal gets the stored callback's address, not the argument's, which ends with this call.
  g_signal_connect(button, "clicked", G_CALLBACK(ButtonClicked), &Keep(std::move(clicked)));
  Place(button, id, rect);
  return button;
}

void DialogWindow::OnKeys(std::function<void()> enter, std::function<void()> escape) {
  // This is the record the constructor attached, so a second OnKeys call replaces both callbacks.
  auto* keys = static_cast<KeyCallbacks*>(g_object_get_data(G_OBJECT(window_), "qvl-keys"));
  keys->enter = std::move(enter);
  keys->escape = std::move(escape);
}

void DialogWindow::AddTimer(uint32_t period_ms, std::function<void()> tick) {
  // The source id is kept so that the destructor can remove the timer.
  timers_.push_back(g_timeout_add(period_ms, TimerFired, &Keep(std::move(tick))));
}

void DialogWindow::RunUntil(const std::function<bool()>& closed,
                            const std::function<void(GtkWindow*)>& shown) {
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
  while (!closed() && !gtk_widget_get_mapped(window_)) g_main_context_iteration(nullptr, TRUE);
  if (shown && !closed()) shown(GTK_WINDOW(window_));
  while (!closed()) g_main_context_iteration(nullptr, TRUE);
}

// The search runs depth first through containers, and the first widget named control-<id> is
// returned. An id never placed gives null.
GtkWidget* FindControl(GtkWidget* root, int id) {
  const std::string name = "control-" + std::to_string(id);
  if (name == gtk_widget_get_name(root)) return root;
  if (!GTK_IS_CONTAINER(root)) return nullptr;
  GtkWidget* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(root));
  for (GList* item = children; item != nullptr && found == nullptr; item = item->next) {
    found = FindControl(GTK_WIDGET(item->data), id);
  }
  g_list_free(children);
  return found;
}

}  // namespace qvl::gtkui
