// A case's timed loop and what it leaves behind. The body runs once untimed first, so that
// first-use work (binding a module, filling the store's cache) is not taken for growth. Then the
// loop, with the heap looked at (untimed) half-way through it. After it the case reports what
// the C runtime's heap and the client's allocator hold beyond what they held before the loop,
// and what the heap gained in the loop's second half alone: memory that grows with the
// iterations gains in both halves alike, in proportion to their iterations; work done once
// leaves the second half flat.
#pragma once

#include <benchmark/benchmark.h>

#include "bench_platform.h"
#include "client_allocator.h"

namespace qorbench {

// body() does one iteration's work and says whether it did what it should.
template <typename Body>
void RunCase(benchmark::State& state, Body&& body) {
    if (!body()) {
        state.SkipWithError("the first call did not succeed");
        return;
    }
    const benchmark::IterationCount half = state.max_iterations / 2;
    const long long heapBefore = HeapBytesInUse();
    const long blocksBefore = Allocator().LiveBlocks();
    long long heapAtHalf = heapBefore;
    benchmark::IterationCount done = 0;
    for (auto _ : state) {
        if (!body()) {
            state.SkipWithError("a call did not succeed");
            break;
        }
        if (++done == half) {
            state.PauseTiming();
            heapAtHalf = HeapBytesInUse();
            state.ResumeTiming();
        }
    }
    if (state.error_occurred()) return;
    const long long heapAfter = HeapBytesInUse();
    state.counters["heap_growth_bytes"] = static_cast<double>(heapAfter - heapBefore);
    state.counters["heap_growth_second_half_bytes"] = static_cast<double>(heapAfter - heapAtHalf);
    state.counters["allocator_growth_blocks"] = static_cast<double>(Allocator().LiveBlocks() - blocksBefore);
}

}  // namespace qorbench
