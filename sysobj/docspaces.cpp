// The system's document spaces: services of the document-space type in the System Object's own
// registry, connected with the System Object as their owner.
#include "service_connect.h"
#include "service_enumerator.h"
#include "system_object.h"
#include "trace.h"

namespace qor {

HRESULT STDMETHODCALLTYPE CqorSystemObject::EnumerateDocSpaces(const GUID* iid, void** out) {
    Trace("\tDebug: Call to CqorSystemObject::IqorSystem::EnumerateDocSpaces\n");
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (iid == nullptr || (!IsEqualGUID(*iid, IID_IEnumOfObject) && !IsEqualGUID(*iid, IID_IUnknown))) return E_INVALIDARG;
    // Enumerated document spaces get this system's context value and locale.
    return CqorEnumOfSvc::Create(Primary(), allocator_, registry_.get(), QOR_SERVICE_TYPE_DOCSPACE, IID_IUnknown, context_,
                                 locale_.Get(), *iid, out, modules_);
}

HRESULT STDMETHODCALLTYPE CqorSystemObject::ConnectDocSpace(const GUID* docSpaceId, const OLECHAR* locale, const GUID* iid,
                                                            void** out) {
    Trace("\tDebug: Call to CqorSystemObject::IqorSystem::ConnectDocSpace\n");
    if (out == nullptr || docSpaceId == nullptr) return E_INVALIDARG;
    *out = nullptr;
    // A document space connected by identifier gets the context value 0 and the caller's locale
    // as given, null included. Through a local: what a module that fails wrote into its result
    // is not handed out.
    void* connected = nullptr;
    const HRESULT hr = ConnectServiceById(docSpaceId, &QOR_SERVICE_TYPE_DOCSPACE, QOR_ENCODING_DEFAULT, 0, allocator_,
                                          Primary(), locale, iid, registry_.get(), &connected, modules_);
    if (SUCCEEDED(hr)) *out = connected;
    return hr;
}

}  // namespace qor
