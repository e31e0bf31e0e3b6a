// A second browser process for the shared-record tests: starts a card
// session on the named store, optionally sets values and publishes, and
// prints what it holds.
//   shared_record_peer NAME adopt [ReaderName=...]   (values set before adopting)
//   shared_record_peer NAME publish key=value...
// With "stay" after the command, it says "ready" once done and stays one of
// the record's users until its standard input closes (then it ends in
// order) or it is killed.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/card_session.h"
#include "platform/shared_memory.h"

using qvl::CardSession;

namespace {

void Apply(CardSession& s, const char* assignment) {
  const char* eq = std::strchr(assignment, '=');
  if (eq == nullptr) return;
  const std::string key(assignment, eq), value(eq + 1);
  if (key == "ReaderName") s.ReaderName = value;
  if (key == "CardNo") s.CardNo = value;
  if (key == "VerifiedPin") s.VerifiedPin = value;
  if (key == "ReaderType") s.ReaderType = std::stoi(value);
  if (key == "HostKind") s.HostKind = std::stoi(value);
}

// Until the test lets go of standard input.
void Stay() {
  std::printf("ready\n");
  std::fflush(stdout);
  char byte;
  while (read(STDIN_FILENO, &byte, 1) > 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const bool stay = std::strcmp(argv[argc - 1], "stay") == 0;
  if (stay) --argc;
  qvl::PosixSharedStore store(argv[1]);
  const bool publish = std::strcmp(argv[2], "publish") == 0;
  qvl::SessionPorts ports;
  ports.shared = &store;
  if (publish) {
    CardSession s(ports, qvl::Settings{});
    for (int i = 3; i < argc; ++i) Apply(s, argv[i]);
    s.PublishSharedRecord();
    if (stay) Stay();
    return 0;
  }
  // Adopting: a session whose values were set before adopting keeps them.
  CardSession s(qvl::SessionPorts{}, qvl::Settings{});
  for (int i = 3; i < argc; ++i) Apply(s, argv[i]);
  s.ports().shared = &store;
  s.AdoptSharedRecord();
  std::printf("ReaderName=%s\nCardNo=%s\nReaderType=%d\n", s.ReaderName.c_str(), s.CardNo.c_str(),
              s.ReaderType);
  if (stay) Stay();
  return 0;
}
