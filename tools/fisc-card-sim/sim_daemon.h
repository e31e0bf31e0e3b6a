// The emulator process: one card in one vpcd slot, a reader user, the log
// of every command APDU, and the control socket, all on one poll() loop.
#pragma once

#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control_server.h"
#include "fisc_card.h"
#include "sim_control.h"
#include "vpcd_link.h"

namespace fisc_sim {

struct SimOptions {
  std::string card_file;
  std::string control_path;
  std::string host = "127.0.0.1";
  uint16_t port = kDefaultVpcdPort;
  bool start_pulled = false;
};

class SimDaemon {
 public:
  SimDaemon(SimOptions options, CardImage card);

  // Runs until a quit request or *stop becomes true (set from a signal).
  int Run(const volatile std::sig_atomic_t* stop);

 private:
  using Clock = std::chrono::steady_clock;

  struct Pending {
    Bytes command;
    size_t log_index;
    Clock::time_point due;
  };

  // A fault armed through the control socket: it hits the command that
  // brings countdown to zero, in place of the card.
  enum class FaultKind { kPull, kStatusWord };
  struct Fault {
    FaultKind kind;
    int countdown;
    uint16_t status_word;
  };

  ControlReply Handle(const std::string& request);
  ControlReply Insert(const std::string& path);
  ControlReply Reload(const std::string& path);
  ControlReply Status() const;
  ControlReply Record(const std::string& args) const;
  ControlReply ArmFault(const std::string& args);
  std::string FaultText() const;
  // True when an armed fault took this command (logged at log_index).
  bool FaultHits(size_t log_index);

  void PutCard(CardImage image);
  void TryLink();
  void Unlink(const char* why);
  void OnFrame(const Bytes& frame);
  void Answer(const Bytes& response, size_t log_index);
  void FinishPendingIfDue();
  int PollTimeoutMs() const;

  SimOptions options_;
  std::unique_ptr<FiscCard> card_;
  ReaderUser reader_;
  VpcdLink link_;
  ControlServer control_;
  bool inserted_ = true;
  bool quit_ = false;
  Clock::time_point next_link_attempt_{};
  std::optional<Pending> pending_;
  std::optional<Fault> fault_;
  std::vector<ApduExchange> log_;
  size_t log_dropped_ = 0;
};

}  // namespace fisc_sim
