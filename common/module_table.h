// The service modules a library has bound: at most 20 records, each holding one reference of
// the table, filled from the lowest free slot and kept until the library is unloaded.
#pragma once

#include <mutex>

#include "service_module.h"
#include "service_registry.h"

namespace qor {

class ServiceModuleTable {
public:
    static constexpr int kSlots = 20;

    ServiceModuleTable() = default;
    // Releases every record still held; the libraries of bound modules stay loaded.
    ~ServiceModuleTable() = default;
    ServiceModuleTable(const ServiceModuleTable&) = delete;
    ServiceModuleTable& operator=(const ServiceModuleTable&) = delete;

    // The record whose entry names this service; on first use the registry's first entry for it
    // is bound and added. Two callers connecting the same new service at once end up with one
    // record, in one slot.
    HRESULT AcquireByService(const GUID& id, const GUID& type, int32_t encoding, CqorServiceRegistry& registry,
                             ServiceModuleRef& out);
    // The record bound from this registry entry, binding and adding it on first use.
    HRESULT AcquireByEntry(const GUID& key, CqorServiceRegistry& registry, ServiceModuleRef& out);

    int RecordCount();

private:
    // A new record bound from the entry, with one reference for the caller and one for the
    // table, or the record another caller added for it meanwhile; E_OUTOFMEMORY when every slot
    // is taken.
    HRESULT BindAndAdd(const GUID& key, CqorServiceRegistry& registry, ServiceModuleRef& out);
    // The record bound from this entry, or null; the caller holds the lock.
    const ServiceModuleRef* FindEntry(const GUID& key) const;

    std::mutex mutex_;
    ServiceModuleRef slots_[kSlots];  // each the table's reference
};

// This library's table. Each library that links the common runtime has its own.
ServiceModuleTable& ServiceModules();

}  // namespace qor
