#include "module_table.h"

#include <new>

namespace qor {

namespace {
// Set up when the library is loaded, released when it is unloaded.
ServiceModuleTable libraryTable;
}  // namespace

ServiceModuleTable& ServiceModules() { return libraryTable; }

// Finding happens under the lock, binding does not: binding loads the module's library, whose
// load-time code may connect a service of its own through this very table. A record bound while
// another thread bound the same entry gives way to the one in the table, so each entry has one
// record; its library, loaded twice, stays loaded once as any bound module's does.
HRESULT ServiceModuleTable::AcquireByService(const GUID& id, const GUID& type, int32_t encoding, CqorServiceRegistry& registry,
                                             ServiceModuleRef& out) {
    {
        std::lock_guard lock(mutex_);
        for (const ServiceModuleRef& record : slots_) {
            if (record && record->NamesService(id, type, encoding)) {
                out = record;
                return S_OK;
            }
        }
    }
    GUID key;
    const HRESULT found = registry.FindEntryKey(id, type, encoding, &key);
    if (found != S_OK) return found;
    return BindAndAdd(key, registry, out);
}

HRESULT ServiceModuleTable::AcquireByEntry(const GUID& key, CqorServiceRegistry& registry, ServiceModuleRef& out) {
    {
        std::lock_guard lock(mutex_);
        if (const ServiceModuleRef* record = FindEntry(key)) {
            out = *record;
            return S_OK;
        }
    }
    return BindAndAdd(key, registry, out);
}

int ServiceModuleTable::RecordCount() {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const ServiceModuleRef& record : slots_) n += record ? 1 : 0;
    return n;
}

const ServiceModuleRef* ServiceModuleTable::FindEntry(const GUID& key) const {
    for (const ServiceModuleRef& record : slots_) {
        if (record && IsEqualGUID(record->EntryKey(), key)) return &record;
    }
    return nullptr;
}

HRESULT ServiceModuleTable::BindAndAdd(const GUID& key, CqorServiceRegistry& registry, ServiceModuleRef& out) {
    auto* record = new (std::nothrow) CqorServiceModule(key, registry);
    if (record == nullptr) return E_OUTOFMEMORY;
    const HRESULT status = record->GetConstructionStatus();
    if (status != S_OK) {
        delete record;  // unloads what it loaded
        return status;
    }
    ServiceModuleRef mine(record);
    std::lock_guard lock(mutex_);
    if (const ServiceModuleRef* first = FindEntry(key)) {
        out = *first;
        return S_OK;  // dropping ours destroys it; its library, bound, stays loaded
    }
    for (ServiceModuleRef& slot : slots_) {
        if (slot) continue;
        slot = mine;
        out = std::move(mine);
        return S_OK;
    }
    // Full: dropping the only reference destroys the record; its library, bound, stays loaded.
    return E_OUTOFMEMORY;
}

}  // namespace qor
