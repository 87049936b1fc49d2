// A whole enumeration of the installed systems, as a client makes it: EnumerateSystems, then
// GetNext until the end. One entry is the example system (qorsample), made and given back each
// time; the rest are of another type, read and passed over, so the figure grows with the scan.
#include <benchmark/benchmark.h>

#include "qor/object.h"
#include "run_case.h"
#include "system_registry.h"

using namespace qorbench;

namespace {

void BM_EnumerateSystems(benchmark::State& state) {
    const auto entries = static_cast<uint32_t>(state.range(0));
    if (!SystemRegistry::Resize(entries)) return state.SkipWithError("registry not made");
    IqorSystemManager* manager = SystemRegistry::Manager();
    RunCase(state, [&] {
        qor::ComPtr<IEnumOfObject> systems;
        if (manager->EnumerateSystems(&IID_IEnumOfObject, systems.PutVoid()) != S_OK) return false;
        int32_t delivered = 0;
        HRESULT hr = S_OK;
        while (hr == S_OK) {
            IUnknown* batch[16];
            int32_t fetched = 0;
            hr = systems->GetNext(16, batch, &fetched);
            for (int32_t i = 0; i < fetched; ++i) batch[i]->Release();
            delivered += fetched;
        }
        return hr == QORRC_AT_ENUM_END && delivered == 1;
    });
    state.counters["entries"] = entries;
}
BENCHMARK(BM_EnumerateSystems)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
