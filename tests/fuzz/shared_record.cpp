// The shared record object as another process of the user could leave
// it: the fuzzer gives its size and its bytes, and shrinks or grows it
// between a session's adoptions and publications. No size or content may
// crash a reader, and what one session publishes the next adopts.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/card_session.h"
#include "fuzz_check.h"
#include "fuzz_stand.h"
#include "platform/shared_memory.h"

namespace {

// Sizes up to a few times the object's usual one.
constexpr uint32_t kLargestObject = 4 * qvl::kSharedMappingSize;

// The object of this process: a private one, never the user's real
// record. The process stays one of its users throughout (what the fuzzer
// writes is a running process's record, not a leftover to be wiped), and
// the record and its companion go when it ends.
struct PrivateObject {
  PrivateObject() : name("/qvl-fuzz-shared." + std::to_string(getpid())), user(name) {
    user.Join();
  }
  ~PrivateObject() { shm_unlink(name.c_str()); }
  PrivateObject(const PrivateObject&) = delete;
  PrivateObject& operator=(const PrivateObject&) = delete;
  const std::string name;
  qvl::PosixSharedStore user;
};

void Resize(const std::string& name, off_t size) {
  const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT, 0600);
  if (fd < 0) return;
  if (ftruncate(fd, size) != 0) {
    // An object left at its old size is one more case, not a fault.
  }
  close(fd);
}

void Fill(const std::string& name, qvl::fuzz::FuzzBytes& input) {
  const off_t size = input.U16() % (kLargestObject + 1);
  shm_unlink(name.c_str());
  Resize(name, size);
  const auto content = input.Take(static_cast<size_t>(size));
  const int fd = shm_open(name.c_str(), O_RDWR, 0600);
  if (fd < 0) return;
  if (pwrite(fd, content.data(), content.size(), 0) < 0) {
    // As above: what was written is the case.
  }
  close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qvl::fuzz;
  static FuzzStand stand;
  static const PrivateObject object;
  const std::string& name = object.name;
  qvl::PosixSharedStore store(name);

  FuzzBytes input(data, size);
  Fill(name, input);
  qvl::CardSession& session = stand.Start(nullptr, 0, &store);
  session.AdoptSharedRecord();
  // Each step: publish, then a resize by the other process, then adopt.
  for (uint8_t steps = input.Byte() % 4; steps > 0; --steps) {
    session.PublishSharedRecord();
    Resize(name, input.U16() % (kLargestObject + 1));
    session.AdoptSharedRecord();
  }

  session.PublishSharedRecord();
  qvl::SessionPorts ports{&stand.pcsc, &store, &stand.prompts, &stand.clock};
  qvl::CardSession next(ports, session.settings());
  next.AdoptSharedRecord();
  QVL_FUZZ_REQUIRE(next.ReaderType == session.ReaderType, "the reader type changes on the way");
  QVL_FUZZ_REQUIRE(next.ReaderName == session.ReaderName, "the reader name changes on the way");
  QVL_FUZZ_REQUIRE(next.CardNo == session.CardNo, "the card number changes on the way");
  QVL_FUZZ_REQUIRE(next.NonoKey == session.NonoKey, "the nono key changes on the way");
  QVL_FUZZ_REQUIRE(next.VerifiedPin == session.VerifiedPin, "the PIN changes on the way");
  return 0;
}
