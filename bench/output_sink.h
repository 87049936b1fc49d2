// Where the C runtime's standard output goes while the benchmarks run: trace lines are written
// there, and the report keeps standard output as it was when the program started.
#pragma once

#include <thread>

namespace qorbench {

// Points standard output at the null device, or at a pipe that a thread of its own drains, and
// back at what it pointed at before when it goes.
class OutputSink {
public:
    enum Target { kNullDevice, kPipe };

    explicit OutputSink(Target target);
    ~OutputSink();
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;

    bool Ok() const { return ok_; }

private:
    int saved_ = -1;
    int readEnd_ = -1;
    bool ok_ = false;
    std::thread drain_;
};

}  // namespace qorbench
