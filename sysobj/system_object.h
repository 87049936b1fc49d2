// The System Object of the example system: what a client talks to once it has connected the
// system. It answers IqorSystem (document spaces, result-code descriptions), IqorScopeFactory
// (forwarded to the scope-factory service it connects), IqorProperties, IqorOIID (forwarded to
// its owner) and its own service registry.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "module_table.h"
#include "qor/object.h"
#include "qor/qor.h"
#include "service_registry.h"

namespace qor {

class CqorSystemObject : public IqorSystem, public IqorScopeFactory, public IqorProperties, public IqorOIID {
public:
    // The arguments of QOR_GetServiceObject but the profile, which this system does not use.
    // Sets *out to the requested interface as its last step; the outcome is the construction
    // status. The allocator is borrowed; the owner gets one reference. Document spaces and the
    // scope factory are bound in the library's module table.
    CqorSystemObject(uint32_t context, IMalloc* allocator, IUnknown* owner, int32_t encoding, const OLECHAR* locale,
                     const GUID* type, const GUID* id, const GUID* iid, void** out,
                     ServiceModuleTable& modules = ServiceModules());
    CqorSystemObject(const CqorSystemObject&) = delete;
    CqorSystemObject& operator=(const CqorSystemObject&) = delete;

    // IUnknown, shared by all four interfaces
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IqorSystem
    HRESULT STDMETHODCALLTYPE ConnectDocSpace(const GUID* docSpaceId, const OLECHAR* locale, const GUID* iid, void** out) override;
    HRESULT STDMETHODCALLTYPE GetResultCodeDescription(HRESULT code, OLECHAR** out) override;
    HRESULT STDMETHODCALLTYPE EnumerateDocSpaces(const GUID* iid, void** out) override;

    // The class's own operations, in the primary table after IqorSystem's. They must be declared
    // before the other interfaces' operations, which would otherwise take these slots.
    virtual ~CqorSystemObject();
    virtual HRESULT GetConstructionStatus() { return status_; }
    // Connects the scope factory id (the default one when null) of this system's registry.
    virtual HRESULT ConnectScopeFactory(const GUID* id, const OLECHAR* locale, const GUID* iid, void** out);

    // IqorScopeFactory: forwarded to the connected scope factory
    HRESULT STDMETHODCALLTYPE ScopeFactoryOperation1(ULONG_PTR a1, ULONG_PTR a2, ULONG_PTR a3, ULONG_PTR a4) override;
    HRESULT STDMETHODCALLTYPE ScopeFactoryOperation2(ULONG_PTR a1, ULONG_PTR a2) override;

    // IqorProperties: four readers; the other twelve operations are not supported
    HRESULT STDMETHODCALLTYPE PropertiesOperation1(ULONG_PTR, ULONG_PTR) override;
    HRESULT STDMETHODCALLTYPE GetPropValBooleanById(const GUID* property, uint16_t* out) override;
    HRESULT STDMETHODCALLTYPE PropertiesOperation2(ULONG_PTR, ULONG_PTR) override;
    HRESULT STDMETHODCALLTYPE GetPropValInteger32ById(const GUID* property, int32_t* out) override;
    HRESULT STDMETHODCALLTYPE PropertiesOperation3(ULONG_PTR, ULONG_PTR) override;
    HRESULT STDMETHODCALLTYPE PropertiesOperation4(ULONG_PTR, ULONG_PTR) override;
    HRESULT STDMETHODCALLTYPE PropertiesOperation5(ULONG_PTR, ULONG_PTR) override;
    HRESULT STDMETHODCALLTYPE GetPropValStringById(const GUID* property, OLECHAR** out) override;
    HRESULT STDMETHODCALLTYPE PropertiesOperation6(ULONG_PTR, ULONG_PTR) override;
    HRESULT STDMETHODCALLTYPE PropertiesOperation7(ULONG_PTR, ULONG_PTR) override;
    HRESULT STDMETHODCALLTYPE PropertiesOperation8(ULONG_PTR, ULONG_PTR, ULONG_PTR) override;
    HRESULT STDMETHODCALLTYPE PropertiesOperation9(ULONG_PTR, ULONG_PTR, ULONG_PTR) override;
    HRESULT STDMETHODCALLTYPE GetPropValIdById(const GUID* property, GUID* out) override;
    HRESULT STDMETHODCALLTYPE PropertiesOperation10(ULONG_PTR, ULONG_PTR) override;
    HRESULT STDMETHODCALLTYPE PropertiesOperation11(ULONG_PTR, ULONG_PTR) override;
    HRESULT STDMETHODCALLTYPE PropertiesOperation12(ULONG_PTR, ULONG_PTR) override;

    // IqorOIID: forwarded to the owner's
    HRESULT STDMETHODCALLTYPE GetDocSpaceId(const OLECHAR* oiid, GUID* out) override;
    HRESULT STDMETHODCALLTYPE GetSystemId(const OLECHAR* oiid, GUID* out) override;
    HRESULT STDMETHODCALLTYPE GetGuid(const OLECHAR* oiid, GUID* out) override;
    HRESULT STDMETHODCALLTYPE GetObjectIdText(const OLECHAR* oiid, OLECHAR** out) override;

private:
    IqorSystem* Primary() { return static_cast<IqorSystem*>(this); }
    HRESULT Construct(IUnknown* owner, const OLECHAR* locale, const GUID* type, const GUID* id, const GUID* iid, void** out);
    // The scope factory, connected on first need; null while none can be connected.
    IqorScopeFactory* ScopeFactory();

    HRESULT status_ = S_OK;
    RefCount refs_;
    uint32_t context_;
    IMalloc* allocator_;  // borrowed: the caller keeps it valid for this object's life
    ComPtr<IUnknown> owner_;
    ComPtr<IqorOIID> ownerOIID_;
    int32_t encoding_;
    HeapQorString locale_;
    GUID serviceType_ = GUID_NULL;
    GUID serviceId_ = GUID_NULL;
    // Set at most once, under the lock, and held until the object goes; read without the lock.
    std::atomic<IqorScopeFactory*> scopeFactory_{nullptr};
    std::unique_ptr<CqorServiceRegistry> registry_;
    ServiceModuleTable& modules_;
    // Serialises connecting the scope factory, so that threads asking at once connect one. A
    // module that asks its owner for the scope factory while it is being connected gets none.
    std::recursive_mutex scopeFactoryLock_;
    bool connectingScopeFactory_ = false;
    // Until its construction has returned the object is not destroyed when its count reaches 0: a
    // module connected during construction may take a reference on its owner and give it back.
    std::atomic<bool> constructed_{false};
};

}  // namespace qor

// The library's export, looked up by name by the binding of whoever loads it.
QOR_EXPORT HRESULT STDMETHODCALLTYPE QOR_GetServiceObject(uint32_t context, OLECHAR* profile, IMalloc* allocator,
                                                          IUnknown* owner, int32_t encoding, const OLECHAR* locale,
                                                          const GUID* type, const GUID* id, const GUID* iid, void** out);
