/*
 * Turns step text from the command line into calls on a Control. ExpandSteps copies steps in order
 * and replaces each @FILE with that file's lines, skipping empty lines and lines starting with #.
 * RunStep reads each step as a method call, a property write or a property read, prints the
 * outcome and reports whether the control accepted it.
 */
#include "page_steps.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>

namespace qvl::activex_container {
namespace {

ScriptValue ValueOf(const std::string& word) {
  // "\"abc\"" gives the text abc and 42 gives a number; 4x, an empty word, or a number outside
  // int32 stays text as written.
  if (word.size() >= 2 && word.front() == '"' && word.back() == '"') {
    return word.substr(1, word.size() - 2);
  }
  char* end = nullptr;
  const long n = std::strtol(word.c_str(), &end, 10);
  if (!word.empty() && *end == '\0' && n >= INT32_MIN && n <= INT32_MAX)
    return static_cast<int32_t>(n);
  return word;
}

// The pieces are passed as text, not through ValueOf: "1,,x" gives "1", "" and "x".
std::vector<ScriptValue> SplitArguments(const std::string& list) {
  std::vector<ScriptValue> out;
  if (list.empty()) return out;
  size_t start = 0;
  for (;;) {
    const size_t comma = list.find(',', start);
    out.emplace_back(list.substr(start, comma - start));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

}  // namespace

bool ExpandSteps(const std::vector<std::string>& given, std::vector<std::string>* steps,
                 std::string* error) {
  for (const std::string& step : given) {
    if (!step.starts_with('@')) {
      steps->push_back(step);
      continue;
    }
    std::ifstream file(step.substr(1));
    if (!file) {
      if (error != nullptr) *error = "cannot read " + step.substr(1);
      return false;
    }
    for (std::string line; std::getline(file, line);) {
      // Dropping a trailing carriage return lets files with CRLF line ends work.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && line.front() != '#') steps->push_back(line);
    }
  }
  return true;
}

bool RunStep(const Control& control, const std::string& step, std::ostream& out) {
  CallResult result;
  const size_t open = step.find('(');
  const size_t equals = step.find('=');
  // A step is a call when it ends in ")" and its "(" comes before any "=": f(a=b) is a call, while
  // x=f() writes the text f() to x.
  if (open != std::string::npos && step.back() == ')' &&
      (equals == std::string::npos || open < equals)) {
    // For f(1,2), open is 1 and size is 6, so substr(2, 3) yields "1,2".
    result = control.Call(step.substr(0, open),
                          SplitArguments(step.substr(open + 1, step.size() - open - 2)));
  } else if (equals != std::string::npos) {
    result = control.Put(step.substr(0, equals), ValueOf(step.substr(equals + 1)));
  } else {
    result = control.Get(step);
  }
  out << step << " => ";
  if (result.ok()) {
    out << Describe(result.value) << "\n";
  } else {
    out << "refused " << HresultText(result.hr) << "\n";
  }
  return result.ok();
}

}  // namespace qvl::activex_container
