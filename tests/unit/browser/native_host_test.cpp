// Native messaging's framing on real pipes, and the host program as the
// browser starts it: its caller checked, its protocol spoken, its end when
// the browser lets go.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "hosts/browser/caller_check.h"
#include "hosts/browser/native_framing.h"

namespace qvl::browser {
namespace {

struct Pipe {
  Pipe() { EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0); }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  void CloseRead() {
    if (fds[0] >= 0) close(fds[0]);
    fds[0] = -1;
  }
  void CloseWrite() {
    if (fds[1] >= 0) close(fds[1]);
    fds[1] = -1;
  }
  int fds[2] = {-1, -1};
};

std::string Framed(const std::string& body) {
  const auto length = static_cast<uint32_t>(body.size());
  std::string out(reinterpret_cast<const char*>(&length), sizeof length);
  return out + body;
}

// Writes the bytes one at a time, as a slow writer would.
void Trickle(int fd, const std::string& bytes) {
  for (char c : bytes) ASSERT_EQ(write(fd, &c, 1), 1);
}

TEST(NativeFraming, MessagesSurvivePartialReadsAndOversizedOnesAreSkipped) {
  Pipe pipe;
  std::thread writer([&] {
    Trickle(pipe.fds[1], Framed(R"({"a":1})"));
    const std::string big(kMaxIncoming + 1, 'x');
    const std::string framed = Framed(big);
    ASSERT_EQ(write(pipe.fds[1], framed.data(), framed.size()),
              static_cast<ssize_t>(framed.size()));
    Trickle(pipe.fds[1], Framed("after"));
    pipe.CloseWrite();
  });
  std::string body;
  EXPECT_EQ(ReadMessage(pipe.fds[0], &body), ReadStatus::kMessage);
  EXPECT_EQ(body, R"({"a":1})");
  EXPECT_EQ(ReadMessage(pipe.fds[0], &body), ReadStatus::kTooLarge);
  EXPECT_EQ(ReadMessage(pipe.fds[0], &body), ReadStatus::kMessage);
  EXPECT_EQ(body, "after");
  EXPECT_EQ(ReadMessage(pipe.fds[0], &body), ReadStatus::kEnd);
  writer.join();
}

TEST(NativeFraming, InputEndingInsideAMessageIsBroken) {
  for (const std::string& cut : {std::string("\x05\x00", 2), Framed("hello").substr(0, 6)}) {
    Pipe pipe;
    ASSERT_EQ(write(pipe.fds[1], cut.data(), cut.size()), static_cast<ssize_t>(cut.size()));
    pipe.CloseWrite();
    std::string body;
    EXPECT_EQ(ReadMessage(pipe.fds[0], &body), ReadStatus::kBroken);
  }
}

TEST(NativeFraming, OutgoingMessagesKeepToTheBrowsersLimit) {
  Pipe pipe;
  EXPECT_FALSE(WriteMessage(pipe.fds[1], std::string(kMaxOutgoing + 1, 'x')));
  EXPECT_TRUE(WriteMessage(pipe.fds[1], "{}"));
  std::string body;
  EXPECT_EQ(ReadMessage(pipe.fds[0], &body), ReadStatus::kMessage);
  EXPECT_EQ(body, "{}");
}

TEST(CallerCheck, OnlyOurExtensionInEitherBrowser) {
  using Args = std::vector<std::string_view>;
  EXPECT_TRUE(IsOurCaller(Args{"chrome-extension://kamdiabbhokenfjfgglbhgeieibigbcj/"}));
  EXPECT_TRUE(IsOurCaller(
      Args{"/usr/lib/mozilla/native-messaging-hosts/x.json", "quorvel-atm@quorvel.example"}));
  EXPECT_FALSE(IsOurCaller(Args{}));
  EXPECT_FALSE(IsOurCaller(Args{"chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/"}));
  EXPECT_FALSE(IsOurCaller(Args{"chrome-extension://kamdiabbhokenfjfgglbhgeieibigbcj"}));
  EXPECT_FALSE(IsOurCaller(Args{"/x.json", "someone-else@example.org"}));
  EXPECT_FALSE(IsOurCaller(Args{"quorvel-atm@quorvel.example"}));
}

// The host program on two pipes, as the browser runs it.
class HostProcess {
 public:
  explicit HostProcess(const std::string& caller) {
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to_host_.fds[0], STDIN_FILENO);
      dup2(from_host_.fds[1], STDOUT_FILENO);
      setenv("QVLATM_SETTINGS", QVL_SAMPLE_SETTINGS, 1);
      execl(QVL_BROWSER_HOST, QVL_BROWSER_HOST, caller.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    to_host_.CloseRead();
    from_host_.CloseWrite();
  }
  ~HostProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  void Send(const std::string& body) { ASSERT_TRUE(WriteMessage(to_host_.fds[1], body)); }
  std::string Receive() {
    std::string body;
    EXPECT_EQ(ReadMessage(from_host_.fds[0], &body), ReadStatus::kMessage);
    return body;
  }
  void CloseInput() { to_host_.CloseWrite(); }
  // The browser stops reading: the host's next reply finds no reader.
  void CloseOutput() { from_host_.CloseRead(); }
  pid_t pid() const { return pid_; }
  // The exit status, and how long the host took to go after the call.
  int Wait(std::chrono::milliseconds* took = nullptr) {
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    if (took != nullptr) {
      *took = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - start);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  Pipe to_host_;
  Pipe from_host_;
  pid_t pid_ = -1;
};

constexpr char kOurExtension[] = "chrome-extension://kamdiabbhokenfjfgglbhgeieibigbcj/";

// Our extension's host, greeted.
struct GreetedHost : HostProcess {
  GreetedHost() : HostProcess(kOurExtension) {
    Send(R"({"type":"hello","protocol":"1.0","version":"0.1.0"})");
    Receive();
  }
};

// A call that shows the keypad, after its id and client: the session key
// the sample settings' table opens (as the demo page has it).
constexpr char kKeypadCall[] =
    R"(,"origin":"https://atm.bank.example","op":"call","member":"DoInput",)"
    R"("writes":[["nono","037074111148185222259296333370407444481518555592"],)"
    R"(["SessionKey","E99BAF0C04AEF7CD16574C9CF7E81D1E"]]})";

TEST(HostProgram, RefusesACallerThatIsNotOurExtension) {
  HostProcess host("chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/");
  const std::string reply = host.Receive();
  EXPECT_NE(reply.find(R"("code":"caller-refused")"), std::string::npos) << reply;
  EXPECT_EQ(host.Wait(), 2);
}

TEST(HostProgram, ServesInOrderThroughBadMessagesAndEndsWithItsInput) {
  HostProcess host("chrome-extension://kamdiabbhokenfjfgglbhgeieibigbcj/");
  host.Send(R"({"type":"hello","protocol":"1.0","version":"0.1.0"})");
  EXPECT_NE(host.Receive().find(R"("version":"2.2.0.1")"), std::string::npos);
  host.Send("{broken");
  EXPECT_NE(host.Receive().find(R"("code":"malformed")"), std::string::npos);
  for (int id = 1; id <= 3; ++id) {
    host.Send(R"({"type":"call","id":)" + std::to_string(id) +
              R"(,"origin":"https://atm.bank.example","op":"call","member":"GetComVersion"})");
  }
  for (int id = 1; id <= 3; ++id) {
    EXPECT_NE(host.Receive().find(R"("id":)" + std::to_string(id) + ","), std::string::npos)
        << "replies in arrival order";
  }
  host.CloseInput();
  std::chrono::milliseconds took{};
  EXPECT_EQ(host.Wait(&took), 0);
  EXPECT_LT(took.count(), 2000) << "the browser stops a host that lingers";
}

// The browser lets go while the host shows the keypad: the dialog closes as
// cancelled and the host ends on its own, well before the browser would
// stop it.
TEST(HostProgram, EndOfInputDuringADialogCancelsItAndEnds) {
  ASSERT_NE(getenv("DISPLAY"), nullptr)
      << "no display: the test command starts Xvfb (scripts/test)";
  GreetedHost host;
  host.Send(std::string(R"({"type":"call","id":1)") + kKeypadCall);
  // The keypad is open once a window of the host shows.
  const std::string wait_for_window = "timeout 10 xdotool search --sync --onlyvisible --pid " +
                                      std::to_string(host.pid()) + " >/dev/null";
  ASSERT_EQ(std::system(wait_for_window.c_str()), 0) << "the keypad never showed";
  host.CloseInput();
  std::chrono::milliseconds took{};
  EXPECT_EQ(host.Wait(&took), 0) << "3: it left with the dialog still open";
  EXPECT_LT(took.count(), 2000);
}

// A message over the limit is refused naming its call, so the page's
// promise settles; the host serves on.
TEST(HostProgram, AnOversizedCallIsRefusedWithItsId) {
  GreetedHost host;
  host.Send(R"({"type":"call","id":41,"origin":"https://atm.bank.example","op":"set",)"
            R"("member":"AccountName","args":[")" +
            std::string(kMaxIncoming, 'x') + R"("]})");
  const std::string refused = host.Receive();
  EXPECT_NE(refused.find(R"("code":"too-large")"), std::string::npos) << refused;
  EXPECT_NE(refused.find(R"("id":41,)"), std::string::npos) << refused;
  host.Send(R"({"type":"call","id":42,"origin":"https://atm.bank.example","op":"call",)"
            R"("member":"GetComVersion"})");
  EXPECT_NE(host.Receive().find(R"("id":42,)"), std::string::npos);
  host.CloseInput();
  EXPECT_EQ(host.Wait(), 0);
}

// The tab that opened the keypad is closed: the extension says its page
// went away, the keypad closes as cancelled at once, the call is answered
// (nobody reads it), and the next page's dialogs show again.
TEST(HostProgram, APageThatGoesAwayHasItsDialogCancelled) {
  ASSERT_NE(getenv("DISPLAY"), nullptr)
      << "no display: the test command starts Xvfb (scripts/test)";
  GreetedHost host;
  const std::string keypad = kKeypadCall;
  const std::string window_shows = "timeout 10 xdotool search --sync --onlyvisible --pid " +
                                   std::to_string(host.pid()) + " >/dev/null";
  host.Send(R"({"type":"call","id":1,"client":"tab-1")" + keypad);
  ASSERT_EQ(std::system(window_shows.c_str()), 0) << "the keypad never showed";
  // A call of the same page waits behind it: it is not run.
  host.Send(R"({"type":"call","id":2,"client":"tab-1")" + keypad);
  const auto gone_at = std::chrono::steady_clock::now();
  host.Send(R"({"type":"gone","clients":["tab-1"]})");
  const std::string cancelled = host.Receive();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - gone_at);
  EXPECT_NE(cancelled.find(R"("type":"result","id":1,)"), std::string::npos) << cancelled;
  EXPECT_LT(took.count(), 2000) << "the keypad closed when the page went away";
  const std::string window_gone = "timeout 5 sh -c 'while xdotool search --onlyvisible --pid " +
                                  std::to_string(host.pid()) + " >/dev/null; do sleep 0.1; done'";
  EXPECT_EQ(std::system(window_gone.c_str()), 0) << "the keypad left the screen";
  const std::string skipped = host.Receive();
  EXPECT_NE(skipped.find(R"("id":2,"code":"client-gone")"), std::string::npos) << skipped;

  // Another page's keypad shows as ever.
  host.Send(R"({"type":"call","id":3,"client":"tab-2")" + keypad);
  EXPECT_EQ(std::system(window_shows.c_str()), 0) << "dialogs show again for other pages";
  host.CloseInput();
  EXPECT_EQ(host.Wait(), 0);
}

// The browser stops reading while the host runs: its next reply finds the
// pipe broken. The host leaves in order (no SIGPIPE kills it), and so gives
// up the shared record, whose verified PIN and card would otherwise wait in
// /dev/shm for the next start.
TEST(HostProgram, AReplyPipeThatBreaksLeavesNoSharedRecord) {
  // A /dev/shm of this test's own where it may make one (in the suite's
  // private world it can); elsewhere the machine's.
  if (unshare(CLONE_NEWNS) == 0) {
    ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    ASSERT_EQ(mount("tmpfs", "/dev/shm", "tmpfs", 0, "mode=1777"), 0);
  }
  const std::string record = "/dev/shm/FileMap." + std::to_string(geteuid());
  struct stat st {};
  GreetedHost host;
  // Writing nono publishes the record.
  host.Send(R"({"type":"call","id":1,"origin":"https://atm.bank.example","op":"set",)"
            R"("member":"nono","args":["037074111148185222259296333370407444481518555592"]})");
  host.Receive();
  ASSERT_EQ(stat(record.c_str(), &st), 0) << "the host published the record";

  host.CloseOutput();
  host.Send(R"({"type":"call","id":2,"origin":"https://atm.bank.example","op":"call",)"
            R"("member":"GetComVersion"})");
  EXPECT_EQ(host.Wait(), 1) << "-1: a signal ended the host";
  EXPECT_NE(stat(record.c_str(), &st), 0) << record << " outlived the host";
}

}  // namespace
}  // namespace qvl::browser
