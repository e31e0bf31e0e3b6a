// The emulator's control socket: a Unix-domain stream socket that takes one
// request per line and answers "ok" or "error <reason>", any data lines,
// and a line holding only ".". Serviced from the emulator's poll loop.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace fisc_sim {

struct ControlReply {
  bool ok = true;
  std::string error;
  std::vector<std::string> lines;
};

class ControlServer {
 public:
  using Handler = std::function<ControlReply(const std::string& request)>;

  ControlServer() = default;
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  bool Listen(const std::string& path, std::string* error);

  // The descriptors to poll for reading: the listening socket and clients.
  std::vector<int> Descriptors() const;
  // Accepts a client, or reads from one and answers its complete lines.
  void OnReadable(int fd, const Handler& handler);

 private:
  struct Client {
    int fd;
    std::string received;
  };

  void Drop(int fd);

  std::string path_;
  int listen_fd_ = -1;
  std::vector<Client> clients_;
};

}  // namespace fisc_sim
