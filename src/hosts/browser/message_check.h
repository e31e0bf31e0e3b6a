// A strict look at a message before the JSON library reads it. The library
// cuts texts at an escaped NUL, lets a repeated key win over the first,
// wraps ids past 64 bits and refuses a lone surrogate outright, and each of
// those lets a message mean something else to the host than to its
// sender. This check reads the text once by the JSON grammar alone and
// tells the host what the library would not:
//  - objects that name a key twice;
//  - an escaped NUL anywhere but in a value the page passes (an argument, a
//    written value), so no origin, member, client or property name is cut;
//  - the top-level "id" as written, read even when the message goes wrong
//    after it, so that the error names the call it answers;
//  - lone surrogate escapes, rewritten as U+FFFD (what a browser shows for
//    them), so the library reads valid UTF-8 only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qvl::browser {

// The ids a page's script can hold exactly: integers of at most 53 bits.
inline constexpr int64_t kMaxSafeId = (int64_t{1} << 53) - 1;

struct CheckedMessage {
  // Empty when the message passed; otherwise a plain sentence saying why not.
  std::string problem;
  // The message for the JSON library: lone surrogate escapes as \uFFFD.
  std::string text;
  // The top-level "id" when it is an integer a script can hold exactly.
  std::optional<int64_t> id;
  // True when the top-level "id" is a number that is not such an integer.
  bool unsafe_id = false;
};

CheckedMessage CheckMessage(std::string_view message);

}  // namespace qvl::browser
