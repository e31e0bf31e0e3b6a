/*
 * Runs a line-by-line script against a Browser. Each line is split into words, and the first word
 * picks a step. The step's result is printed as "step => result" and kept, so that a following
 * expect line can compare its text against it. Runner keeps the pages it opened in order, numbered
 * from 1, and one current page that the page-level steps act on. Words become script values
 * through ParseValue. RunScenario feeds it lines numbered from 1 and returns the counts of steps,
 * failed expectations and errors.
 */
#include "scenario.h"

#include <cerrno>
#include <cstdlib>
#include <istream>
#include <ostream>

namespace qvl::npapi_host {
namespace {

bool IsQuoted(const std::string& word) {
  return word.size() >= 2 && word.front() == '"';
}

// Drops the first and last characters and keeps whatever follows a backslash, so "a\"b" gives a"b;
// a backslash just before the closing quote is kept as a literal backslash.
std::string Unquote(const std::string& word) {
  std::string text;
  for (size_t i = 1; i + 1 < word.size(); ++i) {
    if (word[i] == '\\' && i + 2 < word.size()) ++i;
    text += word[i];
  }
  return text;
}

// strtoll would accept leading blanks and a '+', so the first-character check rejects those; errno
// catches overflow of long long and the range check catches overflow of int32, e.g. "2147483648"
// gives nullopt here and, having no '.', ends up a string in ParseValue.
std::optional<int32_t> ParseInt(const std::string& word) {
  if (word.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const long long n = std::strtoll(word.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || n < INT32_MIN || n > INT32_MAX) return std::nullopt;
  if (!(std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '-')) return std::nullopt;
  return static_cast<int32_t>(n);
}

std::optional<double> ParseDouble(const std::string& word) {
  // Requiring a '.' keeps integers and words such as "inf" or "1e5" from being read as doubles;
  // "1.5" and "1.5e2" are doubles.
  if (word.find('.') == std::string::npos) return std::nullopt;
  char* end = nullptr;
  const double d = std::strtod(word.c_str(), &end);
  if (*end != '\0') return std::nullopt;
  return d;
}

// The text after the first word, as written (for expect).
std::string RestOfLine(const std::string& line) {
  // Skips leading blanks and the first word, then takes everything after the following blanks,
  // trimming trailing blanks and \r, so "  expect  true  " gives "true".
  size_t at = line.find_first_not_of(" \t");
  at = line.find_first_of(" \t", at);
  if (at == std::string::npos) return {};
  at = line.find_first_not_of(" \t", at);
  if (at == std::string::npos) return {};
  const size_t end = line.find_last_not_of(" \t\r");
  return line.substr(at, end - at + 1);
}

class Runner {
 public:
  Runner(Browser& browser, std::ostream& out) : browser_(browser), out_(out) {}

  void Line(const std::string& line, int number) {
    auto words = SplitWords(line);
    if (!words) return Error(number, "a quote is not closed");
    // Blank lines and lines whose first word starts with # are skipped without counting; every
    // other line counts as a step, even one that then fails as an error.
    if (words->empty() || (*words)[0][0] == '#') return;
    const std::string& verb = (*words)[0];
    const std::vector<std::string> rest(words->begin() + 1, words->end());
    ++result_.steps;
    // expect and page work with no page open; every other step except use needs a current page.
    if (verb == "expect") return Expect(RestOfLine(line), number);
    if (verb == "page") return OpenPage(rest);
    Page* page = Current();
    if (page == nullptr && verb != "use") return Error(number, "no page is open");
    std::string printed;
    if (verb == "use" && rest.size() == 1) {
      printed = Use(rest[0]) ? "ok" : "no such page";
    } else if (verb == "close" && rest.empty()) {
      printed = "NPError " + std::to_string(browser_.Close(*page));
      // Closing removes the page from the numbering, so later pages shift down by one and the last
      // open page becomes current: with pages 1 to 3 and page 2 current, closing leaves two pages,
      // and the former third is now current as page 2.
      open_.erase(open_.begin() + static_cast<long>(current_));
      current_ = open_.empty() ? 0 : open_.size() - 1;
    } else if (verb == "object" && rest.empty()) {
      NPError error = NPERR_NO_ERROR;
      NPObject* object = page->RequestScriptableObject(&error);
      // Prints the object's reference count right after this request, which adds the page's
      // reference again each time the step runs.
      printed = object
                    ? "object, " + std::to_string(browser_.ReferenceCount(object)) + " references"
                    : "NPError " + std::to_string(error);
    } else if (verb == "has-method" && rest.size() == 1) {
      printed = page->HasMethod(rest[0]) ? "true" : "false";
    } else if (verb == "has-property" && rest.size() == 1) {
      printed = page->HasProperty(rest[0]) ? "true" : "false";
    } else if (verb == "set" && rest.size() == 2) {
      printed = page->Set(rest[0], ParseValue(rest[1])) ? "true" : "false";
    } else if (verb == "get" && rest.size() == 1) {
      printed = page->Get(rest[0]).ToString();
    } else if (verb == "call" && !rest.empty()) {
      printed = page->Call(rest[0], Values(rest.begin() + 1, rest.end())).ToString();
    } else if (verb == "default") {
      // default passes every remaining word as an argument, possibly none.
      printed = page->CallDefault(Values(rest.begin(), rest.end())).ToString();
    } else {
      return Error(number, "cannot read the step");
    }
    Print(line, printed);
  }

  ScenarioResult result() const { return result_; }

 private:
  using Words = std::vector<std::string>::const_iterator;

  static std::vector<ScriptValue> Values(Words begin, Words end) {
    std::vector<ScriptValue> values;
    for (auto it = begin; it != end; ++it) values.push_back(ParseValue(*it));
    return values;
  }

  Page* Current() { return open_.empty() ? nullptr : open_[current_]; }

  // Page numbers are 1-based as page prints them; 0, negatives, non-numbers and numbers past the
  // last open page are refused and leave the current page unchanged.
  bool Use(const std::string& word) {
    const auto n = ParseInt(word);
    if (!n || *n < 1 || static_cast<size_t>(*n) > open_.size()) return false;
    current_ = static_cast<size_t>(*n - 1);
    return true;
  }

  void OpenPage(const std::vector<std::string>& rest) {
    std::optional<std::string> url;
    // A quoted address may hold spaces; a bare word is taken as written, and with no word the
    // page's location has no href.
    if (!rest.empty()) url = IsQuoted(rest[0]) ? Unquote(rest[0]) : rest[0];
    Page& page = browser_.Open(url);
    open_.push_back(&page);
    current_ = open_.size() - 1;
    Print(
        "page " + url.value_or("(no address)"),
        "page " + std::to_string(open_.size()) + ", NPError " + std::to_string(page.new_result()));
  }

  void Expect(const std::string& wanted, int number) {
    // Compares verbatim with the last printed result; expect does not change last_, so consecutive
    // expects check the same result, and after an error last_ is empty, so only an expect with no
    // text passes.
    if (wanted == last_) {
      out_ << "  expect " << wanted << ": ok\n";
      return;
    }
    ++result_.failed_expectations;
    out_ << "  expect " << wanted << ": FAILED at line " << number << ", got " << last_ << "\n";
  }

  void Print(const std::string& step, const std::string& printed) {
    out_ << step << " => " << printed << "\n";
    last_ = printed;
  }

  void Error(int number, const char* what) {
    ++result_.errors;
    out_ << "line " << number << ": " << what << "\n";
    last_.clear();
  }

  Browser& browser_;
  std::ostream& out_;
  std::vector<Page*> open_;
  size_t current_ = 0;
  std::string last_;
  ScenarioResult result_;
};

}  // namespace

// Splits on spaces, tabs and \r; a quote only starts a word at its beginning, and a quoted word
// keeps its quotes and escapes for Unquote, while an unclosed quote makes the whole line
// unreadable.
std::optional<std::vector<std::string>> SplitWords(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    std::string word;
    if (line[i] == '"') {
      word += line[i++];
      bool closed = false;
      while (i < line.size()) {
        const char c = line[i++];
        word += c;
        if (c == '\\' && i < line.size()) {
          word += line[i++];
        } else if (c == '"') {
          closed = true;
          break;
        }
      }
      if (!closed) return std::nullopt;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
        word += line[i++];
      }
    }
    words.push_back(std::move(word));
  }
  return words;
}

// The order decides the type: "42" is an Int, "1.5" a Double, "\"true\"" the string true, and
// anything unmatched such as abc stays a bare string.
ScriptValue ParseValue(const std::string& word) {
  if (IsQuoted(word)) return ScriptValue::String(Unquote(word));
  if (word == "void") return ScriptValue::Void();
  if (word == "null") return ScriptValue::Null();
  if (word == "true" || word == "false") return ScriptValue::Bool(word == "true");
  if (auto n = ParseInt(word)) return ScriptValue::Int(*n);
  if (auto d = ParseDouble(word)) return ScriptValue::Double(*d);
  return ScriptValue::String(word);
}

ScenarioResult RunScenario(std::istream& in, Browser& browser, std::ostream& out) {
  Runner runner(browser, out);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) runner.Line(line, ++number);
  return runner.result();
}

}  // namespace qvl::npapi_host
