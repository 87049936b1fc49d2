// One trace line, to the null device and to a pipe: as qor writes it (whole, in one write to
// the operating system), and as a line through the C runtime's stream (fwrite), the way trace
// lines went before. Under the Windows C runtime a stream on a character device such as NUL is
// unbuffered and takes one write per character; a stream on a pipe is buffered. The pipe of the
// .../pipe cases is the C runtime's own (under Wine one that Wine's server keeps); .../stderr_pipe
// writes to a pipe a shell made.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "output_sink.h"
#include "run_case.h"
#include "trace.h"

using namespace qorbench;

namespace {

constexpr char kLine[] = "\tDebug: Call to CqorSystemManager::IUnknown::QueryInterface\n";

void BM_TraceLine(benchmark::State& state, OutputSink::Target target) {
    const OutputSink sink(target);
    if (!sink.Ok()) return state.SkipWithError("standard output not redirected");
    RunCase(state, [] {
        qor::Trace(kLine);
        return true;
    });
}
BENCHMARK_CAPTURE(BM_TraceLine, null, OutputSink::kNullDevice)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TraceLine, pipe, OutputSink::kPipe)->Unit(benchmark::kMicrosecond);

// Where a shell's pipe is at hand as standard error (scripts/bench.sh gives one).
[[maybe_unused]] const bool standardErrorCase =
    OutputSink::StandardErrorCasesWanted() &&
    benchmark::RegisterBenchmark("BM_TraceLine/stderr_pipe",
                                 [](benchmark::State& state) { BM_TraceLine(state, OutputSink::kStandardError); })
        ->Unit(benchmark::kMicrosecond);

void BM_TraceLineFormatted(benchmark::State& state, OutputSink::Target target) {
    const OutputSink sink(target);
    if (!sink.Ok()) return state.SkipWithError("standard output not redirected");
    RunCase(state, [] {
        qor::TraceF("\tDebug: Call to CqorSystemManager::IUnknown::AddRef(%d to %d)\n", 1, 2);
        return true;
    });
}
BENCHMARK_CAPTURE(BM_TraceLineFormatted, null, OutputSink::kNullDevice)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TraceLineFormatted, pipe, OutputSink::kPipe)->Unit(benchmark::kMicrosecond);

// A stream settles its buffering at its first write, by what it then writes to: the null-device
// case comes first, and nothing else writes through the stream before it.
void BM_StreamLine(benchmark::State& state, OutputSink::Target target) {
    const OutputSink sink(target);
    if (!sink.Ok()) return state.SkipWithError("standard output not redirected");
    RunCase(state, [] { return std::fwrite(kLine, 1, sizeof kLine - 1, stdout) == sizeof kLine - 1; });
}
BENCHMARK_CAPTURE(BM_StreamLine, null, OutputSink::kNullDevice)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_StreamLine, pipe, OutputSink::kPipe)->Unit(benchmark::kMicrosecond);

}  // namespace
