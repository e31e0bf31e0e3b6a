// The shared-record tests' own object (never a real user's record), the
// peer program that plays another browser process, and looks at the
// objects from outside, as no user of them.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/shared_memory.h"

namespace qvl::testing_shared {

// The peer as a process that stays one of the record's users: started
// with "stay", ready once its command is done; it ends in order when let
// go, or is killed.
class StayingPeer {
 public:
  explicit StayingPeer(const std::vector<std::string>& args) {
    int to_peer[2], from_peer[2];
    if (pipe2(to_peer, O_CLOEXEC) != 0 || pipe2(from_peer, O_CLOEXEC) != 0) return;
    std::vector<std::string> argv_text{QVL_SHARED_RECORD_PEER};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    argv_text.push_back("stay");
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to_peer[0], STDIN_FILENO);
      dup2(from_peer[1], STDOUT_FILENO);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(to_peer[0]);
    close(from_peer[1]);
    input_ = to_peer[1];
    output_ = from_peer[0];
  }
  ~StayingPeer() { LetGo(); }
  StayingPeer(const StayingPeer&) = delete;
  StayingPeer& operator=(const StayingPeer&) = delete;

  // Everything it printed up to "ready", "ready" left out; false when it
  // ended first.
  bool AwaitReady(std::string* printed = nullptr) {
    std::string out;
    char c;
    while (read(output_, &c, 1) == 1) {
      out += c;
      if (out.ends_with("ready\n")) {
        if (printed != nullptr) *printed = out.substr(0, out.size() - 6);
        return true;
      }
    }
    return false;
  }
  // Ends in order (its store leaves the record's users); its exit status.
  int LetGo() { return End(0); }
  // Dies at once, as a crashed browser process does.
  void Kill() { End(SIGKILL); }

 private:
  int End(int signal_number) {
    if (pid_ <= 0) return -1;
    if (signal_number != 0) kill(pid_, signal_number);
    close(input_);
    close(output_);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

  pid_t pid_ = -1;
  int input_ = -1, output_ = -1;
};

// Each test gets its own object so that the tests never touch a real
// user's record.
class SharedObjectTest : public testing::Test {
 protected:
  void SetUp() override {
    name_ = "/qvl-test." + std::to_string(getpid()) + "." +
            testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name_.begin() + 1, name_.end(), '/', '.');  // a parameterised test's name
    Unlink();
  }
  void TearDown() override { Unlink(); }

  void Unlink() {
    shm_unlink(name_.c_str());
    shm_unlink(PosixSharedStore::LockName(name_).c_str());
  }

  // Runs the peer to its end and returns what it printed.
  std::string RunPeer(const std::string& args) {
    const std::string command = std::string(QVL_SHARED_RECORD_PEER) + " " + name_ + " " + args;
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    std::array<char, 256> chunk{};
    while (pipe != nullptr && std::fgets(chunk.data(), chunk.size(), pipe) != nullptr) {
      out += chunk.data();
    }
    EXPECT_EQ(pipe != nullptr ? pclose(pipe) : -1, 0);
    return out;
  }

  static bool Exists(const std::string& name) {
    const int fd = shm_open(name.c_str(), O_RDONLY, 0);
    if (fd < 0) return false;
    close(fd);
    return true;
  }
  bool Exists() const { return Exists(name_); }
  bool LockExists() const { return Exists(PosixSharedStore::LockName(name_)); }

  std::array<uint8_t, 1024> ReadRaw() {
    std::array<uint8_t, 1024> raw{};
    const int fd = shm_open(name_.c_str(), O_RDONLY, 0);
    EXPECT_GE(fd, 0);
    if (fd >= 0) {
      EXPECT_EQ(pread(fd, raw.data(), raw.size(), 0), static_cast<ssize_t>(raw.size()));
      close(fd);
    }
    return raw;
  }

  std::string name_;
};

}  // namespace qvl::testing_shared
