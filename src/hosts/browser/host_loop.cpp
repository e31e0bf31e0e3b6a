#include "hosts/browser/host_loop.h"

#include <glib.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "hosts/browser/native_framing.h"

namespace qvl::browser {
namespace {

// The exit status of a host that left while a call still ran.
constexpr int kLeftWithoutTheCall = 3;

// What the reader thread hands over: a message, or a framing problem to
// answer, in arrival order.
struct Incoming {
  ReadStatus status;
  std::string body;
};

class Inbox {
 public:
  void Put(Incoming item) {
    {
      std::lock_guard lock(mutex_);
      items_.push_back(std::move(item));
    }
    ready_.notify_one();
  }
  void Close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }
  // The next item; nothing once the input has ended and all were taken.
  std::optional<Incoming> Take() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return !items_.empty() || closed_; });
    if (items_.empty()) return std::nullopt;
    Incoming item = std::move(items_.front());
    items_.pop_front();
    return item;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Incoming> items_;
  bool closed_ = false;
};

gboolean RunInputEnded(gpointer data) {
  const auto* options = static_cast<const HostLoopOptions*>(data);
  if (options->input_ended) options->input_ended();
  return G_SOURCE_REMOVE;
}

}  // namespace

int ServeBrowser(HostProtocol& protocol, const HostLoopOptions& options) {
  Inbox inbox;
  std::atomic<bool> ended{false};
  std::atomic<bool> finished{false};
  GMainContext* context = g_main_context_default();

  std::thread reader([&] {
    for (;;) {
      Incoming item;
      item.status = ReadMessage(options.in_fd, &item.body);
      if (item.status == ReadStatus::kEnd || item.status == ReadStatus::kBroken) break;
      inbox.Put(std::move(item));
    }
    ended = true;
    inbox.Close();
    // A call still running is told at once, on the thread that runs it.
    g_main_context_invoke(context, RunInputEnded, const_cast<HostLoopOptions*>(&options));
    // The browser stops a host that lingers; leave on our own before that.
    const auto deadline = std::chrono::steady_clock::now() + options.grace;
    while (!finished.load() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // pcscd releases the card of a process that is gone.
    if (!finished.load()) _exit(kLeftWithoutTheCall);
  });

  int status = 0;
  while (std::optional<Incoming> item = inbox.Take()) {
    // Calls still queued when the browser let go have nobody to answer:
    // they are not started.
    if (ended.load()) break;
    const std::string reply = item->status == ReadStatus::kTooLarge ? HostProtocol::TooLargeReply()
                                                                    : protocol.Handle(item->body);
    if (!WriteMessage(options.out_fd, reply)) {
      status = 1;
      break;
    }
  }
  if (options.tidy_up) options.tidy_up();
  finished = true;
  // A reader still blocked on input (the reply pipe broke first) ends with
  // the process.
  if (status != 0) _exit(status);
  reader.join();
  // Messages posted for a call that has ended find nothing to do.
  while (g_main_context_iteration(context, FALSE)) {
  }
  return status;
}

}  // namespace qvl::browser
