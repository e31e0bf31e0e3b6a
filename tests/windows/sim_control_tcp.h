// The virtual card's control from a program under Wine: the emulator's
// control is a Unix socket, which Wine's sockets cannot reach, so the test
// run relays it to the TCP port $QVL_SIM_CONTROL_PORT (wine-card-sim).
#pragma once

#include <winsock2.h>

#include <cstdlib>
#include <string>

namespace qvl::wine_card {

// One request line to the emulator's control; true when it answers "ok"
// (its replies end with a line ".").
inline bool SimControlRequest(const std::string& line) {
  const char* port = std::getenv("QVL_SIM_CONTROL_PORT");
  WSADATA data;
  if (port == nullptr || WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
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
  WSACleanup();
  return reply.rfind("ok\n", 0) == 0;
}

}  // namespace qvl::wine_card
