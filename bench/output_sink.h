// Where the C runtime's standard output goes while the benchmarks run: trace lines are written
// there, and the report keeps standard output as it was when the program started.
#pragma once

#include <thread>

namespace qorbench {

// Points standard output at the null device, at a pipe that a thread of its own drains, or at
// what standard error writes to, and back at what it pointed at before when it goes.
class OutputSink {
public:
    enum Target { kNullDevice, kPipe, kStandardError };

    explicit OutputSink(Target target);
    ~OutputSink();
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;

    bool Ok() const { return ok_; }

    // Whether the cases named .../stderr_pipe run: QOR_BENCH_TRACE_TO_STDERR is 1 and standard
    // error is a pipe, one a shell made (under Wine a Linux pipe rather than one of Wine's own).
    static bool StandardErrorCasesWanted();

private:
    int saved_ = -1;
    int readEnd_ = -1;
    bool ok_ = false;
    std::thread drain_;
};

}  // namespace qorbench
