// Reads a fuzzer's input as a stream of small decisions and byte runs. An
// exhausted input reads as zeros and empty runs, so every input, however
// short, drives a complete run.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace qvl::fuzz {

class FuzzBytes {
 public:
  FuzzBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return offset_ >= size_; }
  size_t remaining() const { return size_ - offset_; }

  uint8_t Byte() { return empty() ? 0 : data_[offset_++]; }
  uint16_t U16() {
    const auto high = static_cast<uint16_t>(Byte() << 8);
    return static_cast<uint16_t>(high | Byte());
  }
  uint32_t U32() {
    const uint32_t high = U16();
    return (high << 16) | U16();
  }
  // A value below bound (bound > 0).
  uint32_t Below(uint32_t bound) { return Byte() % bound; }
  bool Bool() { return (Byte() & 1) != 0; }

  // Up to length bytes, fewer when the input runs out.
  std::span<const uint8_t> Take(size_t length) {
    const size_t n = std::min(length, remaining());
    std::span<const uint8_t> run(data_ + offset_, n);
    offset_ += n;
    return run;
  }
  // A run of bytes as text, its length from one byte (a long run from two).
  std::string Text() {
    const uint8_t first = Byte();
    const size_t length = first < 0xF0 ? first : ((first & 0x0F) << 8 | Byte());
    const auto run = Take(length);
    return std::string(run.begin(), run.end());
  }
  // Everything not read yet.
  std::span<const uint8_t> Rest() { return Take(remaining()); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
};

}  // namespace qvl::fuzz
