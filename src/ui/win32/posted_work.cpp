/*
 * Queues functions from any thread and runs them on the thread that built the object, through a
 * message-only window. Post appends under the mutex and then posts kRunPosted. The window
 * procedure finds the object through the pointer kept in the window's user data and drains the
 * queue. RunPending pumps the thread's waiting messages itself and then drains whatever is left,
 * which also covers an object whose window was never created.
 */
#include "ui/win32/posted_work.h"

#include <utility>

namespace qvl {
namespace {

constexpr UINT kRunPosted = WM_APP + 1;
constexpr wchar_t kClassName[] = L"QuorvelAtmPostedWork";

}  // namespace

Win32PostedWork::Win32PostedWork() {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &Win32PostedWork::Proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kClassName;
  // A second instance finds the class registered already.
  RegisterClassExW(&window_class);
  window_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            window_class.hInstance, nullptr);
  if (window_ != nullptr) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
}

Win32PostedWork::~Win32PostedWork() {
  if (window_ != nullptr) DestroyWindow(window_);
}

void Win32PostedWork::Post(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    work_.push_back(std::move(fn));
  }
  if (window_ != nullptr) PostMessageW(window_, kRunPosted, 0, 0);
}

void Win32PostedWork::RunPending() {
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // Not ours: left for the thread's own loop.
      PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  RunQueued();
}

void Win32PostedWork::RunQueued() {
  std::deque<std::function<void()>> due;
  {
    std::lock_guard lock(mutex_);
    // Swapping under the lock and running outside it lets a function Post more work without
    // deadlocking on the mutex; that new work waits for its own message or the next RunPending.
    due.swap(work_);
  }
  for (auto& fn : due) fn();
}

LRESULT CALLBACK Win32PostedWork::Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunPosted) {
    auto* self = reinterpret_cast<Win32PostedWork*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr) self->RunQueued();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace qvl
