// One loaded service module: the registry entry it was bound from, the library and its entry
// point. Records are counted; a record whose binding succeeded keeps its library loaded for the
// life of the process.
#pragma once

#include "qor/object.h"
#include "qor/qor.h"
#include "service_entry.h"
#include "service_registry.h"

namespace qor {

// Loads a service module library by file name or path: null for a null or empty name. A
// platform without UTF-16 loader calls gets the name as narrow text.
HMODULE LoadServiceLibrary(const OLECHAR* name);

class CqorServiceModule {
public:
    // Binds at once: reads the entry, loads its ModuleLocation and looks up the entry point.
    // The outcome is the construction status; a record that failed holds no library.
    CqorServiceModule(const GUID& entryKey, CqorServiceRegistry& registry);
    // Unloads the library only when the binding failed after loading it.
    ~CqorServiceModule();
    CqorServiceModule(const CqorServiceModule&) = delete;
    CqorServiceModule& operator=(const CqorServiceModule&) = delete;

    ULONG AddRef();
    // The Release that leaves 0 or less destroys the record.
    ULONG Release();

    HRESULT GetConstructionStatus() const { return status_; }
    QOR_GETSERVICEOBJECT EntryPoint() const { return entryPoint_; }
    const GUID& EntryKey() const { return entryKey_; }
    // The entry as read at binding time; never read again.
    const ServiceEntryProperties& EntryValues() const { return entryValues_; }

    // Whether the snapshot names this service; a value that does not parse names nothing.
    bool NamesService(const GUID& id, const GUID& type, int32_t encoding) const;

private:
    QOR_GETSERVICEOBJECT entryPoint_ = nullptr;
    // Held only while the binding may still fail; a bound record lets its library stay loaded.
    Library library_;
    GUID entryKey_;
    ServiceEntryProperties entryValues_;
    HRESULT status_ = S_OK;
    RefCount refs_;
};

// A counted reference to a record, released when it goes out of scope.
using ServiceModuleRef = ComPtr<CqorServiceModule>;

}  // namespace qor
