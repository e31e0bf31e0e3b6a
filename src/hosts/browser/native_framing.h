// Native messaging's framing: each message is a 4-byte length in the
// machine's byte order, then that many bytes of UTF-8 JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qvl::browser {

// What the browser may send us in one message. Ours are small; a longer
// one is read past and refused, so that one bad message never ends the
// conversation.
inline constexpr size_t kMaxIncoming = 64 * 1024;
// What the browser accepts from a host in one message.
inline constexpr size_t kMaxOutgoing = 1024 * 1024;
// How much of a message over the limit is kept: enough for the call's id,
// which the extension writes near the start, so that the refusal names it.
inline constexpr size_t kTooLargeStart = 4096;

enum class ReadStatus {
  kMessage,   // body holds one message
  kTooLarge,  // a message over the limit was read past; body holds its start
  kEnd,       // end of input before a new message: the browser let go
  kBroken,    // end of input inside a message, or a read error
};

// Reads one message from fd, waiting through partial reads.
ReadStatus ReadMessage(int fd, std::string* body, size_t limit = kMaxIncoming);

// Writes one message; false when it is too large or the pipe is gone.
bool WriteMessage(int fd, std::string_view body);

}  // namespace qvl::browser
