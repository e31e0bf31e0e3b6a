// The deployment settings file as the fuzzer writes it. Loading must never
// crash, a problem must never quote what the file says (a value may be key
// material): every problem is one of the few texts that name the file or a
// key and the kind of fault, and what is accepted has its documented form.
#include "platform/settings_file.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "scratch_file.h"

namespace {

constexpr std::string_view kKeys[] = {"BankDomain", "HomeIssuerBankNo", "FixedKey", "KeyCharTable"};
// What a value must be, as the problems say it.
constexpr std::string_view kForms[] = {"a host name, optionally with :port", "8 digits",
                                       "16 printable characters",
                                       "1000 characters from 0-9 and A-Y"};

bool OneOf(std::string_view text, std::span<const std::string_view> choices) {
  return std::find(choices.begin(), choices.end(), text) != choices.end();
}

// A problem that names the file or a key and says nothing of the content.
bool QuotesNothing(std::string_view problem, std::string_view path) {
  if (problem.starts_with(path)) {
    problem.remove_prefix(path.size());
    return problem == " is not a valid settings file" || problem == " cannot be read";
  }
  const size_t space = problem.find(' ');
  if (space == std::string_view::npos || !OneOf(problem.substr(0, space), kKeys)) return false;
  problem.remove_prefix(space);
  if (problem == " is missing") return true;
  return problem.starts_with(" is not ") && OneOf(problem.substr(8), kForms);
}

bool Digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool KeyTableCharacters(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Y'); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const qvl::fuzz::ScratchFile file("qvl-fuzz-settings");
  file.Write({data, size});
  const qvl::Settings settings = qvl::LoadSettings(file.path());
  file.Remove();

  for (const std::string& problem : settings.problems) {
    QVL_FUZZ_REQUIRE(QuotesNothing(problem, file.path()), "a problem says more than its kind");
  }
  const std::string& issuer = settings.home_issuer_bank_no;
  QVL_FUZZ_REQUIRE(issuer.empty() || (issuer.size() == 8 && Digits(issuer)),
                   "a home issuer that is not 8 digits was accepted");
  const std::string& table = settings.key_char_table;
  QVL_FUZZ_REQUIRE(table.empty() || (table.size() == 1000 && KeyTableCharacters(table)),
                   "a key table of the wrong form was accepted");
  return 0;
}
