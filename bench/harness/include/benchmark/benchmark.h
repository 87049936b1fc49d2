// qor's own benchmark harness, for the build where the benchmark library cannot be had (the
// 32-bit Windows build): the part of the library's interface that qor's case files and bench
// main use, its command-line flags and the same console and JSON output (a subset of the
// fields), so that one set of case files builds and reports alike on both builds.
//
// Differences a reader of the figures should know: the iteration count of a case is chosen by
// wall-clock time (the library chooses by CPU time), and later repetitions reuse the count the
// first one settled on, as the library does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace benchmark {

using IterationCount = int64_t;

enum TimeUnit { kNanosecond, kMicrosecond, kMillisecond, kSecond };

// A value a case reports beside its times; kAvgIterations reports it divided by the iterations.
class Counter {
public:
    enum Flags { kDefaults = 0, kAvgIterations = 1 << 3 };

    Counter(double v = 0.0, Flags f = kDefaults) : value(v), flags(f) {}
    operator double const&() const { return value; }
    operator double&() { return value; }

    double value;
    Flags flags;
};

using UserCounters = std::map<std::string, Counter>;

namespace internal {
class Runner;
struct RunContext;
struct RunReport;
}  // namespace internal

// One run of a case: the timed loop is `for (auto _ : state)`; what comes before and after it
// is not timed.
class State {
public:
    // Marked unused, so that the loop variable draws no warning.
    struct __attribute__((unused)) Value {};

    class Iterator {
    public:
        Iterator() = default;
        Iterator(State* state, IterationCount count) : state_(state), left_(count) {}
        Value operator*() const { return {}; }
        Iterator& operator++() {
            --left_;
            return *this;
        }
        // The loop ends here: the clock stops before the case's own code after the loop.
        bool operator!=(const Iterator&) {
            if (left_ != 0) return true;
            state_->Finish();
            return false;
        }

    private:
        State* state_ = nullptr;
        IterationCount left_ = 0;
    };

    Iterator begin();
    Iterator end() { return Iterator(); }

    int64_t range(std::size_t index = 0) const;
    // The iterations the loop ran (all of them once it ended).
    IterationCount iterations() const { return finished_ ? max_iterations : 0; }
    // Time between the two is not counted.
    void PauseTiming();
    void ResumeTiming();
    // Ends the case without figures; inside the loop, the case breaks out of it itself.
    void SkipWithError(const char* message);
    bool error_occurred() const { return !error_.empty(); }
    void SetLabel(const std::string& label) { label_ = label; }

    UserCounters counters;
    const IterationCount max_iterations;

private:
    friend class internal::Runner;
    State(IterationCount iterations, std::vector<int64_t> args);
    void Finish();

    std::vector<int64_t> args_;
    bool started_ = false;
    bool finished_ = false;
    bool paused_ = false;
    double startWall_ = 0, startCpu_ = 0;
    double pauseWall_ = 0, pauseCpu_ = 0;
    double wallSeconds_ = 0, cpuSeconds_ = 0;
    std::string error_;
    std::string label_;
};

namespace internal {

// A registered case: a function and the arguments of its instances.
class Benchmark {
public:
    Benchmark(std::string name, std::function<void(State&)> function);
    Benchmark* Arg(int64_t value);
    Benchmark* Unit(TimeUnit unit);

    const std::string& Name() const { return name_; }
    const std::vector<int64_t>& Args() const { return args_; }
    TimeUnit TimeUnitOf() const { return unit_; }
    void Call(State& state) const { function_(state); }

private:
    std::string name_;
    std::function<void(State&)> function_;
    std::vector<int64_t> args_;
    TimeUnit unit_ = kNanosecond;
};

Benchmark* RegisterBenchmarkInternal(Benchmark* benchmark);

}  // namespace internal

template <class Function>
internal::Benchmark* RegisterBenchmark(const char* name, Function&& function) {
    return internal::RegisterBenchmarkInternal(new internal::Benchmark(name, std::forward<Function>(function)));
}

// Keeps the compiler from dropping a computation whose result is otherwise unused.
template <class T>
inline void DoNotOptimize(T const& value) {
    asm volatile("" : : "m"(value) : "memory");
}
template <class T>
inline void DoNotOptimize(T& value) {
    asm volatile("" : "+m"(value) : : "memory");
}
inline void ClobberMemory() { asm volatile("" : : : "memory"); }

// Where results go: the console table or JSON, on the streams set here.
class BenchmarkReporter {
public:
    virtual ~BenchmarkReporter() = default;
    void SetOutputStream(std::ostream* out) { out_ = out; }
    void SetErrorStream(std::ostream* err) { err_ = err; }
    std::ostream& GetOutputStream() const { return *out_; }
    std::ostream& GetErrorStream() const { return *err_; }

    // The harness's own reporting calls.
    virtual void ReportContext(const internal::RunContext& context) = 0;
    virtual void ReportRuns(const std::vector<internal::RunReport>& runs) = 0;
    virtual void Finalize() = 0;

protected:
    BenchmarkReporter();

private:
    std::ostream* out_;
    std::ostream* err_;
};

// The reporter --benchmark_format names; the harness keeps it.
BenchmarkReporter* CreateDefaultDisplayReporter();

void Initialize(int* argc, char** argv);
// Reports what Initialize left in argv: true when there is anything.
bool ReportUnrecognizedArguments(int argc, char** argv);
void AddCustomContext(const std::string& key, const std::string& value);
std::size_t RunSpecifiedBenchmarks();
std::size_t RunSpecifiedBenchmarks(BenchmarkReporter* display);
void Shutdown();

}  // namespace benchmark

#define QOR_BENCHMARK_CONCAT2(a, b) a##b
#define QOR_BENCHMARK_CONCAT(a, b) QOR_BENCHMARK_CONCAT2(a, b)
#define QOR_BENCHMARK_DECLARE \
    [[maybe_unused]] static ::benchmark::internal::Benchmark* QOR_BENCHMARK_CONCAT(qor_benchmark_, __COUNTER__)

#define BENCHMARK(...)                                                          \
    QOR_BENCHMARK_DECLARE = ::benchmark::internal::RegisterBenchmarkInternal( \
        new ::benchmark::internal::Benchmark(#__VA_ARGS__, &__VA_ARGS__))

#define BENCHMARK_CAPTURE(function, case_name, ...)                                 \
    QOR_BENCHMARK_DECLARE = ::benchmark::internal::RegisterBenchmarkInternal(     \
        new ::benchmark::internal::Benchmark(#function "/" #case_name,            \
                                             [](::benchmark::State& st) { function(st, __VA_ARGS__); }))
