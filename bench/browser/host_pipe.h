// The browser host program on two pipes, as a browser runs it, for the
// benchmarks that feed it directly.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "hosts/browser/native_framing.h"

namespace qvl::bench {

inline constexpr char kCaller[] = "chrome-extension://kamdiabbhokenfjfgglbhgeieibigbcj/";

class Host {
 public:
  explicit Host(const char* program) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      execl(program, program, kCaller, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  ~Host() {
    close(to_);
    close(from_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  // Sends a message that takes no reply.
  void Tell(const std::string& message) { browser::WriteMessage(to_, message); }
  std::string Ask(const std::string& message) {
    Tell(message);
    std::string reply;
    browser::ReadMessage(from_, &reply, browser::kMaxOutgoing);
    return reply;
  }
  std::string Call(int id, const std::string& member, const std::string& extra = "") {
    return Ask(R"({"type":"call","id":)" + std::to_string(id) +
               R"(,"origin":"https://atm.bank.example","op":"call","member":")" + member + "\"" +
               extra + "}");
  }
  // The host's resident memory in KiB, as the kernel counts it.
  long ResidentKiB() const {
    const std::string path = "/proc/" + std::to_string(pid_) + "/status";
    FILE* status = std::fopen(path.c_str(), "r");
    if (status == nullptr) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status) != nullptr) {
      if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
    }
    std::fclose(status);
    return kib;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
};

}  // namespace qvl::bench
