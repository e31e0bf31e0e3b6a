// A file of this process's own in the temporary folder, written for each
// input and removed as soon as it was read: the targets that read files
// get the fuzzer's bytes through the file system, as the product gets
// them, and a run that aborts on a fault leaves no file behind.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace qvl::fuzz {

class ScratchFile {
 public:
  explicit ScratchFile(const char* stem)
      : path_(std::string("/tmp/") + stem + "." + std::to_string(getpid())) {}
  ~ScratchFile() { Remove(); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  const std::string& path() const { return path_; }
  void Write(std::span<const uint8_t> bytes) const {
    std::FILE* file = std::fopen(path_.c_str(), "wb");
    if (file == nullptr) return;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
  void Remove() const { std::remove(path_.c_str()); }

 private:
  std::string path_;
};

}  // namespace qvl::fuzz
