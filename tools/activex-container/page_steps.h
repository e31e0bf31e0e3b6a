// A page script's steps as activex-container run takes them, one a word:
//   Name(arg,arg)   call a method with texts (no arguments: "Name()")
//   Name            read a property
//   Name=value      write a property (a whole decimal number is a number,
//                   "quoted" a text)
//   @FILE           the steps of FILE, one a line ('#' lines are comments)
// Each step prints "STEP => value" (or "STEP => refused 0x...").
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "container.h"

namespace qvl::activex_container {

// The steps as given, those of @FILE words read in; false (and why) when a
// file cannot be read.
bool ExpandSteps(const std::vector<std::string>& given, std::vector<std::string>* steps,
                 std::string* error);

// Performs one step on the control and prints it with its result; false
// when the control refused it.
bool RunStep(const Control& control, const std::string& step, std::ostream& out);

}  // namespace qvl::activex_container
