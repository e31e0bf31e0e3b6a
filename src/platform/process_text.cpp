// The process's texts on Linux: already UTF-8 (or bytes the system keeps
// as they are).
#include "platform/process_text.h"

#include <cstdlib>

namespace qvl {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

std::optional<std::string> EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void UseUtf8Console() {}

}  // namespace qvl
