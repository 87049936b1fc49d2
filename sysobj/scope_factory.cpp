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
    // Through a local: what a module that fails wrote into its result is not handed out.
    void* connected = nullptr;
    const HRESULT hr = ConnectServiceById(&factory, &QOR_SERVICE_TYPE_SCOPEFACTORY, encoding_, context_, allocator_,
                                          Primary(), locale != nullptr ? locale : locale_.Get(), iid, registry_.get(),
                                          &connected, modules_);
    if (SUCCEEDED(hr)) *out = connected;
    return hr;
}

IqorScopeFactory* CqorSystemObject::ScopeFactory() {
    if (IqorScopeFactory* held = scopeFactory_.load(std::memory_order_acquire)) return held;
    std::lock_guard lock(scopeFactoryLock_);
    if (IqorScopeFactory* held = scopeFactory_.load(std::memory_order_acquire)) return held;
    if (connectingScopeFactory_) return nullptr;
    connectingScopeFactory_ = true;
    IqorScopeFactory* connected = nullptr;
    const HRESULT hr = ConnectScopeFactory(nullptr, locale_.Get(), &IID_IqorScopeFactory, reinterpret_cast<void**>(&connected));
    connectingScopeFactory_ = false;
    // A failed connection leaves nothing held, so that the next request tries again.
    if (FAILED(hr) || connected == nullptr) return nullptr;
    scopeFactory_.store(connected, std::memory_order_release);
    return connected;
}

// The factory stays held until the System Object goes, so a call in progress, which holds the
// System Object, always reaches a live factory.
HRESULT STDMETHODCALLTYPE CqorSystemObject::ScopeFactoryOperation1(ULONG_PTR a1, ULONG_PTR a2, ULONG_PTR a3, ULONG_PTR a4) {
    IqorScopeFactory* factory = scopeFactory_.load(std::memory_order_acquire);
    if (factory == nullptr) return E_UNEXPECTED;
    return factory->ScopeFactoryOperation1(a1, a2, a3, a4);
}

HRESULT STDMETHODCALLTYPE CqorSystemObject::ScopeFactoryOperation2(ULONG_PTR a1, ULONG_PTR a2) {
    IqorScopeFactory* factory = scopeFactory_.load(std::memory_order_acquire);
    if (factory == nullptr) return E_UNEXPECTED;
    return factory->ScopeFactoryOperation2(a1, a2);
}

}  // namespace qor
