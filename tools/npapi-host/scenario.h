// Scenario files for the minimal browser: a page script written as lines.
//
//   # a comment; blank lines are skipped
//   page https://bank.example/atm    open a page with that address (it becomes current)
//   page                             open a page whose location has no address
//   use 1                            make the first page opened current again
//   close                            close the current page
//   object                           ask the instance for its scriptable object again
//   has-method Name                  does the object offer the method?
//   has-property Name                does the object offer the property?
//   set Name value                   write a property
//   get Name                         read a property
//   call Name [value...]             call a method
//   default [value...]               call the object itself
//   expect text                      the previous step printed exactly this
//
// Values: "text" (with \" and \\), void, null, true, false, an integer
// (int32), a number with a point (double); any other word is a text.
// Results print as: refused, void, null, true, false, 42, 1.5, "text".
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "npapi_host.h"

namespace qvl::npapi_host {

// Splits a line into words; quoted words keep their blanks. Nothing when a
// quote is not closed.
std::optional<std::vector<std::string>> SplitWords(const std::string& line);
// A scenario value from one word as SplitWords left it (quotes included).
ScriptValue ParseValue(const std::string& word);

struct ScenarioResult {
  int steps = 0;
  int failed_expectations = 0;
  int errors = 0;  // malformed lines, steps without a page
  bool ok() const { return failed_expectations == 0 && errors == 0; }
};

// Runs the scenario, printing each step and what it returned to out. The
// browser's contract breaches are not part of the result (see violations()).
ScenarioResult RunScenario(std::istream& in, Browser& browser, std::ostream& out);

}  // namespace qvl::npapi_host
