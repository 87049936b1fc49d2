// A Windows command line: the program and its arguments, each quoted so that the C runtime's
// parser gives it back whole.
#pragma once

#include <string>
#include <vector>

#include "text.h"

namespace qorreg {

// The command line of program and args (UTF-8): false when an argument is not UTF-8.
bool CommandLine(const Utf16& program, const std::vector<std::string>& args, Utf16& out);

}  // namespace qorreg
