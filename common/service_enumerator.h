// The service enumerator: connects, one after another, the services of one type that a service
// registry lists, and hands them out through IEnumOfObject.
#pragma once

#include "critical_section.h"
#include "module_table.h"
#include "qor/object.h"
#include "qor/qor.h"
#include "service_registry.h"

namespace qor {

class CqorEnumOfSvc : public IEnumOfObject {
public:
    // Holds a reference on the registry (that is, on its owner) and on the allocator; records
    // E_OUTOFMEMORY when the scan cursor or the locale copy cannot be made. Services are bound
    // in the library's module table.
    CqorEnumOfSvc(IUnknown* owner, IMalloc* allocator, CqorServiceRegistry* registry, GUID serviceType, const GUID* objectIid,
                  uint32_t context, const OLECHAR* locale, ServiceModuleTable& modules = ServiceModules());
    CqorEnumOfSvc(const CqorEnumOfSvc&) = delete;
    CqorEnumOfSvc& operator=(const CqorEnumOfSvc&) = delete;

    // Creates an enumerator and hands out its interface iid with the first reference.
    static HRESULT Create(IUnknown* owner, IMalloc* allocator, CqorServiceRegistry* registry, const GUID& serviceType,
                          const GUID& objectIid, uint32_t context, const OLECHAR* locale, REFIID iid, void** out,
                          ServiceModuleTable& modules = ServiceModules());

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // Fills the first *fetched slots of array with new objects and nulls the rest of the count,
    // whatever the result: S_OK when all count slots were filled, QORRC_AT_ENUM_END when the
    // registry ran out first. Entries of other types and services that cannot be connected use
    // up no slot.
    HRESULT STDMETHODCALLTYPE GetNext(int32_t count, IUnknown** array, int32_t* fetched) override;

    // The class's own operations, in the table after IEnumOfObject's, in this order: Skip and
    // Reset are reached through the class only, at these slots.
    virtual ~CqorEnumOfSvc();
    // Passes over the next count registry entries, whatever their type, without reading them.
    virtual HRESULT STDMETHODCALLTYPE Skip(int32_t count, int32_t* skipped);
    // Starts the scan again at the first entry.
    virtual HRESULT STDMETHODCALLTYPE Reset();

    HRESULT GetConstructionStatus() const { return status_; }

private:
    // The cursor, made again when a Reset could not make it; false without memory for it.
    bool HaveCursor();

    HRESULT status_ = S_OK;
    RefCount refs_;
    ComPtr<CqorServiceRegistry> registry_;
    ComPtr<IMalloc> allocator_;
    GUID serviceType_;
    GUID objectIid_ = IID_IUnknown;
    ServiceRegistryCursor* cursor_ = nullptr;
    QorString locale_{nullptr};  // made with the allocator
    uint32_t context_;
    IUnknown* owner_;
    qor::CriticalSection lock_;
    ServiceModuleTable& modules_;
};

}  // namespace qor
