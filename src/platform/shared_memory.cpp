#include "platform/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace qvl {
namespace {

// An object we may trust: ours, and closed to everybody else.
bool IsPrivateToUs(const struct stat& st) {
  return st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

PosixSharedStore::PosixSharedStore(std::string name) : name_(std::move(name)) {}

std::string PosixSharedStore::DefaultName() {
  return "/FileMap." + std::to_string(geteuid());
}

int PosixSharedStore::Open(bool create) const {
  int fd = shm_open(name_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0 && create) {
    fd = shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) fd = shm_open(name_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);  // lost a race
  }
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !IsPrivateToUs(st)) {
    close(fd);
    return -1;
  }
  // Other processes of the product may map the whole object.
  if (create && static_cast<size_t>(st.st_size) < kSharedMappingSize &&
      ftruncate(fd, kSharedMappingSize) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool PosixSharedStore::Read(std::span<uint8_t> record) {
  const int fd = Open(/*create=*/false);
  if (fd < 0) return false;
  size_t got = 0;
  while (got < record.size()) {
    const ssize_t n = pread(fd, record.data() + got, record.size() - got, static_cast<off_t>(got));
    if (n <= 0) break;  // the end of a shorter object, or an error: the rest reads as zero
    got += static_cast<size_t>(n);
  }
  std::fill(record.begin() + static_cast<std::ptrdiff_t>(got), record.end(), uint8_t{0});
  close(fd);
  return true;
}

bool PosixSharedStore::Write(std::span<const uint8_t> record) {
  const int fd = Open(/*create=*/true);
  if (fd < 0) return false;
  size_t put = 0;
  while (put < record.size()) {
    const ssize_t n = pwrite(fd, record.data() + put, record.size() - put, static_cast<off_t>(put));
    if (n <= 0) break;
    put += static_cast<size_t>(n);
  }
  close(fd);
  return put == record.size();
}

}  // namespace qvl
