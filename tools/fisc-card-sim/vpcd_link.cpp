/*
 * Connects to vpcd over TCP as the card's side and exchanges frames of a two-byte big-endian
 * length followed by that many bytes. Open makes a fresh blocking connection and empties the
 * receive buffer; Receive reads what has arrived, keeps any partial frame in received_ for the
 * next read and returns complete frames; Send writes one framed reply. A failure in any of them
 * closes the socket, and is_open() then reports false until Open succeeds again.
 */
#include "vpcd_link.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fisc_sim {

namespace {

// The setsockopt result is ignored; a socket option that cannot be set leaves the link working,
// only slower.
void SetOption(int fd, int level, int name) {
  int on = 1;
  setsockopt(fd, level, name, &on, sizeof(on));
}

}  // namespace

VpcdLink::VpcdLink(std::string host, uint16_t port) : host_(std::move(host)), port_(port) {}

VpcdLink::~VpcdLink() {
  Close();
}

// Any previous connection and buffered bytes are dropped first, so a failed Open leaves the link
// closed.
bool VpcdLink::Open(std::string* error) {
  Close();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port_);
  if (inet_pton(AF_INET, host_.c_str(), &address.sin_addr) != 1) {
    *error = "not an IPv4 address: " + host_;
    return false;
  }
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    *error = std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  // Replies are small single frames, so they are sent without waiting to coalesce with later data.
  SetOption(fd, IPPROTO_TCP, TCP_NODELAY);
  fd_ = fd;
  received_.clear();
  return true;
}

void VpcdLink::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  received_.clear();
}

bool VpcdLink::Receive(std::vector<Bytes>* frames) {
  // vpcd sends the length and the command as two segments; acknowledging at
  // once keeps its Nagle wait from meeting our delayed ACK (about 40 ms per
  // command otherwise). The kernel drops quick-ack mode by itself, so it is
  // armed again before every read.
  SetOption(fd_, IPPROTO_TCP, TCP_QUICKACK);
  uint8_t buffer[4096];
  ssize_t n = recv(fd_, buffer, sizeof(buffer), 0);
  // An interrupted or would-block read reports success with no frames, leaving the link open.
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) {
    Close();
    return false;
  }
  received_.insert(received_.end(), buffer, buffer + n);
  size_t pos = 0;
  // Frames are cut from the front while a whole one is present: with 00 03 A B C 00 05 X buffered,
  // one 3-byte frame is returned and 00 05 X stays for the next read.
  while (received_.size() - pos >= 2) {
    size_t length = static_cast<size_t>(received_[pos] << 8 | received_[pos + 1]);
    if (received_.size() - pos - 2 < length) break;
    frames->emplace_back(received_.begin() + static_cast<long>(pos + 2),
                         received_.begin() + static_cast<long>(pos + 2 + length));
    pos += 2 + length;
  }
  received_.erase(received_.begin(), received_.begin() + static_cast<long>(pos));
  SetOption(fd_, IPPROTO_TCP, TCP_QUICKACK);
  return true;
}

bool VpcdLink::Send(std::span<const uint8_t> payload) {
  // Payloads over 0xFFFF cannot be described by the two-byte length and are refused without
  // touching the link.
  if (fd_ < 0 || payload.size() > 0xFFFF) return false;
  Bytes frame = {static_cast<uint8_t>(payload.size() >> 8),
                 static_cast<uint8_t>(payload.size() & 0xFF)};
  frame.insert(frame.end(), payload.begin(), payload.end());
  size_t sent = 0;
  while (sent < frame.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE; the loop
    // resumes after partial sends until the whole frame is out.
    ssize_t n = send(fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Close();
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace fisc_sim
