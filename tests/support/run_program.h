// Runs a program of the build as a process of its own and captures its standard output, written
// to a pipe or to a file, and its exit status.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qortest {

enum class StdoutTo { Pipe, File };

struct ProgramRun {
    bool started = false;
    // The exit status as the platform reports it (see kExitStatusMinusOne); a POSIX program
    // killed by a signal reports 128 + the signal.
    int status = -1;
    // Line ends as written by the C runtime's text mode are given back as "\n".
    std::string output;
};

ProgramRun RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                      StdoutTo to = StdoutTo::Pipe);

// The exit status a program that returns -1 from main reports: 255 on POSIX, 0xFFFFFFFF on Windows.
extern const int kExitStatusMinusOne;

// The folder of the running test program, where the build puts its programs and libraries.
std::filesystem::path ProgramFolder();

}  // namespace qortest
