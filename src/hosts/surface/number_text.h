// A script number as the text the page's script would print for it
// (String(n)): every host converts a number written to a text member this
// way, so that both hosts agree.
#pragma once

#include <string>

namespace qvl::surface {

// The shortest decimal that reads back as the same double, laid out as a
// script prints numbers: "12.5", "12345", "1e+21", "1.5e-7", "-0" as "0",
// "NaN", "Infinity".
std::string ScriptNumberText(double number);

}  // namespace qvl::surface
