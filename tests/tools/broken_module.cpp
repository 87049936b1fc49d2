// A service module with a fatal fault in its entry point, as built (QOR_BROKEN_HANG): it ends the
// process that calls it at once, or it never returns. Checking it must not end or stop the
// checker.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "qor/qor.h"

QOR_EXPORT HRESULT STDMETHODCALLTYPE QOR_GetServiceObject(uint32_t, OLECHAR*, IMalloc*, IUnknown*, int32_t, const OLECHAR*,
                                                          const GUID*, const GUID*, const GUID*, void** out) {
    if (out != nullptr) *out = nullptr;
#ifdef QOR_BROKEN_HANG
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
#else
    std::abort();
#endif
}
