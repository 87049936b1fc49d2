// Runs a program of the build as a process of its own and captures its standard output, written
// to a pipe or to a file, its exit status and, when asked, its standard error.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qortest {

enum class StdoutTo { Pipe, File };
// Standard error goes where the test's own goes, or is captured (through a file).
enum class StderrTo { Inherit, Capture };

struct ProgramRun {
    bool started = false;
    // The exit status as the platform reports it (see kExitStatusMinusOne); a POSIX program
    // killed by a signal reports 128 + the signal.
    int status = -1;
    // Line ends as written by the C runtime's text mode are given back as "\n".
    std::string output;
    // Standard error, when captured; line ends as for output.
    std::string errors;
};

// Arguments are UTF-8.
ProgramRun RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                      StdoutTo to = StdoutTo::Pipe, StderrTo errors = StderrTo::Inherit);

// The exit status a program that returns -1 from main reports: 255 on POSIX, 0xFFFFFFFF on Windows.
extern const int kExitStatusMinusOne;

// The folder of the running test program, where the build puts its programs and libraries.
std::filesystem::path ProgramFolder();

}  // namespace qortest
