// Service modules that do not load for want of something the loader must find beside the module
// file itself: one needs a library (built where no loader looks), one natively a symbol that no
// library defines (QOR_UNRESOLVED_SYMBOL). The reason check and publish give must say that, not
// that the module's file is missing.
#include "qor/qor.h"

#ifdef QOR_UNRESOLVED_SYMBOL
extern "C" int QorregFixtureNowhere();
#define QOR_NEEDED QorregFixtureNowhere
#else
extern "C" int QorregFixtureDependency();
#define QOR_NEEDED QorregFixtureDependency
#endif

QOR_EXPORT HRESULT STDMETHODCALLTYPE QOR_GetServiceObject(uint32_t, OLECHAR*, IMalloc*, IUnknown*, int32_t, const OLECHAR*,
                                                          const GUID*, const GUID*, const GUID*, void** out) {
    if (out != nullptr) *out = nullptr;
    return QOR_NEEDED() == 0 ? E_FAIL : E_UNEXPECTED;
}
