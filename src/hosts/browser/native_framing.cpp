/*
 * Reads and writes native messaging frames on a file descriptor: a 4-byte length, then that many
 * bytes. ReadMessage and WriteMessage both go through ReadFully and WriteFully, which loop over
 * partial transfers, retry on EINTR and ask for at most 1 GiB per call. A frame over the limit
 * keeps its start and is then read past in 4096-byte steps, so that the stream stays lined up on
 * the next frame's length.
 */
#include "hosts/browser/native_framing.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qvl::browser {
namespace {

// What one read or write asks for at most: Windows counts in 32 bits.
unsigned Chunk(size_t left) {
  // 1 << 30 bytes is 1 GiB, which an unsigned of 32 bits holds, so the cast below never cuts a
  // count.
  constexpr size_t kMaxChunk = size_t{1} << 30;
  return static_cast<unsigned>(left < kMaxChunk ? left : kMaxChunk);
}

// Reads exactly size bytes; the count read when input ends first.
size_t ReadFully(int fd, void* data, size_t size, bool* error) {
  auto* at = static_cast<char*>(data);
  size_t got = 0;
  while (got < size) {
    const ssize_t n = read(fd, at + got, Chunk(size - got));
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n == 0) {
      // End of input: the short count goes back, and the caller tells a clean end from a cut frame
      // by it.
      break;
    } else if (errno != EINTR) {
      *error = true;
      break;
    }
  }
  return got;
}

bool WriteFully(int fd, const void* data, size_t size) {
  const auto* at = static_cast<const char*>(data);
  size_t put = 0;
  while (put < size) {
    const ssize_t n = write(fd, at + put, Chunk(size - put));
    if (n > 0) {
      put += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      return false;
    }
  }
  return true;
}

}  // namespace

ReadStatus ReadMessage(int fd, std::string* body, size_t limit) {
  body->clear();
  uint32_t length = 0;
  bool error = false;
  const size_t header = ReadFully(fd, &length, sizeof length, &error);
  // No header byte at all is the browser letting go between messages; one to three header bytes
  // mean the frame was cut.
  if (header == 0 && !error) return ReadStatus::kEnd;
  if (header != sizeof length || error) return ReadStatus::kBroken;
  if (length > limit) {
    // Keep its start, then read past the rest in chunks, never holding more
    // than one.
    const size_t keep = length < kTooLargeStart ? length : kTooLargeStart;
    body->resize(keep);
    if (ReadFully(fd, body->data(), keep, &error) != keep || error) {
      body->clear();
      return ReadStatus::kBroken;
    }
    char chunk[4096];
    // Example: length 70000 with limit 65536 keeps 4096 bytes, then reads the other 65904 in 17
    // steps (16 of 4096 and one of 368).
    size_t left = length - keep;
    while (left > 0) {
      const size_t step = left < sizeof chunk ? left : sizeof chunk;
      if (ReadFully(fd, chunk, step, &error) != step || error) return ReadStatus::kBroken;
      left -= step;
    }
    return ReadStatus::kTooLarge;
  }
  body->resize(length);
  if (ReadFully(fd, body->data(), length, &error) != length || error) {
    body->clear();
    return ReadStatus::kBroken;
  }
  return ReadStatus::kMessage;
}

bool WriteMessage(int fd, std::string_view body) {
  // Bodies up to kMaxOutgoing fit the 32-bit length, so the cast below loses nothing.
  if (body.size() > kMaxOutgoing) return false;
  const auto length = static_cast<uint32_t>(body.size());
  return WriteFully(fd, &length, sizeof length) && WriteFully(fd, body.data(), body.size());
}

}  // namespace qvl::browser
