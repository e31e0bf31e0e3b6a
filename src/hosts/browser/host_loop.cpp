#include "hosts/browser/host_loop.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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
  // The pages a "gone" message names.
  std::optional<std::vector<std::string>> gone;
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

// Which call runs, and which pages went away: the reader thread marks the
// pages, the serving thread asks before each call.
class CallWatch {
 public:
  // The serving thread, before a call of client runs: false when that page
  // went away.
  bool Starting(const std::string& client) {
    std::lock_guard lock(mutex_);
    if (gone_.count(client) != 0) return false;
    running_ = true;
    running_client_ = client;
    ++serial_;
    return true;
  }
  // The serving thread, after each call: true when its dialogs were
  // cancelled because its page went away.
  bool Finished() {
    std::lock_guard lock(mutex_);
    running_ = false;
    return std::exchange(cancelled_, false);
  }
  // The reader thread: these pages went away. Returns the serial of the
  // running call when it is one of theirs.
  std::optional<uint64_t> Gone(const std::vector<std::string>& clients) {
    std::lock_guard lock(mutex_);
    gone_.insert(clients.begin(), clients.end());
    if (running_ && gone_.count(running_client_) != 0) return serial_;
    return std::nullopt;
  }
  // The serving thread's main context: whether the call of this serial
  // still runs, and is now to be cancelled.
  bool Cancelling(uint64_t serial) {
    std::lock_guard lock(mutex_);
    if (!running_ || serial != serial_) return false;
    cancelled_ = true;
    return true;
  }
  // The serving thread, once the gone message itself is served: every call
  // of these pages came before it.
  void Forget(const std::vector<std::string>& clients) {
    std::lock_guard lock(mutex_);
    for (const std::string& client : clients) gone_.erase(client);
  }

 private:
  std::mutex mutex_;
  std::set<std::string> gone_;
  bool running_ = false;
  bool cancelled_ = false;
  std::string running_client_;
  uint64_t serial_ = 0;
};

// The serving thread's own queue of posted work, for prompts that run no
// loop of their own: run between calls.
class PendingWork {
 public:
  void Post(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    work_.push_back(std::move(fn));
  }
  void RunPending() {
    std::deque<std::function<void()>> due;
    {
      std::lock_guard lock(mutex_);
      due.swap(work_);
    }
    for (auto& fn : due) fn();
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> work_;
};

}  // namespace

int ServeBrowser(HostProtocol& protocol, const HostLoopOptions& options) {
  Inbox inbox;
  CallWatch watch;
  std::atomic<bool> ended{false};
  std::atomic<bool> finished{false};
  PendingWork own_queue;
  const std::function<void(std::function<void()>)> post =
      options.post ? options.post
                   : [&own_queue](std::function<void()> fn) { own_queue.Post(std::move(fn)); };
  const std::function<void()> run_pending =
      options.run_pending ? options.run_pending : [&own_queue] { own_queue.RunPending(); };
  protocol.SetCallGate([&watch](const std::string& client) { return watch.Starting(client); });

  std::thread reader([&] {
    for (;;) {
      Incoming item;
      item.status = ReadMessage(options.in_fd, &item.body);
      if (item.status == ReadStatus::kEnd || item.status == ReadStatus::kBroken) break;
      if (item.status == ReadStatus::kMessage) {
        item.gone = HostProtocol::GoneClients(item.body);
        // The page of the running call went away: its dialog is cancelled
        // now, not when the call's turn to be answered comes.
        if (item.gone) {
          if (const std::optional<uint64_t> serial = watch.Gone(*item.gone)) {
            post([&watch, &options, serial = *serial] {
              if (watch.Cancelling(serial) && options.cancel_call) options.cancel_call();
            });
          }
        }
      }
      inbox.Put(std::move(item));
    }
    ended = true;
    inbox.Close();
    // A call still running is told at once, on the thread that runs it.
    post([&options] {
      if (options.input_ended) options.input_ended();
    });
    // The browser stops a host that lingers; leave on our own before that.
    const auto deadline = std::chrono::steady_clock::now() + options.grace;
    while (!finished.load() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // pcscd releases the card of a process that is gone.
    if (!finished.load()) {
      if (options.before_exit) options.before_exit();
      _exit(kLeftWithoutTheCall);
    }
  });

  int status = 0;
  while (std::optional<Incoming> item = inbox.Take()) {
    // Calls still queued when the browser let go have nobody to answer:
    // they are not started.
    if (ended.load()) break;
    const std::string reply = item->status == ReadStatus::kTooLarge
                                  ? HostProtocol::TooLargeReply(item->body)
                                  : protocol.Handle(item->body);
    if (watch.Finished() && !ended.load() && options.resume_dialogs) options.resume_dialogs();
    if (item->gone) watch.Forget(*item->gone);
    // A dialog that just closed leaves the screen only once the toolkit's
    // requests go out: between calls nothing else runs the dialogs' loop.
    run_pending();
    if (!reply.empty() && !WriteMessage(options.out_fd, reply)) {
      status = 1;
      break;
    }
  }
  if (options.tidy_up) options.tidy_up();
  finished = true;
  // A reader still blocked on input (the reply pipe broke first) ends with
  // the process.
  if (status != 0) {
    if (options.before_exit) options.before_exit();
    _exit(status);
  }
  reader.join();
  // Messages posted for a call that has ended find nothing to do.
  run_pending();
  return status;
}

}  // namespace qvl::browser
