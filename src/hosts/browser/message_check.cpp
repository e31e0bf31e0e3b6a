#include "hosts/browser/message_check.h"

#include <charconv>
#include <set>

namespace qvl::browser {
namespace {

// The protocol nests three deep (a call, its writes, one write); anything
// far deeper is no message of ours, and is refused before it costs stack.
constexpr int kMaxDepth = 32;

constexpr char kNotJson[] = "The message is not valid JSON.";

// What a part of the message is to the host. A value the page passes (an
// argument, a written value) may hold a NUL: the session stops at it, as
// it does for the plug-in's values. A name (a key, the type, an origin, a
// member, a client, a written property) may not: cut there, it would name
// something else.
enum class Role {
  kTop,     // the message itself
  kName,    // texts that name something
  kValue,   // a value the page passes, and everything inside it
  kArgs,    // the arguments: an array of values
  kWrites,  // the writes: an array of [name, value] pairs
  kPair,    // one write
};

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

void AppendUtf8(std::string* out, uint32_t code) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

class Scanner {
 public:
  explicit Scanner(std::string_view in) : in_(in) {}

  CheckedMessage Run() {
    SkipBlanks();
    if (Value(0, Role::kTop)) {
      SkipBlanks();
      if (at_ != in_.size()) Fail(kNotJson);
    }
    result_.problem = problem_;
    if (problem_.empty()) {
      out_.append(in_.substr(copied_));
      result_.text = std::move(out_);
    }
    return std::move(result_);
  }

 private:
  bool Fail(const char* why) {
    if (problem_.empty()) problem_ = why;
    return false;
  }
  // A fault of meaning, not of grammar: the message is refused, but read
  // on, so that the refusal names its call when the id comes later.
  bool Refuse(const char* why) {
    if (problem_.empty()) problem_ = why;
    return true;
  }

  bool AtEnd() const { return at_ >= in_.size(); }
  char Peek() const { return AtEnd() ? '\0' : in_[at_]; }

  void SkipBlanks() {
    while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) {
      ++at_;
    }
  }

  bool Value(int depth, Role role) {
    if (depth > kMaxDepth) return Fail("The message nests too deeply.");
    switch (Peek()) {
      case '{':
        return Object(depth + 1, role);
      case '[':
        return Array(depth + 1, role);
      case '"':
        return String(role == Role::kValue, nullptr);
      case 't':
        return Word("true");
      case 'f':
        return Word("false");
      case 'n':
        return Word("null");
      default:
        return Number(nullptr);
    }
  }

  bool Object(int depth, Role role) {
    ++at_;  // '{'
    std::set<std::string> keys;
    SkipBlanks();
    if (Peek() == '}') {
      ++at_;
      return true;
    }
    for (;;) {
      SkipBlanks();
      std::string key;
      if (Peek() != '"' || !String(false, &key)) return Fail(kNotJson);
      const bool repeated = !keys.insert(key).second;
      if (repeated) Refuse("The message names a key twice.");
      SkipBlanks();
      if (Peek() != ':') return Fail(kNotJson);
      ++at_;
      SkipBlanks();
      if (role == Role::kTop && key == "id" && (Peek() == '-' || IsDigit(Peek()))) {
        std::string_view literal;
        if (!Number(&literal)) return false;
        ReadId(literal, repeated);
      } else if (!Value(depth, MemberRole(role, key))) {
        return false;
      }
      SkipBlanks();
      if (Peek() == ',') {
        ++at_;
        continue;
      }
      if (Peek() != '}') return Fail(kNotJson);
      ++at_;
      return true;
    }
  }

  static Role MemberRole(Role object, const std::string& key) {
    if (object == Role::kValue) return Role::kValue;
    if (object == Role::kTop && key == "args") return Role::kArgs;
    if (object == Role::kTop && key == "writes") return Role::kWrites;
    return Role::kName;
  }

  static Role ElementRole(Role array, size_t index) {
    switch (array) {
      case Role::kArgs:
      case Role::kValue:
        return Role::kValue;
      case Role::kWrites:
        return Role::kPair;
      case Role::kPair:
        return index == 0 ? Role::kName : Role::kValue;
      default:
        return Role::kName;
    }
  }

  bool Array(int depth, Role role) {
    ++at_;  // '['
    SkipBlanks();
    if (Peek() == ']') {
      ++at_;
      return true;
    }
    for (size_t index = 0;; ++index) {
      SkipBlanks();
      if (!Value(depth, ElementRole(role, index))) return false;
      SkipBlanks();
      if (Peek() == ',') {
        ++at_;
        continue;
      }
      if (Peek() != ']') return Fail(kNotJson);
      ++at_;
      return true;
    }
  }

  bool Word(std::string_view word) {
    if (in_.substr(at_, word.size()) != word) return Fail(kNotJson);
    at_ += word.size();
    return true;
  }

  bool Digits() {
    const size_t start = at_;
    while (IsDigit(Peek())) ++at_;
    return at_ > start;
  }

  bool Number(std::string_view* literal) {
    const size_t start = at_;
    if (Peek() == '-') ++at_;
    if (Peek() == '0') {
      ++at_;
    } else if (!Digits()) {
      return Fail(kNotJson);
    }
    if (Peek() == '.') {
      ++at_;
      if (!Digits()) return Fail(kNotJson);
    }
    if (Peek() == 'e' || Peek() == 'E') {
      ++at_;
      if (Peek() == '+' || Peek() == '-') ++at_;
      if (!Digits()) return Fail(kNotJson);
    }
    if (literal != nullptr) *literal = in_.substr(start, at_ - start);
    return true;
  }

  // An id is echoed as it was written, so only an integer that both sides
  // hold exactly is one.
  void ReadId(std::string_view literal, bool repeated) {
    // Two ids: which call this is cannot be told.
    if (repeated) {
      result_.id.reset();
      result_.unsafe_id = true;
      return;
    }
    int64_t id = 0;
    const auto [end, error] = std::from_chars(literal.data(), literal.data() + literal.size(), id);
    if (error == std::errc() && end == literal.data() + literal.size() && id >= -kMaxSafeId &&
        id <= kMaxSafeId) {
      result_.id = id;
    } else {
      result_.unsafe_id = true;
    }
  }

  // Four hex digits after "\u" at position at; -1 when they are not there.
  int32_t CodeUnit(size_t at) const {
    if (at + 6 > in_.size() || in_[at] != '\\' || in_[at + 1] != 'u') return -1;
    int32_t unit = 0;
    for (size_t i = at + 2; i < at + 6; ++i) {
      if (!IsHex(in_[i])) return -1;
      const char c = in_[i];
      unit = unit * 16 + (IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return unit;
  }

  // Replaces the escape of a lone surrogate at position at with U+FFFD's.
  void ReplaceLoneSurrogate(size_t at) {
    out_.append(in_.substr(copied_, at - copied_));
    out_.append("\\uFFFD");
    copied_ = at + 6;
  }

  // One escape after the backslash at at_; decoded into out when given.
  bool Escape(bool nul_allowed, std::string* out) {
    const char c = at_ + 1 < in_.size() ? in_[at_ + 1] : '\0';
    static constexpr std::string_view kSimple = "\"\\/bfnrt";
    static constexpr std::string_view kMeaning = "\"\\/\b\f\n\r\t";
    if (const size_t which = kSimple.find(c); c != '\0' && which != std::string_view::npos) {
      if (out != nullptr) out->push_back(kMeaning[which]);
      at_ += 2;
      return true;
    }
    const int32_t unit = CodeUnit(at_);
    if (unit < 0) return Fail(kNotJson);
    uint32_t code = static_cast<uint32_t>(unit);
    if (unit == 0 && !nul_allowed) {
      Refuse("A name, origin, member or client in the message holds a NUL character.");
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const int32_t low = CodeUnit(at_ + 6);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        code = 0x10000 + ((static_cast<uint32_t>(unit) - 0xD800) << 10) +
               (static_cast<uint32_t>(low) - 0xDC00);
        at_ += 6;
      } else {
        ReplaceLoneSurrogate(at_);
        code = 0xFFFD;
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      ReplaceLoneSurrogate(at_);
      code = 0xFFFD;
    }
    if (out != nullptr) AppendUtf8(out, code);
    at_ += 6;
    return true;
  }

  // One UTF-8 character of the raw text at at_ (no overlong forms, no
  // surrogates, nothing past U+10FFFF).
  bool Utf8Character(std::string* out) {
    const auto byte = [this](size_t i) -> unsigned {
      return at_ + i < in_.size() ? static_cast<uint8_t>(in_[at_ + i]) : 0U;
    };
    const unsigned lead = byte(0);
    size_t length = 0;
    unsigned low = 0x80, high = 0xBF;  // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return Fail("The message is not valid UTF-8.");
    }
    for (size_t i = 1; i < length; ++i) {
      const unsigned next = byte(i);
      if (next < (i == 1 ? low : 0x80U) || next > (i == 1 ? high : 0xBFU)) {
        return Fail("The message is not valid UTF-8.");
      }
    }
    if (out != nullptr) out->append(in_.substr(at_, length));
    at_ += length;
    return true;
  }

  bool String(bool nul_allowed, std::string* out) {
    ++at_;  // '"'
    for (;;) {
      if (AtEnd()) return Fail(kNotJson);
      const auto c = static_cast<uint8_t>(in_[at_]);
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c < 0x20) return Fail(kNotJson);
      if (c == '\\') {
        if (!Escape(nul_allowed, out)) return false;
      } else if (c >= 0x80) {
        if (!Utf8Character(out)) return false;
      } else {
        if (out != nullptr) out->push_back(static_cast<char>(c));
        ++at_;
      }
    }
  }

  std::string_view in_;
  size_t at_ = 0;
  std::string problem_;
  std::string out_;
  size_t copied_ = 0;  // in_ before this is in out_ already
  CheckedMessage result_;
};

}  // namespace

CheckedMessage CheckMessage(std::string_view message) {
  return Scanner(message).Run();
}

}  // namespace qvl::browser
