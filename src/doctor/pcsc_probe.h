// The doctor's own questions to the PC/SC service, through the platform's
// port (pcsc-lite on Linux, WinSCard on Windows): a context, the readers,
// what each reader holds, and one SELECT on a shared connection. It never
// sends anything that changes the card, and never holds the card
// exclusively: a browser using the card at the same time keeps it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/pcsc_port.h"

namespace qvl::doctor {

// The PC/SC service's words for a code.
std::string PcscText(int32_t rc);

class PcscProbe {
 public:
  // A context with the service through the platform's port (or the one
  // given); none, with the service's code in *rc, when it does not answer.
  static std::unique_ptr<PcscProbe> Establish(int32_t* rc);
  static std::unique_ptr<PcscProbe> Establish(std::unique_ptr<PcscPort> port, int32_t* rc);
  PcscProbe(const PcscProbe&) = delete;
  PcscProbe& operator=(const PcscProbe&) = delete;
  ~PcscProbe();

  int32_t ListReaders(std::vector<std::string>* readers) const;

  struct ReaderState {
    bool present = false;  // a card is in the reader
    bool mute = false;     // it does not answer the reset
    std::vector<uint8_t> atr;
  };
  int32_t ReadState(const std::string& reader, ReaderState* state) const;

  // The command sent once on a shared connection, the card left as it
  // was; *status is the card's status word.
  int32_t Exchange(const std::string& reader, std::span<const uint8_t> command,
                   uint16_t* status) const;

 private:
  PcscProbe(std::unique_ptr<PcscPort> port, PcscContext context)
      : port_(std::move(port)), context_(context) {}
  std::unique_ptr<PcscPort> port_;
  PcscContext context_;
};

}  // namespace qvl::doctor
