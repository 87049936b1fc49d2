// The library's export: creates a System Object and hands out one of its interfaces.
#include <new>

#include "system_object.h"
#include "trace.h"

// The checks run in order: out comes first because the lines after it write through it, and a
// refused call leaves *out null.
QOR_EXPORT HRESULT STDMETHODCALLTYPE QOR_GetServiceObject(uint32_t context, OLECHAR* /*profile*/, IMalloc* allocator,
                                                          IUnknown* owner, int32_t encoding, const OLECHAR* locale,
                                                          const GUID* type, const GUID* id, const GUID* iid, void** out) {
    qor::Trace("\tDebug: Call to QOR_GetServiceObject\n");
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (allocator == nullptr || owner == nullptr) return E_INVALIDARG;
    if (encoding != QOR_ENCODING_DEFAULT) return E_INVALIDARG;

    // With nothrow, lack of memory gives a null pointer instead of an exception crossing the
    // library's boundary.
    auto* system = new (std::nothrow) qor::CqorSystemObject(context, allocator, owner, encoding, locale, type, id, iid, out);
    if (system == nullptr) return E_OUTOFMEMORY;
    const HRESULT status = system->GetConstructionStatus();
    // On success this function keeps no pointer to the object.
    if (status == S_OK) return S_OK;
    *out = nullptr;
    // *out is cleared first, so the client cannot be left holding an interface of the deleted
    // object.
    delete system;
    return status;
}
