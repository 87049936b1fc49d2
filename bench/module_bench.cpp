// Connecting services: a bound module is found again by a scan of at most 20 slots and called
// once; an enumeration re-reads the registry at every step. The figures include the example
// module's own work (a new document space for every call).
#include <benchmark/benchmark.h>

#include <string>

#include "module_table.h"
#include "qor/registry.h"
#include "qor/text.h"
#include "run_case.h"
#include "service_connect.h"
#include "service_enumerator.h"

using namespace qor;
using qorbench::RunCase;

namespace {

constexpr char kPath[] = "Software\\QOR\\Bench\\Service Modules";
const GUID kType = QOR_SERVICE_TYPE_DOCSPACE;

// The owner of the services connected: it counts nothing and answers nothing, on purpose, so that
// the figures are the binding's alone.
class Owner final : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

GUID Numbered(uint32_t data1) { return {data1, 0x4265, 0x6E63, {0x80, 0, 0, 0, 0, 0, 0, 0x04}}; }

std::basic_string<OLECHAR> Ole(const std::string& text) { return {text.begin(), text.end()}; }

// A registry of n services of the benchmark's type, all served by the example module.
class Services {
public:
    explicit Services(uint32_t n) {
        registry_ = new CqorServiceRegistry(&owner_, kPath, 1000, allocator_);
        Clear();
        for (uint32_t i = 1; i <= n; ++i) {
            ServiceEntryProperties props;
            props.SetKeyName(GuidString(Numbered(i)).c_str());
            props.AddPair(kValueModuleLocation, Ole(QOR_SERVICES_FILE).c_str());
            props.AddPair(kValueProfile, Ole("bench").c_str());
            props.AddPair(kValueCharSetEncodingID, kEncodingText);
            props.AddPair(kValueServiceObjectTypeID, Ole(GuidString(kType)).c_str());
            props.AddPair(kValueServiceObjectID, Ole(GuidString(Numbered(0x5E000000 + i))).c_str());
            registry_->WriteEntry(props);
        }
    }
    ~Services() {
        Clear();
        delete registry_;
    }
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;

    HRESULT Connect(uint32_t i, ServiceModuleTable& table) {
        const GUID id = Numbered(0x5E000000 + i);
        void* out = nullptr;
        const HRESULT hr =
            ConnectServiceById(&id, &kType, 1000, 0, allocator_, &owner_, nullptr, &IID_IUnknown, registry_, &out, table);
        if (out != nullptr) static_cast<IUnknown*>(out)->Release();
        return hr;
    }

    HRESULT EnumerateAll(ServiceModuleTable& table) {
        void* out = nullptr;
        HRESULT hr = CqorEnumOfSvc::Create(&owner_, allocator_, registry_, kType, IID_IUnknown, 0, nullptr, IID_IEnumOfObject, &out,
                                           table);
        if (hr != S_OK) return hr;
        auto* e = static_cast<IEnumOfObject*>(out);
        IUnknown* array[10];
        int32_t fetched = 0;
        hr = e->GetNext(10, array, &fetched);
        for (int32_t i = 0; i < fetched; ++i) array[i]->Release();
        e->Release();
        return hr;
    }

private:
    void Clear() {
        for (uint32_t i = 1; i <= ServiceModuleTable::kSlots; ++i) registry_->DeleteEntry(Numbered(i));
    }

    Owner owner_;
    IMalloc* allocator_ = &qorbench::Allocator();
    CqorServiceRegistry* registry_ = nullptr;
};

// A service bound in slot n - 1 of a full table: the scan grows with n, the call stays the same.
void BM_ConnectBoundService(benchmark::State& state) {
    Services services(ServiceModuleTable::kSlots);
    ServiceModuleTable table;
    for (uint32_t i = 1; i <= ServiceModuleTable::kSlots; ++i) services.Connect(i, table);
    const auto slot = static_cast<uint32_t>(state.range(0));
    RunCase(state, [&] { return services.Connect(slot, table) == S_OK; });
}
BENCHMARK(BM_ConnectBoundService)->Arg(1)->Arg(20);

// Binding from scratch: the registry search, the entry read and the library load (already
// mapped, so the loader only counts it again).
void BM_ConnectFirstTime(benchmark::State& state) {
    Services services(1);
    RunCase(state, [&] {
        ServiceModuleTable table;
        return services.Connect(1, table) == S_OK;
    });
}
BENCHMARK(BM_ConnectFirstTime);

// Three bound services delivered by one GetNext: four registry reads and three calls.
void BM_EnumerateThreeBoundServices(benchmark::State& state) {
    Services services(3);
    ServiceModuleTable table;
    services.EnumerateAll(table);
    RunCase(state, [&] { return services.EnumerateAll(table) == QORRC_AT_ENUM_END; });
}
BENCHMARK(BM_EnumerateThreeBoundServices);

}  // namespace
