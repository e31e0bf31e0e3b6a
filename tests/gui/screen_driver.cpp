/*
 * Gives the dialog tests real input. Once a dialog is mapped, Shown records the screen centre of
 * each wanted control and the window's X id, arms an abort watchdog, and fulfils the promise that
 * releases the script thread started by Run. Shown is reached through the shown hook of the prompt
 * options or through WatchFor's polling of the toplevel windows. The script then clicks and types
 * through xdotool while the dialog's loop keeps running on the main thread. Finish must follow the
 * dialog's return, to join that thread and remove the watchdog.
 */
#include "screen_driver.h"

#include <gdk/gdkx.h>

#include <cstdio>
#include <cstdlib>

namespace qvl::gui_test {
namespace {

// A dialog that a broken script leaves open would hold the test forever.
constexpr guint kWatchdogSeconds = 60;

// Aborting ends the whole test binary, so a stuck dialog shows up as a crash carrying this message
// instead of a hang.
gboolean WatchdogFired(gpointer) {
  std::fprintf(stderr, "dialog still open after %u s: the input script failed\n", kWatchdogSeconds);
  std::abort();
}

}  // namespace

bool OpenTestDisplay() {
  const char* display = std::getenv("DISPLAY");
  // An unset or empty DISPLAY counts as no display before GTK is even tried.
  return display != nullptr && *display != '\0' && gtk_init_check(nullptr, nullptr);
}

bool Xdotool(const std::string& arguments) {
  const std::string command = "xdotool " + arguments + " >/dev/null 2>&1";
  // Output is thrown away and only the shell's exit status counts, so an xdotool that cannot be
  // run also gives false.
  return std::system(command.c_str()) == 0;
}

ScreenDriver::~ScreenDriver() {
  // Each step of Finish is guarded, so running it again after an explicit call finds nothing left
  // to do.
  Finish();
}

GtkPromptOptions ScreenDriver::Options(uint32_t tick_ms) {
  return GtkPromptOptions{tick_ms, [this](GtkWindow* window, int32_t) { Shown(window); }};
}

void ScreenDriver::WatchFor(std::string title) {
  watched_title_ = std::move(title);
  // Polls every 20 ms on the main context and stops once a mapped window with the title has been
  // handed to Shown.
  g_timeout_add(
      20,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<ScreenDriver*>(data);
        GtkWindow* found = nullptr;
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* item = toplevels; item != nullptr; item = item->next) {
          GtkWindow* window = GTK_WINDOW(item->data);
          const char* window_title = gtk_window_get_title(window);
          // When several mapped toplevels share the title, the last one in the list is taken.
          if (window_title != nullptr && self->watched_title_ == window_title &&
              gtk_widget_get_mapped(GTK_WIDGET(window))) {
            found = window;
          }
        }
        g_list_free(toplevels);
        // Not on screen yet: keep polling.
        if (found == nullptr) return G_SOURCE_CONTINUE;
        self->Shown(found);
        return G_SOURCE_REMOVE;
      },
      this);
}

void ScreenDriver::Shown(GtkWindow* window) {
  GtkWidget* top = GTK_WIDGET(window);
  int origin_x = 0;
  int origin_y = 0;
  // The window's position on the screen, to which each control's offset inside the window is
  // added.
  gdk_window_get_origin(gtk_widget_get_window(top), &origin_x, &origin_y);
  for (int id : controls_) {
    GtkWidget* control = FindDialogControl(window, id);
    // Ids that this dialog lacks get no centre, so a later Click on them returns false.
    if (control == nullptr) continue;
    int x = 0;
    int y = 0;
    gtk_widget_translate_coordinates(control, top, 0, 0, &x, &y);
    // For example, a window at 100,50 and a control at offset 20,30 sized 40 by 20 give the point
    // 140,90.
    centres_[id] = {origin_x + x + gtk_widget_get_allocated_width(control) / 2,
                    origin_y + y + gtk_widget_get_allocated_height(control) / 2};
  }
  window_id_ = gdk_x11_window_get_xid(gtk_widget_get_window(top));
  // The watchdog starts only once the dialog is up, so it times the script and not the wait for
  // the dialog.
  watchdog_ = g_timeout_add_seconds(kWatchdogSeconds, WatchdogFired, nullptr);
  shown_set_ = true;
  // Releases the script thread that waits in Run.
  shown_.set_value();
}

void ScreenDriver::Run(std::function<void(ScreenDriver&)> script) {
  // The future is taken here, so Run can be called only once per driver; a second get_future
  // throws.
  thread_ = std::thread([this, script = std::move(script), shown = shown_.get_future()]() mutable {
    shown.wait();
    script(*this);
  });
}

void ScreenDriver::Finish() {
  // A dialog that never came up still lets the script run (and fail).
  if (!shown_set_) {
    shown_set_ = true;
    shown_.set_value();
  }
  // Waits for the script's remaining steps; the dialog has already returned by now.
  if (thread_.joinable()) thread_.join();
  if (watchdog_ != 0) g_source_remove(watchdog_);
  watchdog_ = 0;
}

bool ScreenDriver::Click(int control) {
  const auto found = centres_.find(control);
  // An unknown control counts as a failed click rather than a click at some default spot.
  if (found == centres_.end()) return false;
  const auto [x, y] = found->second;
  // No --sync: it waits for a pointer movement that never comes when the
  // pointer already is there. The server keeps the move before the click.
  return Xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

bool ScreenDriver::Key(const std::string& key) {
  // A key goes to whatever has focus, so the dialog's window is focused first, with --sync waiting
  // until that has happened.
  return Xdotool("windowfocus --sync " + std::to_string(window_id_)) && Xdotool("key " + key);
}

}  // namespace qvl::gui_test
