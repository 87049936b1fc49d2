// A run's state and the register of cases.
#include <chrono>
#include <utility>

#include "harness_internal.h"

namespace benchmark {

namespace {

// The clock is steady, so a change to the system's time cannot disturb a measurement; only
// differences between two readings mean anything.
double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

State::State(IterationCount iterations, std::vector<int64_t> args) : max_iterations(iterations), args_(std::move(args)) {}

// The clocks are read last, just before the loop starts. A state that already carries an error
// hands out an iteration count of 0.
State::Iterator State::begin() {
    started_ = true;
    startCpu_ = internal::ThreadCpuSeconds();
    startWall_ = WallSeconds();
    return Iterator(this, error_occurred() ? 0 : max_iterations);
}

void State::PauseTiming() {
    // A second pause keeps the first one's start, and a pause before begin() or after Finish()
    // does nothing.
    if (paused_ || !started_ || finished_) return;
    paused_ = true;
    pauseWall_ = WallSeconds();
    pauseCpu_ = internal::ThreadCpuSeconds();
}

void State::ResumeTiming() {
    if (!paused_) return;
    paused_ = false;
    // The clock starts again as if the pause had not been.
    startCpu_ += internal::ThreadCpuSeconds() - pauseCpu_;
    // Started at 10 s, paused at 12 and resumed at 15, the start moves to 13; a Finish() at 18
    // then gives 5 s, the 2 before the pause and the 3 after.
    startWall_ += WallSeconds() - pauseWall_;
}

void State::Finish() {
    if (finished_) return;
    // A pause still open is closed before the clocks are read, so its time is left out.
    ResumeTiming();
    const double wall = WallSeconds();
    const double cpu = internal::ThreadCpuSeconds();
    finished_ = true;
    if (!started_) return;
    wallSeconds_ = wall - startWall_;
    cpuSeconds_ = cpu - startCpu_;
}

int64_t State::range(std::size_t index) const { return index < args_.size() ? args_[index] : 0; }

void State::SkipWithError(const char* message) {
    // The first error is kept, and a null or empty message becomes "error", so error_ is never
    // empty after this call.
    if (error_.empty()) error_ = message != nullptr && message[0] != '\0' ? message : "error";
}

BenchmarkReporter::BenchmarkReporter() : out_(nullptr), err_(nullptr) {}

namespace internal {

Benchmark::Benchmark(std::string name, std::function<void(State&)> function)
    : name_(std::move(name)), function_(std::move(function)) {}

Benchmark* Benchmark::Arg(int64_t value) {
    args_.push_back(value);
    return this;
}

Benchmark* Benchmark::Unit(TimeUnit unit) {
    unit_ = unit;
    return this;
}

// The list is built at the first call, so static initialisers in other files can register in any
// order.
std::vector<Benchmark*>& Registered() {
    static std::vector<Benchmark*> all;
    return all;
}

Benchmark* RegisterBenchmarkInternal(Benchmark* benchmark) {
    Registered().push_back(benchmark);
    return benchmark;
}

const char* UnitName(TimeUnit unit) {
    switch (unit) {
        case kNanosecond: return "ns";
        case kMicrosecond: return "us";
        case kMillisecond: return "ms";
        case kSecond: return "s";
    }
    return "ns";
}

// Factor from seconds to the unit: 0.002 s times 1e3 is 2 ms. A value outside the enumeration
// counts as nanoseconds, in step with UnitName.
double UnitMultiplier(TimeUnit unit) {
    switch (unit) {
        case kNanosecond: return 1e9;
        case kMicrosecond: return 1e6;
        case kMillisecond: return 1e3;
        case kSecond: return 1;
    }
    return 1e9;
}

}  // namespace internal

}  // namespace benchmark
