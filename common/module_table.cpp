#include "module_table.h"

#include <new>

namespace qor {

namespace {
// Set up when the library is loaded, released when it is unloaded.
ServiceModuleTable libraryTable;

ServiceModuleRef Share(CqorServiceModule* record) {
    record->AddRef();
    return ServiceModuleRef(record);
}
}  // namespace

ServiceModuleTable& ServiceModules() { return libraryTable; }

ServiceModuleTable::~ServiceModuleTable() {
    for (CqorServiceModule*& record : slots_) {
        if (record == nullptr) continue;
        record->Release();
        record = nullptr;
    }
}

HRESULT ServiceModuleTable::AcquireByService(const GUID& id, const GUID& type, int32_t encoding, CqorServiceRegistry& registry,
                                             ServiceModuleRef& out) {
    std::lock_guard lock(mutex_);
    for (CqorServiceModule* record : slots_) {
        if (record != nullptr && record->NamesService(id, type, encoding)) {
            out = Share(record);
            return S_OK;
        }
    }
    GUID key;
    const HRESULT found = registry.FindEntryKey(id, type, encoding, &key);
    if (found != S_OK) return found;
    return BindAndAdd(key, registry, out);
}

HRESULT ServiceModuleTable::AcquireByEntry(const GUID& key, CqorServiceRegistry& registry, ServiceModuleRef& out) {
    std::lock_guard lock(mutex_);
    for (CqorServiceModule* record : slots_) {
        if (record != nullptr && IsEqualGUID(record->EntryKey(), key)) {
            out = Share(record);
            return S_OK;
        }
    }
    return BindAndAdd(key, registry, out);
}

int ServiceModuleTable::RecordCount() {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const CqorServiceModule* record : slots_) n += record != nullptr ? 1 : 0;
    return n;
}

HRESULT ServiceModuleTable::BindAndAdd(const GUID& key, CqorServiceRegistry& registry, ServiceModuleRef& out) {
    auto* record = new (std::nothrow) CqorServiceModule(key, registry);
    if (record == nullptr) return E_OUTOFMEMORY;
    const HRESULT status = record->GetConstructionStatus();
    if (status != S_OK) {
        delete record;  // unloads what it loaded
        return status;
    }
    ServiceModuleRef mine = Share(record);
    for (CqorServiceModule*& slot : slots_) {
        if (slot != nullptr) continue;
        slot = record;
        record->AddRef();
        out = std::move(mine);
        return S_OK;
    }
    // Full: dropping the only reference destroys the record; its library, bound, stays loaded.
    return E_OUTOFMEMORY;
}

}  // namespace qor
