// The card path on Windows: WinSCard (under Wine, the test winscard.dll
// beside the program) and the card the test run's emulator loaded fresh.
// The emulator's control is a Unix socket, which Wine's sockets cannot
// reach: the test run relays it to the TCP port $QVL_SIM_CONTROL_PORT.
#pragma once

#include <gtest/gtest.h>
#include <winsock2.h>

#include <cstdlib>
#include <string>

#include "card_path_scenario.h"
#include "platform/win/winscard_port.h"

namespace qvl::card_path {

using SystemPcscPort = WinScardPort;

// One request line to the emulator's control; true when it answers "ok"
// (its replies end with a line ".").
class TcpControlMover : public CardMover {
 public:
  TcpControlMover() {
    WSADATA data;
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~TcpControlMover() override {
    if (started_) WSACleanup();
  }
  bool Pull() override { return Request("pull\n"); }
  bool Insert() override { return Request("insert\n"); }

 private:
  bool Request(const std::string& line) {
    const char* port = std::getenv("QVL_SIM_CONTROL_PORT");
    if (!started_ || port == nullptr) return false;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(std::atoi(port)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        send(s, line.data(), static_cast<int>(line.size()), 0) == static_cast<int>(line.size())) {
      char buffer[512];
      int n = 0;
      while (reply.find("\n.\n") == std::string::npos &&
             (n = recv(s, buffer, sizeof buffer, 0)) > 0) {
        reply.append(buffer, static_cast<size_t>(n));
      }
    }
    closesocket(s);
    return reply.rfind("ok\n", 0) == 0;
  }

  bool started_ = false;
};

class CardPathFixture : public testing::Test {
 protected:
  CardMover& mover() { return mover_; }

 private:
  TcpControlMover mover_;
};

}  // namespace qvl::card_path
