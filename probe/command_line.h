// What qorprobe answers when it is given arguments: it takes none for its run.
#pragma once

namespace qorprobe {

inline constexpr int kBadCommandLine = 2;

// --help and --version print to standard output and give 0; anything else prints the usage to
// standard error and gives kBadCommandLine. Nothing is run either way.
int AnswerCommandLine(int count, char** args);

}  // namespace qorprobe
