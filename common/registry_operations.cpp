// The registration operations of IqorServiceRegistry.
#include "service_registry.h"

HRESULT STDMETHODCALLTYPE CqorServiceRegistry::GetServiceEntry(const GUID*, GUID*, GUID*, OLECHAR**, GUID*, OLECHAR**, int32_t*,
                                                               uint16_t*) {
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CqorServiceRegistry::FindServiceEntry(const GUID*, const GUID*, const GUID*, const int32_t*,
                                                                const OLECHAR*, GUID*, GUID*, GUID*, OLECHAR**, GUID*,
                                                                OLECHAR**, int32_t*, uint16_t*) {
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CqorServiceRegistry::PublishServiceEntry(const GUID*, const GUID*, const OLECHAR*, const GUID*,
                                                                   const OLECHAR*, int32_t, GUID*) {
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CqorServiceRegistry::UnpublishServiceEntry(const GUID*) { return E_NOTIMPL; }
