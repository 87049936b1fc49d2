// Identifier text is read on every registry entry a scan or a connection looks at.
#include <benchmark/benchmark.h>

#include "guid_text.h"
#include "run_case.h"

using namespace qor;
using qorbench::RunCase;

namespace {

void BM_TextToGuidA_Plain(benchmark::State& state) {
    GUID id;
    RunCase(state, [&] {
        const HRESULT hr = TextToGuidA("387e8446-7ae7-11d1-8e99-08002be29e1d", &id);
        // Forces the parsed value into memory, so the compiler cannot drop the parsing as unused
        // work.
        benchmark::DoNotOptimize(id);
        return hr == S_OK;
    });
}
BENCHMARK(BM_TextToGuidA_Plain);

void BM_TextToGuidW_Structure(benchmark::State& state) {
    // The same identifier as in the plain case, so the two cases differ in notation and character
    // width, not in value.
    const OLECHAR* text = OLESTR("{0x387e8446, 0x7ae7, 0x11d1, { 0x8e, 0x99, 0x08, 0x00, 0x2b, 0xe2, 0x9e, 0x1d}}");
    GUID id;
    RunCase(state, [&] {
        const HRESULT hr = TextToGuidW(text, &id);
        benchmark::DoNotOptimize(id);
        return hr == S_OK;
    });
}
BENCHMARK(BM_TextToGuidW_Structure);

void BM_GuidToTextA(benchmark::State& state) {
    char buffer[kGuidTextLength + 1];
    RunCase(state, [&] {
        GuidToTextA(&IID_IqorSystemManager, buffer);
        benchmark::DoNotOptimize(buffer);
        // The formatter's result is not looked at, so this case cannot report a failure.
        return true;
    });
}
BENCHMARK(BM_GuidToTextA);

void BM_QorString_CreateFree(benchmark::State& state) {
    IMalloc* allocator = &qorbench::Allocator();
    RunCase(state, [&] {
        // Starts null so that the free below is never handed an indeterminate pointer. Creating
        // and freeing share one iteration: the figure covers the pair.
        OLECHAR* s = nullptr;
        const HRESULT hr = QOR_CREATE_STRING(allocator, OLESTR("Software\\QOR\\System Manager"), &s);
        benchmark::DoNotOptimize(s);
        QOR_FREE_STRING(allocator, s);
        return hr == S_OK;
    });
}
BENCHMARK(BM_QorString_CreateFree);

}  // namespace
