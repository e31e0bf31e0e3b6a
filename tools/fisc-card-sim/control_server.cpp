/*
 * Runs the control socket without threads. The emulator polls Descriptors() and hands each
 * readable descriptor to OnReadable, which either accepts a new client or reads one chunk, splits
 * it on newlines, and sends one formatted reply per request line. Each client keeps its unfinished
 * line in received between calls. A client that closes, errors, or lets more than 4096 bytes pile
 * up is closed and removed. The destructor closes every descriptor and removes the socket file
 * only when Listen succeeded.
 */
#include "control_server.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace fisc_sim {

namespace {

constexpr size_t kMaxRequest = 4096;

void SendAll(int fd, const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    // MSG_NOSIGNAL makes a vanished client give an error instead of SIGPIPE; on any error other
    // than EINTR the rest of the reply is dropped.
    ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

std::string Format(const ControlReply& reply) {
  // A reply with ok and lines "a" and "b" becomes "ok\na\nb\n.\n".
  std::string text = reply.ok ? "ok\n" : "error " + reply.error + "\n";
  for (const std::string& line : reply.lines) text += line + "\n";
  return text + ".\n";
}

}  // namespace

ControlServer::~ControlServer() {
  for (const Client& client : clients_) close(client.fd);
  if (listen_fd_ >= 0) {
    close(listen_fd_);
    unlink(path_.c_str());
  }
}

bool ControlServer::Listen(const std::string& path, std::string* error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) {
    *error = "control socket path too long";
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // bind fails on an existing path, so a stale socket file is removed before binding.
  unlink(path.c_str());  // a socket left by an emulator that was killed
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(fd, 8) != 0) {
    *error = "control socket " + path + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  listen_fd_ = fd;
  path_ = path;
  return true;
}

std::vector<int> ControlServer::Descriptors() const {
  std::vector<int> fds = {listen_fd_};
  for (const Client& client : clients_) fds.push_back(client.fd);
  return fds;
}

void ControlServer::Drop(int fd) {
  close(fd);
  std::erase_if(clients_, [fd](const Client& c) { return c.fd == fd; });
}

void ControlServer::OnReadable(int fd, const Handler& handler) {
  if (fd == listen_fd_) {
    int client = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client >= 0) clients_.push_back({client, {}});
    return;
  }
  auto it =
      std::find_if(clients_.begin(), clients_.end(), [fd](const Client& c) { return c.fd == fd; });
  if (it == clients_.end()) return;
  char buffer[1024];
  ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
  // The limit counts the unfinished text plus the new chunk, so a request line longer than 4096
  // bytes gets its client dropped.
  if (n <= 0 || it->received.size() + static_cast<size_t>(n) > kMaxRequest) {
    Drop(fd);
    return;
  }
  it->received.append(buffer, static_cast<size_t>(n));
  size_t newline;
  while ((newline = it->received.find('\n')) != std::string::npos) {
    std::string request = it->received.substr(0, newline);
    // Several lines in one chunk are answered in order; any text after the last newline waits for
    // the next read.
    it->received.erase(0, newline + 1);
    SendAll(fd, Format(handler(request)));
  }
}

}  // namespace fisc_sim
