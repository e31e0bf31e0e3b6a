// Real input for the dialog tests: once a dialog is on screen, a second
// thread moves the pointer, clicks and types through xdotool (XTEST), as a
// user would, while the dialog's own loop runs on the main thread.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ui/gtk/gtk_prompts.h"

namespace qvl::gui_test {

// True when the test display can be opened.
bool OpenTestDisplay();

// Runs xdotool with the arguments; true when it succeeded.
bool Xdotool(const std::string& arguments);

class ScreenDriver {
 public:
  // controls: the ids whose screen positions the script will use.
  explicit ScreenDriver(std::vector<int> controls) : controls_(std::move(controls)) {}
  ~ScreenDriver();

  // Prompt options whose shown hook hands the dialog to the script.
  GtkPromptOptions Options(uint32_t tick_ms = 1000);
  // For dialogs of a port out of reach (the plug-in module's): watches the
  // main context for a window with this title and hands it to the script.
  void WatchFor(std::string title);
  // Starts script on its own thread; it begins once the dialog is on screen.
  void Run(std::function<void(ScreenDriver&)> script);
  // Waits for the script; call after the dialog returned.
  void Finish();

  // Script side.
  bool Click(int control);
  bool Key(const std::string& key);

 private:
  void Shown(GtkWindow* window);

  std::vector<int> controls_;
  std::string watched_title_;
  std::map<int, std::pair<int, int>> centres_;  // control -> screen x, y
  unsigned long window_id_ = 0;
  std::promise<void> shown_;
  bool shown_set_ = false;
  std::thread thread_;
  guint watchdog_ = 0;
};

}  // namespace qvl::gui_test
