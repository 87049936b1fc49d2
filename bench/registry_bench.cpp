// The System Manager's service registry as a client uses it: natively the POSIX layer's SQLite
// store, under Wine the real registry. Natively, reads repeated while the store is unchanged are
// answered from what the process read before; Publish + Unpublish changes the store at every
// iteration, so its reads go to the store. A search reads every entry to find the least key that
// matches.
#include <benchmark/benchmark.h>

#include "qor/object.h"
#include "run_case.h"
#include "system_registry.h"

using namespace qorbench;

namespace {

// The seven outputs of a read, its texts given back to the client's allocator.
struct EntryOutputs {
    GUID id = GUID_NULL, type = GUID_NULL, moduleType = GUID_NULL;
    qor::QorString profile{&Allocator()}, location{&Allocator()};
    int32_t encoding = 0;
    uint16_t flag = 0;
};

void BM_GetServiceEntry(benchmark::State& state) {
    if (!SystemRegistry::Resize(static_cast<uint32_t>(state.range(0)))) return state.SkipWithError("registry not made");
    IqorServiceRegistry* registry = SystemRegistry::Registry();
    const GUID key = SystemRegistry::SystemKey();
    RunCase(state, [&] {
        EntryOutputs e;
        const HRESULT hr = registry->GetServiceEntry(&key, &e.id, &e.type, e.profile.Put(), &e.moduleType, e.location.Put(),
                                                     &e.encoding, &e.flag);
        return hr == S_OK && IsEqualGUID(e.type, QOR_SERVICE_TYPE_SYSTEM);
    });
}
BENCHMARK(BM_GetServiceEntry)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The one entry of the system type, among entries - 1 of another.
void BM_FindServiceEntryByType(benchmark::State& state) {
    if (!SystemRegistry::Resize(static_cast<uint32_t>(state.range(0)))) return state.SkipWithError("registry not made");
    IqorServiceRegistry* registry = SystemRegistry::Registry();
    const GUID expected = SystemRegistry::SystemKey();
    RunCase(state, [&] {
        EntryOutputs e;
        GUID key = GUID_NULL;
        const HRESULT hr = registry->FindServiceEntry(nullptr, nullptr, &QOR_SERVICE_TYPE_SYSTEM, nullptr, nullptr, &key, &e.id,
                                                      &e.type, e.profile.Put(), &e.moduleType, e.location.Put(), &e.encoding,
                                                      &e.flag);
        return hr == S_OK && IsEqualGUID(key, expected);
    });
}
BENCHMARK(BM_FindServiceEntryByType)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// A new entry written and taken out again, in a registry of ten.
void BM_PublishUnpublish(benchmark::State& state) {
    if (!SystemRegistry::Resize(static_cast<uint32_t>(state.range(0)))) return state.SkipWithError("registry not made");
    IqorServiceRegistry* registry = SystemRegistry::Registry();
    const GUID id = BenchId(0xFFFF);
    const auto location = Ole(QOR_SERVICES_FILE);
    RunCase(state, [&] {
        GUID key = GUID_NULL;
        if (registry->PublishServiceEntry(&id, &QOR_SERVICE_TYPE_DOCSPACE, nullptr, &QOR_MODULE_TYPE_LIBRARY, location.c_str(),
                                          QOR_ENCODING_DEFAULT, &key) != S_OK) {
            return false;
        }
        return registry->UnpublishServiceEntry(&key) == S_OK;
    });
}
BENCHMARK(BM_PublishUnpublish)->Arg(10)->Unit(benchmark::kMicrosecond);

}  // namespace
