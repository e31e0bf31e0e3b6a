// The card's side of vpcd's socket: frames of a 2-byte big-endian length and
// that many bytes in both directions.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim_bytes.h"

namespace fisc_sim {

class VpcdLink {
 public:
  VpcdLink(std::string host, uint16_t port);
  ~VpcdLink();
  VpcdLink(const VpcdLink&) = delete;
  VpcdLink& operator=(const VpcdLink&) = delete;

  bool Open(std::string* error);
  void Close();
  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // Reads what has arrived and appends each complete frame to *frames.
  // False when vpcd closed the link or it failed (the link is then closed).
  bool Receive(std::vector<Bytes>* frames);
  // One frame in one write: vpcd waits for the whole answer, and a split
  // write would meet its delayed acknowledgement.
  bool Send(std::span<const uint8_t> payload);

 private:
  std::string host_;
  uint16_t port_;
  int fd_ = -1;
  Bytes received_;
};

}  // namespace fisc_sim
