// The benchmarks' program, the same on both builds: the report goes to standard output as it
// was at start, while the C runtime's standard output, where every trace line goes, points at
// the null device (cases named .../pipe point it at a pipe for their run). The registry is one
// of the benchmarks' own where the platform lets them choose, and they leave it as they found it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ostream>
#include <streambuf>
#include <string>

#include "bench_platform.h"
#include "output_sink.h"
#include "system_registry.h"

namespace {

// An output stream buffer over a C runtime stream.
class FileBuffer final : public std::streambuf {
public:
    explicit FileBuffer(FILE* file) : file_(file) {}

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        return std::fputc(c, file_) == EOF ? traits_type::eof() : c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        return static_cast<std::streamsize>(std::fwrite(s, 1, static_cast<size_t>(n), file_));
    }
    int sync() override { return std::fflush(file_) == 0 ? 0 : -1; }

private:
    FILE* file_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    FILE* reportFile = qorbench::StreamOnDescriptor(qorbench::DuplicateDescriptor(1));
    if (reportFile == nullptr) {
        std::fprintf(stderr, "qor_bench: standard output cannot be kept for the report\n");
        return 1;
    }
    FileBuffer reportBuffer(reportFile);
    std::ostream report(&reportBuffer);

    const std::string registry = qorbench::UseScratchRegistry();
    int status = 0;
    {
        const qorbench::OutputSink traces(qorbench::OutputSink::kNullDevice);
        const std::string refused = traces.Ok() ? qorbench::SystemRegistry::Open() : "trace lines cannot be sent to the null device";
        if (refused.empty()) {
            benchmark::AddCustomContext("trace_lines", std::string("standard output, pointed at ") + qorbench::NullDeviceName() +
                                                           "; in the cases named .../pipe at a pipe a thread drains, in those named .../stderr_pipe at standard error");
            benchmark::AddCustomContext("registry", registry);
            benchmark::AddCustomContext("heap_growth_bytes", std::string("after a case's timed loop less before it: ") +
                                                                 qorbench::HeapDescription());
            benchmark::AddCustomContext("heap_growth_second_half_bytes",
                                        "the same over the second half of the loop's iterations alone");
            benchmark::AddCustomContext("allocator_growth_blocks",
                                        "after a case's timed loop less before it: blocks of the client's allocator not given back");
            benchmark::BenchmarkReporter* display = benchmark::CreateDefaultDisplayReporter();
            display->SetOutputStream(&report);
            benchmark::RunSpecifiedBenchmarks(display);
        } else {
            std::fprintf(stderr, "qor_bench: %s\n", refused.c_str());
            status = 1;
        }
        qorbench::SystemRegistry::Close();
    }
    benchmark::Shutdown();
    qorbench::RemoveScratchRegistry();
    report.flush();
    std::fclose(reportFile);
    return status;
}
