// The scope factory: a service of its own in the System Object's registry, connected on the
// first request for IqorScopeFactory and kept for the System Object's life. Its two operations
// are passed on unchanged.
#include "service_connect.h"
#include "system_object.h"
#include "trace.h"

namespace qor {

HRESULT CqorSystemObject::ConnectScopeFactory(const GUID* id, const OLECHAR* locale, const GUID* iid, void** out) {
    Trace("\tDebug: Call to CqorSystemObject::ConnectScopeFactory\n");
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    const GUID& factory = id != nullptr ? *id : QOR_SCOPEFACTORY_DEFAULT_ID;
    return ConnectServiceById(&factory, &QOR_SERVICE_TYPE_SCOPEFACTORY, encoding_, context_, allocator_, Primary(),
                              locale != nullptr ? locale : locale_.Get(), iid, registry_.get(), out, modules_);
}

bool CqorSystemObject::HaveScopeFactory() {
    if (scopeFactory_) return true;
    // The connection goes through a local: a module that fails but writes into its result must
    // not leave anything in the field, so that the next request tries again.
    IqorScopeFactory* connected = nullptr;
    const HRESULT hr = ConnectScopeFactory(nullptr, locale_.Get(), &IID_IqorScopeFactory, reinterpret_cast<void**>(&connected));
    if (SUCCEEDED(hr)) scopeFactory_.Reset(connected);
    return static_cast<bool>(scopeFactory_);
}

HRESULT STDMETHODCALLTYPE CqorSystemObject::ScopeFactoryOperation1(ULONG_PTR a1, ULONG_PTR a2, ULONG_PTR a3, ULONG_PTR a4) {
    if (!scopeFactory_) return E_UNEXPECTED;
    return scopeFactory_->ScopeFactoryOperation1(a1, a2, a3, a4);
}

HRESULT STDMETHODCALLTYPE CqorSystemObject::ScopeFactoryOperation2(ULONG_PTR a1, ULONG_PTR a2) {
    if (!scopeFactory_) return E_UNEXPECTED;
    return scopeFactory_->ScopeFactoryOperation2(a1, a2);
}

}  // namespace qor
