// A client's first steps: connecting the System Manager and giving it back (its trace lines to
// the null device, then to a pipe), and reaching the first System Object through the System
// Manager's enumeration to the example system.
#include <benchmark/benchmark.h>

#include "output_sink.h"
#include "qor/object.h"
#include "run_case.h"
#include "system_registry.h"

using namespace qorbench;

namespace {

bool ConnectAndRelease() {
    void* out = nullptr;
    if (qorConnectSystemManager(0, 0, &Allocator(), QOR_ENCODING_DEFAULT, nullptr, &IID_IqorSystemManager, &out) != S_OK) {
        return false;
    }
    static_cast<IqorSystemManager*>(out)->Release();
    return true;
}

void BM_ConnectSystemManager(benchmark::State& state, OutputSink::Target target) {
    const OutputSink sink(target);
    if (!sink.Ok()) return state.SkipWithError("standard output not redirected");
    RunCase(state, ConnectAndRelease);
}
BENCHMARK_CAPTURE(BM_ConnectSystemManager, null, OutputSink::kNullDevice)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ConnectSystemManager, pipe, OutputSink::kPipe)->Unit(benchmark::kMicrosecond);

// Where a shell's pipe is at hand as standard error (scripts/bench.sh gives one).
[[maybe_unused]] const bool standardErrorCase =
    OutputSink::StandardErrorCasesWanted() &&
    benchmark::RegisterBenchmark("BM_ConnectSystemManager/stderr_pipe",
                                 [](benchmark::State& state) { BM_ConnectSystemManager(state, OutputSink::kStandardError); })
        ->Unit(benchmark::kMicrosecond);

// The registry holds the example system alone: the figure is the connection, not a scan.
void BM_FirstSystemObject(benchmark::State& state) {
    if (!SystemRegistry::Resize(1)) return state.SkipWithError("registry not made");
    RunCase(state, [] {
        qor::ComPtr<IqorSystemManager> manager;
        if (qorConnectSystemManager(0, 0, &Allocator(), QOR_ENCODING_DEFAULT, nullptr, &IID_IqorSystemManager,
                                    manager.PutVoid()) != S_OK) {
            return false;
        }
        qor::ComPtr<IEnumOfObject> systems;
        if (manager->EnumerateSystems(&IID_IEnumOfObject, systems.PutVoid()) != S_OK) return false;
        qor::ComPtr<IUnknown> first;
        if (systems->GetNext(1, first.Put(), nullptr) != S_OK || !first) return false;
        qor::ComPtr<IqorSystem> system;
        return first->QueryInterface(IID_IqorSystem, system.PutVoid()) == S_OK;
    });
}
BENCHMARK(BM_FirstSystemObject)->Unit(benchmark::kMicrosecond);

}  // namespace
