#include "platform/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvl {
namespace {

// A mapping we may trust: ours, and closed to everybody else.
bool IsPrivateToUs(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  return st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

PosixSharedStore::PosixSharedStore(std::string name) : name_(std::move(name)) {}

PosixSharedStore::~PosixSharedStore() {
  // The process-wide store lives until the process ends; a test's store
  // unmaps its view (the object itself stays for other processes).
  if (view_ != nullptr) munmap(view_, kSharedMappingSize);
}

std::string PosixSharedStore::DefaultName() {
  return "/FileMap." + std::to_string(geteuid());
}

uint8_t* PosixSharedStore::Map(bool create) {
  if (view_ != nullptr) return view_;
  int fd = shm_open(name_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0 && create) {
    fd = shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) fd = shm_open(name_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);  // lost a race
  }
  if (fd < 0) return nullptr;
  struct stat st {};
  bool usable = IsPrivateToUs(fd) && fstat(fd, &st) == 0;
  if (usable && static_cast<size_t>(st.st_size) < kSharedMappingSize) {
    usable = ftruncate(fd, kSharedMappingSize) == 0;
  }
  if (usable) {
    void* view = mmap(nullptr, kSharedMappingSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view != MAP_FAILED) view_ = static_cast<uint8_t*>(view);
  }
  close(fd);
  return view_;
}

void PosixSharedStore::Flush(size_t length) {
  if (view_ != nullptr && length != 0) msync(view_, length, MS_SYNC);
}

}  // namespace qvl
