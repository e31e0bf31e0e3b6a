// Work handed from any thread to the thread that runs the Win32 dialogs. A
// message-only window of that thread runs it, so a dialog's modal loop
// (which dispatches every message of its thread) runs it while the dialog
// is open, and RunPending runs it between dialogs. The browser host's
// reader thread cancels an open dialog this way when its page goes away or
// the input ends.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

namespace qvl {

class Win32PostedWork {
 public:
  // On the thread that runs the dialogs. Without a window (none can be
  // created), posted work waits for RunPending.
  Win32PostedWork();
  ~Win32PostedWork();
  Win32PostedWork(const Win32PostedWork&) = delete;
  Win32PostedWork& operator=(const Win32PostedWork&) = delete;

  // From any thread.
  void Post(std::function<void()> fn);
  // On the dialogs' thread: runs what was posted, and the thread's other
  // messages, without waiting.
  void RunPending();

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void RunQueued();

  HWND window_ = nullptr;
  std::mutex mutex_;
  std::deque<std::function<void()>> work_;
};

}  // namespace qvl
