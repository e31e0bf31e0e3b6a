// The shared-record tests' own object (never a real user's record), the
// peer program that plays another browser process, and looks at the
// objects from outside, as no user of them.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "platform/shared_memory.h"

namespace qvl::testing_shared {

// The peer as a process that stays one of the record's users: started
// with "stay", ready once its command is done; it ends in order when let
// go, or is killed.
class StayingPeer {
 public:
  explicit StayingPeer(std::vector<std::string> args) : process_(Argv(std::move(args))) {}

  // Everything it printed before "ready"; none when it ended first.
  std::optional<std::string> AwaitReady() {
    std::string printed;
    while (std::optional<std::string> line = process_.ReadLine()) {
      if (*line == "ready") return printed;
      printed += *line + "\n";
    }
    return std::nullopt;
  }
  // Ends in order (its store leaves the record's users); its exit status.
  int LetGo() { return process_.End(); }
  // Dies at once, as a crashed browser process does.
  void Kill() { process_.Kill(); }

 private:
  static std::vector<std::string> Argv(std::vector<std::string> args) {
    args.insert(args.begin(), QVL_SHARED_RECORD_PEER);
    args.push_back("stay");
    return args;
  }

  testing_support::ChildProcess process_;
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
