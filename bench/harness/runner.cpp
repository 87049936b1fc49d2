// The command-line flags, and the runs: iteration counts, repetitions and their aggregates.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <regex>
#include <thread>

#include "harness_internal.h"

namespace benchmark {

namespace internal {

std::vector<Benchmark*>& Registered();
// Defined in reporters.cpp and declared here rather than in the shared header, so the two must be
// kept in step.
std::unique_ptr<BenchmarkReporter> MakeConsoleReporter();
std::unique_ptr<BenchmarkReporter> MakeJsonReporter();

// One object for the whole process: Initialize fills it, and the reporter choice and the runs read
// it later.
Flags& Settings() {
    static Flags flags;
    return flags;
}

namespace {

constexpr IterationCount kMaxIterations = 1000000000;

RunContext& Context() {
    static RunContext context;
    return context;
}

// The value of --name=value, or null when the argument is another.
const char* FlagValue(const char* arg, const char* name) {
    const size_t n = std::strlen(name);
    if (std::strncmp(arg, "--", 2) != 0 || std::strncmp(arg + 2, name, n) != 0) return nullptr;
    // A bare --name yields an empty string, which IsTrue takes as true. A longer flag that merely
    // starts with the name falls through to the last line and gives null.
    if (arg[2 + n] == '\0') return "";
    return arg[2 + n] == '=' ? arg + 3 + n : nullptr;
}

bool IsTrue(const char* value) {
    return value[0] == '\0' || std::strcmp(value, "true") == 0 || std::strcmp(value, "1") == 0 ||
           std::strcmp(value, "yes") == 0;
}

// Takes one known flag; false when arg is none of them.
bool TakeFlag(const char* arg, Flags& flags) {
    if (const char* v = FlagValue(arg, "benchmark_filter")) return flags.filter = v, true;
    if (const char* v = FlagValue(arg, "benchmark_format")) return flags.format = v, true;
    if (const char* v = FlagValue(arg, "benchmark_min_time")) return flags.minTime = std::atof(v), true;  // "0.5" or "0.5s"
    // atoi gives 0 for text that is no number, and max raises that to 1, so every selected case
    // runs at least once.
    if (const char* v = FlagValue(arg, "benchmark_repetitions")) return flags.repetitions = std::max(1, std::atoi(v)), true;
    if (const char* v = FlagValue(arg, "benchmark_report_aggregates_only")) return flags.reportAggregatesOnly = IsTrue(v), true;
    if (const char* v = FlagValue(arg, "benchmark_display_aggregates_only")) return flags.displayAggregatesOnly = IsTrue(v), true;
    if (const char* v = FlagValue(arg, "benchmark_list_tests")) return flags.listTests = IsTrue(v), true;
    return false;
}

struct Instance {
    const Benchmark* benchmark;
    std::string name;
    std::vector<int64_t> args;
    int familyIndex;
    int instanceIndex;
};

// Expands the registered cases into the instances to run, one per argument, and keeps those whose
// full name passes the filter. The expression may match anywhere in the name; a leading '-' keeps
// the names that do not match.
std::vector<Instance> Selected(const Flags& flags) {
    std::string pattern = flags.filter.empty() || flags.filter == "all" ? "." : flags.filter;
    const bool negated = pattern[0] == '-';
    if (negated) pattern.erase(0, 1);
    const std::regex filter(pattern);
    std::vector<Instance> out;
    int family = 0;
    for (const Benchmark* b : Registered()) {
        std::vector<std::vector<int64_t>> argSets;
        for (int64_t a : b->Args()) argSets.push_back({a});
        // A case without arguments still gets one empty set, or it would never run.
        if (argSets.empty()) argSets.emplace_back();
        int index = 0;
        bool any = false;
        for (const auto& args : argSets) {
            std::string name = b->Name();
            for (int64_t a : args) name.append("/").append(std::to_string(a));
            // One test serves both modes: a plain filter drops names that do not match, a negated
            // one drops those that do.
            if (std::regex_search(name, filter) == negated) continue;
            // Indices count only what passed the filter. With the filter /100, the instances /100
            // and /1000 of a case registered for 10, 100 and 1000 get 0 and 1. A family with
            // nothing selected uses up no number.
            out.push_back({b, name, args, family, index++});
            any = true;
        }
        if (any) ++family;
    }
    return out;
}

double Mean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return v.empty() ? 0 : sum / static_cast<double>(v.size());
}
// Takes its argument by value because it sorts it. An even count averages the middle two: 4, 1, 3,
// 2 gives 2.5.
double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
// The sample deviation, dividing by n - 1, hence 0 for fewer than two values. For 10 and 14 the
// mean is 12, the squares sum to 8, and the result is about 2.83.
double StdDev(const std::vector<double>& v) {
    if (v.size() < 2) return 0;
    const double m = Mean(v);
    double sum = 0;
    for (double x : v) sum += (x - m) * (x - m);
    return std::sqrt(sum / static_cast<double>(v.size() - 1));
}

std::vector<RunReport> Aggregates(const std::vector<RunReport>& runs) {
    using Statistic = double (*)(const std::vector<double>&);
    const std::pair<const char*, Statistic> statistics[] = {
        {"mean", Mean},
        {"median", [](const std::vector<double>& v) { return Median(v); }},
        {"stddev", StdDev},
        {"cv", [](const std::vector<double>& v) { return Mean(v) != 0 ? StdDev(v) / Mean(v) : 0; }},
    };
    std::vector<RunReport> out;
    for (const auto& [name, statistic] : statistics) {
        RunReport a = runs.front();
        a.aggregate = true;
        a.aggregateName = name;
        a.name = a.runName + "_" + name;
        a.iterations = static_cast<IterationCount>(runs.size());
        auto of = [&](auto field) {
            std::vector<double> v;
            for (const auto& r : runs) v.push_back(field(r));
            return statistic(v);
        };
        a.realTime = of([](const RunReport& r) { return r.realTime; });
        a.cpuTime = of([](const RunReport& r) { return r.cpuTime; });
        for (auto& [key, counter] : a.counters) {
            // at() throws when a run lacks the key, so each repetition must set every counter the
            // first one set.
            counter.value = of([&key = key](const RunReport& r) { return r.counters.at(key).value; });
        }
        out.push_back(a);
    }
    return out;
}

}  // namespace

// Runs every repetition of one instance; the first finds the iteration count.
class Runner {
public:
    // Turns the accumulated seconds into a time per iteration in the case's unit: 0.5 s over 1000
    // iterations in microseconds is 0.5 * 1e6 / 1000 = 500. Reads private members of State, which
    // names Runner as a friend; that needs this class to stay outside the unnamed namespace.
    static RunReport Report(const Instance& instance, const State& state, int repetitionIndex, int repetitions) {
        RunReport r;
        r.name = r.runName = instance.name;
        r.familyIndex = instance.familyIndex;
        r.instanceIndex = instance.instanceIndex;
        r.repetitions = repetitions;
        r.repetitionIndex = repetitionIndex;
        r.unit = instance.benchmark->TimeUnitOf();
        r.label = state.label_;
        r.error = state.error_;
        r.iterations = state.max_iterations;
        const double perIteration = UnitMultiplier(r.unit) / static_cast<double>(std::max<IterationCount>(1, r.iterations));
        r.realTime = state.wallSeconds_ * perIteration;
        r.cpuTime = state.cpuSeconds_ * perIteration;
        for (const auto& [key, counter] : state.counters) {
            double v = counter.value;
            if (counter.flags & Counter::kAvgIterations) v /= static_cast<double>(std::max<IterationCount>(1, r.iterations));
            // The new Counter carries no flag: the division by iterations is already done, and the
            // aggregates work on the divided values.
            r.counters[key] = Counter(v);
        }
        return r;
    }

    static std::vector<RunReport> Run(const Instance& instance, const Flags& flags) {
        std::vector<RunReport> runs;
        IterationCount iterations = 1;
        for (int repetition = 0; repetition < flags.repetitions; ++repetition) {
            for (;;) {
                // Each attempt gets a fresh State, so the time, counters and errors of a shorter
                // attempt do not reach the reported one.
                State state(iterations, instance.args);
                instance.benchmark->Call(state);
                // The loop's iterator calls Finish when it runs out, but a case that breaks out of
                // the loop or never enters it does not get there. After a complete loop this is a
                // second call on the same state.
                state.Finish();
                // Later repetitions accept the count the first settled on, however long they take,
                // so that all of them measure the same amount of work.
                const bool settled = repetition > 0 || state.error_occurred() || iterations >= kMaxIterations ||
                                     state.wallSeconds_ >= flags.minTime;
                if (settled) {
                    runs.push_back(Report(instance, state, repetition, flags.repetitions));
                    break;
                }
                const double seconds = std::max(state.wallSeconds_, 1e-9);
                // Past a tenth of the minimum time the attempt is good enough to extrapolate,
                // aiming 40% over: with a 0.5 s minimum, 1000 iterations in 0.1 s lead to 7000. A
                // shorter attempt is too rough for that and simply grows tenfold.
                const double multiplier = seconds / flags.minTime > 0.1 ? flags.minTime * 1.4 / seconds : 10.0;
                // The count must grow or the loop would repeat itself: one iteration of 0.49 s
                // against 0.5 s gives 1.43, which rounds back to 1, so at least one is added.
                const auto next = static_cast<IterationCount>(
                    std::llround(std::max(multiplier * static_cast<double>(iterations), static_cast<double>(iterations) + 1)));
                iterations = std::min(next, kMaxIterations);
            }
            // An error ends the instance: no further repetitions and no aggregates, but the runs
            // already made are returned with it.
            if (!runs.back().error.empty()) return runs;
        }
        if (flags.repetitions > 1) {
            // Aggregates returns its own vector, computed before the first push_back, so growing
            // runs here disturbs neither the loop nor the statistics.
            for (auto& a : Aggregates(runs)) runs.push_back(a);
        }
        return runs;
    }
};

}  // namespace internal

void Initialize(int* argc, char** argv) {
    internal::Flags& flags = internal::Settings();
    internal::Context().executable = *argc > 0 ? argv[0] : "";
    internal::Context().cpus = std::thread::hardware_concurrency();
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        // Recognised flags are removed in place and the rest move down in order behind the program
        // name, for ReportUnrecognizedArguments or the caller's own parsing.
        if (!internal::TakeFlag(argv[i], flags)) argv[kept++] = argv[i];
    }
    *argc = kept;
    argv[kept] = nullptr;
}

bool ReportUnrecognizedArguments(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) std::fprintf(stderr, "%s: error: unrecognized command-line flag: %s\n", argv[0], argv[i]);
    return argc > 1;
}

// Call before RunSpecifiedBenchmarks, which reports the context once, ahead of the first case.
// Pairs appear in the order they were added.
void AddCustomContext(const std::string& key, const std::string& value) {
    internal::Context().custom.emplace_back(key, value);
}

BenchmarkReporter* CreateDefaultDisplayReporter() {
    // Built on the first call and kept for the process, so the format must be set by then; a later
    // change has no effect. The caller gets a borrowed pointer and must not delete it.
    static std::unique_ptr<BenchmarkReporter> reporter = [] {
        auto made = internal::Settings().format == "json" ? internal::MakeJsonReporter() : internal::MakeConsoleReporter();
        made->SetOutputStream(&std::cout);
        made->SetErrorStream(&std::cerr);
        return made;
    }();
    return reporter.get();
}

std::size_t RunSpecifiedBenchmarks() { return RunSpecifiedBenchmarks(nullptr); }

std::size_t RunSpecifiedBenchmarks(BenchmarkReporter* display) {
    const internal::Flags& flags = internal::Settings();
    if (display == nullptr) display = CreateDefaultDisplayReporter();
    const auto instances = internal::Selected(flags);
    // Listing runs nothing and skips the context and Finalize, so the output is plain names in
    // either format.
    if (flags.listTests) {
        for (const auto& i : instances) display->GetOutputStream() << i.name << "\n";
        return instances.size();
    }
    display->ReportContext(internal::Context());
    for (const auto& instance : instances) {
        auto runs = internal::Runner::Run(instance, flags);
        if (flags.reportAggregatesOnly || flags.displayAggregatesOnly) {
            // A single repetition or a failed instance has no aggregates; its runs are then kept,
            // so that it does not vanish from the report.
            const bool anyAggregate = std::any_of(runs.begin(), runs.end(), [](const auto& r) { return r.aggregate; });
            if (anyAggregate) runs.erase(std::remove_if(runs.begin(), runs.end(), [](const auto& r) { return !r.aggregate; }), runs.end());
        }
        display->ReportRuns(runs);
    }
    display->Finalize();
    return instances.size();
}

void Shutdown() {}

}  // namespace benchmark
