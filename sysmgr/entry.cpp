// The library's export: creates a System Manager and hands out one of its interfaces.
#include <new>

#include "system_manager.h"
#include "trace.h"

QOR_EXPORT HRESULT STDMETHODCALLTYPE qorConnectSystemManager(uint32_t context, uint32_t ignored, IUnknown* allocatorSource,
                                                             int32_t encoding, const OLECHAR* locale, const GUID* iid,
                                                             void** out) {
    qor::Trace("\tDebug: Call to qorConnectSystemManager\n");
    if (out == nullptr) return E_INVALIDARG;
    // The constructor takes iid and out but cannot return a result, so its status is read
    // afterwards; nothrow yields null instead of an exception.
    auto* manager = new (std::nothrow) qor::CqorSystemManager(context, ignored, allocatorSource, encoding, locale, iid, out);
    if (manager == nullptr) {
        *out = nullptr;
        return E_OUTOFMEMORY;
    }
    const HRESULT status = manager->GetConstructionStatus();
    if (status == S_OK) return S_OK;
    // Any status but S_OK, even another success code, ends here; out is cleared so that no pointer
    // to the deleted object remains.
    delete manager;
    *out = nullptr;
    return status;
}
