// A service module whose entry point is misspelt: it exports no QOR_GetServiceObject.
#include "qor/qor.h"

QOR_EXPORT HRESULT STDMETHODCALLTYPE QOR_GetServiceObjekt(uint32_t, OLECHAR*, IMalloc*, IUnknown*, int32_t, const OLECHAR*,
                                                          const GUID*, const GUID*, const GUID*, void** out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    return E_NOTIMPL;
}
