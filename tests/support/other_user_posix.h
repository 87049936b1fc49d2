// Programs of the build run as the unprivileged user (uid and gid 65534, no groups), which some
// tests need to lay out files as another user would. POSIX only.
#pragma once

#include <filesystem>

namespace qortest {

// A path of the program that the unprivileged user can run. The build folder may lie below one
// that only its owner may enter (a home folder, a private temporary folder): then the program
// and the system's libraries beside it are copied, once per process, into a folder every user
// may enter, which goes when the process ends. Empty when the copy cannot be made.
std::filesystem::path ProgramForOtherUsers(const std::filesystem::path& program);

}  // namespace qortest
