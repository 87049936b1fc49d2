// qorreg itself in a process of its own, for work that may crash or hang (loading and connecting
// other people's modules): its standard output is this process's, so the libraries' trace lines
// go where this process's go; its standard error comes back line by line.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace qorreg {

class ChildProcess {
public:
    enum class Read { Line, Ended, TimedOut };

    ChildProcess();
    // A child still running is stopped.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts this program with args (UTF-8). False, with why, when it does not start.
    bool Start(const std::vector<std::string>& args, std::string& problem);
    // The next line of its standard error, without its line end: Ended at the end of its output,
    // TimedOut when nothing came within patience.
    Read ReadLine(std::string& line, std::chrono::milliseconds patience);
    // Stops it at once.
    void Kill();
    // Waits for its end: empty when it exited with status 0, else how it ended ("exit status 3",
    // "signal 11 (Segmentation fault)", "exception 0xC0000005").
    std::string Wait();

private:
    bool NextLine(std::string& line);

    struct Handle;
    std::unique_ptr<Handle> handle_;
    std::string pending_;
};

}  // namespace qorreg
