// Enumeration and connection of the installed systems: the registry entries of the system type.
#include "service_connect.h"
#include "service_enumerator.h"
#include "system_manager.h"
#include "trace.h"

namespace qor {

HRESULT STDMETHODCALLTYPE CqorSystemManager::ConnectSystem(const GUID* systemId, const OLECHAR* locale, const GUID* iid, void** out) {
    Trace("\tDebug: Call to CqorSystemManager::IqorSystemManager::ConnectSystem\n");
    if (out == nullptr || systemId == nullptr) return E_INVALIDARG;
    *out = nullptr;
    // The caller's locale goes on as given: a null locale stays null rather than becoming ours.
    return ConnectServiceById(systemId, &QOR_SERVICE_TYPE_SYSTEM, encoding_, context_, allocator_.Get(),
                              static_cast<IqorSystemManager*>(this), locale, iid, registry_.get(), out);
}

HRESULT STDMETHODCALLTYPE CqorSystemManager::EnumerateSystems(const GUID* iid, void** out) {
    Trace("\tDebug: Call to CqorSystemManager::IqorSystemManager::EnumerateSystems\n");
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (iid == nullptr || (!IsEqualGUID(*iid, IID_IEnumOfObject) && !IsEqualGUID(*iid, IID_IUnknown))) return E_INVALIDARG;
    return CqorEnumOfSvc::Create(static_cast<IqorSystemManager*>(this), allocator_.Get(), registry_.get(), QOR_SERVICE_TYPE_SYSTEM,
                                 IID_IUnknown, context_, locale_.Get(), *iid, out);
}

}  // namespace qor
