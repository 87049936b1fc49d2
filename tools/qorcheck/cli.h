// qorcheck's command line: the checks of one module, the checks of every installed module, or
// (with a hidden first argument) this program as a checking process.
#pragma once

#include <string>
#include <vector>

namespace qorcheck {

inline constexpr int kAllPassed = 0;
inline constexpr int kSomeFailed = 1;
inline constexpr int kNotChecked = 2;  // the command line is wrong, or the module does not load or has no entry point

// The arguments after the program's name, as UTF-8.
int Run(const std::vector<std::string>& args);

}  // namespace qorcheck
