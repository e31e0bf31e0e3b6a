// The process's arguments and environment as the product's UTF-8 texts, on
// both platforms. On Windows main's arguments and getenv's values are in
// the ANSI code page, which cannot hold every name (a folder named in
// Traditional Chinese on a Western system): there they are read as UTF-16
// and converted once, here.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qvl {

// The program's arguments, its own name first.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// The variable's value; none when it is not set.
std::optional<std::string> EnvironmentValue(const char* name);

// Texts written to a console show as UTF-8 (Windows' console otherwise
// reads them in its own code page); a pipe or file gets the bytes as they
// are, on both platforms.
void UseUtf8Console();

}  // namespace qvl
