// What the harness's runner hands its reporters, and its settings from the command line.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

namespace benchmark::internal {

struct Flags {
    std::string filter = ".";
    std::string format = "console";
    double minTime = 0.5;  // seconds a first repetition runs at least
    int repetitions = 1;
    bool reportAggregatesOnly = false;
    bool displayAggregatesOnly = false;
    bool listTests = false;
};
Flags& Settings();

struct RunContext {
    std::string executable;
    unsigned cpus = 0;
    std::vector<std::pair<std::string, std::string>> custom;
};

// One reported line: a repetition's run, or an aggregate over the repetitions.
struct RunReport {
    std::string name;     // run name, with the aggregate's suffix for an aggregate
    std::string runName;  // the instance's name
    int familyIndex = 0;
    int instanceIndex = 0;
    bool aggregate = false;
    std::string aggregateName;  // mean, median, stddev, cv
    int repetitions = 1;
    int repetitionIndex = 0;
    IterationCount iterations = 0;
    double realTime = 0;  // per iteration, in the unit
    double cpuTime = 0;
    TimeUnit unit = kNanosecond;
    UserCounters counters;
    std::string label;
    std::string error;
};

const char* UnitName(TimeUnit unit);
double UnitMultiplier(TimeUnit unit);  // units per second

// Seconds of processor time the thread that runs the cases has used, as the library counts it.
double ThreadCpuSeconds();

}  // namespace benchmark::internal
